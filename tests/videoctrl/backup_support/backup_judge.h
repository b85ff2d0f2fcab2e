// Judges a backup file with tools no one here wrote: ffprobe counts its frames,
// mediainfo reads it, ffmpeg decodes it and copies its streams out. The three run
// in one shell, as few processes as the checks allow.
#pragma once
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "videoctrl/probe/reference_tools.h"

struct AviVerdict {
  std::map<std::string, std::string> video;  // ffprobe fields of the video stream
  std::map<std::string, std::string> audio;  // ffprobe fields of the audio stream
  std::string probeMessages;                 // anything ffprobe said beyond its fields
  std::string mediaInfo;                     // "format|video frame rate|video frame count|"
  std::string decodeMessages;                // what ffmpeg -v error said while decoding and copying
  std::vector<uint8_t> videoBytes;           // the video stream copied out as H.264
  std::vector<uint8_t> audioBytes;           // the audio stream copied out as raw mu-law
};

// "key=value|key=value" of one ffprobe compact line.
inline std::map<std::string, std::string> CompactFields(const std::string& line) {
  std::map<std::string, std::string> fields;
  std::istringstream parts(line);
  std::string part;
  while (std::getline(parts, part, '|')) {
    const size_t eq = part.find('=');
    if (eq != std::string::npos) fields[part.substr(0, eq)] = part.substr(eq + 1);
  }
  return fields;
}

inline AviVerdict JudgeAvi(const std::string& file, const std::string& scratch) {
  AviVerdict v;
  const std::string h264 = scratch + "/copied.h264", mulaw = scratch + "/copied.ul";
  const std::string command =
      "ffprobe -v warning -count_frames -show_entries stream=codec_type,codec_tag_string,nb_frames,nb_read_frames,"
      "duration -of compact=p=0 '" + file + "' 2>&1; echo '#mediainfo'; mediainfo --Inform='General;%Format%|' '" +
      file + "'; echo '#video'; mediainfo --Inform='Video;%FrameRate%|%FrameCount%|' '" + file +
      "'; echo '#ffmpeg'; ffmpeg -nostdin -v error -y -i '" + file + "' -map 0:v -c copy -f h264 '" + h264 +
      "' -map 0:a -c copy -f mulaw '" + mulaw + "' -map 0 -f null - 2>&1";
  int status = 0;
  const std::string out = RunCommand(command, &status);
  std::istringstream lines(out);
  std::string line, section = "probe";
  while (std::getline(lines, line)) {
    if (line == "#mediainfo" || line == "#video" || line == "#ffmpeg") {
      section = line;
      continue;
    }
    if (section == "probe") {
      const auto fields = CompactFields(line);
      if (fields.count("codec_type") && fields.at("codec_type") == "video") {
        v.video = fields;
      } else if (fields.count("codec_type") && fields.at("codec_type") == "audio") {
        v.audio = fields;
      } else {
        v.probeMessages += line + "\n";
      }
    } else if (section == "#mediainfo" || section == "#video") {
      v.mediaInfo += line;
    } else {
      v.decodeMessages += line + "\n";
    }
  }
  v.videoBytes = ReadWholeFile(h264);
  v.audioBytes = ReadWholeFile(mulaw);
  std::remove(h264.c_str());
  std::remove(mulaw.c_str());
  return v;
}

// Judges a backup file with tools no one here wrote: ffprobe counts its frames,
// mediainfo reads it, ffmpeg decodes it and copies its streams out. The three run
// in one shell, as few processes as the checks allow.
#pragma once
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/videoctrl/probe/reference_tools.h"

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

// Judges several files with one ffmpeg run for all of them (each tool start is
// what costs).
inline std::vector<AviVerdict> JudgeAvis(const std::vector<std::string>& files, const std::string& scratch) {
  std::vector<AviVerdict> verdicts(files.size());
  std::string command, inputs, outputs, mediaInfoFiles;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string n = std::to_string(i), quoted = "'" + files[i] + "'";
    command += "echo '#probe " + n + "'; ffprobe -v warning -count_frames -show_entries "
               "stream=codec_type,codec_tag_string,nb_frames,nb_read_frames,duration -of compact=p=0 " + quoted +
               " 2>&1; ";
    inputs += " -i " + quoted;
    mediaInfoFiles += " " + quoted;
    outputs += " -map " + n + ":v -c copy -f h264 '" + scratch + "/copied" + n + ".h264' -map " + n +
               ":a -c copy -f mulaw '" + scratch + "/copied" + n + ".ul' -map " + n + " -f null -";
  }
  // One mediainfo run reads every file; each file's report starts on a line of its own that
  // names it.
  const std::string mediaInfoTemplate = scratch + "/mediainfo.txt";
  {
    std::ofstream(mediaInfoTemplate) << "General;\\n#mediainfo %CompleteName%\\n%Format%|\nVideo;%FrameRate%|%FrameCount%|\n";
  }
  command += "echo '#mediainfo'; mediainfo --Inform='file://" + mediaInfoTemplate + "'" + mediaInfoFiles + "; echo; ";
  command += "echo '#ffmpeg'; ffmpeg -nostdin -v error -y" + inputs + outputs + " 2>&1";
  int status = 0;
  const std::string out = RunCommand(command, &status);
  std::remove(mediaInfoTemplate.c_str());
  std::istringstream lines(out);
  std::string line, section;
  size_t file = 0;
  std::string ffmpegMessages;
  while (std::getline(lines, line)) {
    if (line.rfind("#probe ", 0) == 0) {
      section = "probe";
      file = std::stoul(line.substr(line.find(' ') + 1));
      continue;
    }
    if (line == "#mediainfo") {  // its reports follow, each behind the name of its file
      section = "mediainfo";
      file = files.size();
      continue;
    }
    if (section == "mediainfo" && line.rfind("#mediainfo ", 0) == 0) {
      const std::string name = line.substr(11);
      file = static_cast<size_t>(std::find(files.begin(), files.end(), name) - files.begin());
      continue;
    }
    if (line == "#ffmpeg") {
      section = "ffmpeg";
      continue;
    }
    if (section == "ffmpeg") {
      ffmpegMessages += line + "\n";
    } else if (file < verdicts.size() && section == "mediainfo") {
      verdicts[file].mediaInfo += line;
    } else if (file < verdicts.size() && section == "probe") {
      AviVerdict& v = verdicts[file];
      const auto fields = CompactFields(line);
      const std::string type = fields.count("codec_type") ? fields.at("codec_type") : "";
      if (type == "video") {
        v.video = fields;
      } else if (type == "audio") {
        v.audio = fields;
      } else {
        v.probeMessages += line + "\n";
      }
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string n = std::to_string(i);
    verdicts[i].decodeMessages = ffmpegMessages;  // one run for all: a message fails each
    verdicts[i].videoBytes = testsupport::read_file(scratch + "/copied" + n + ".h264");
    verdicts[i].audioBytes = testsupport::read_file(scratch + "/copied" + n + ".ul");
    std::remove((scratch + "/copied" + n + ".h264").c_str());
    std::remove((scratch + "/copied" + n + ".ul").c_str());
  }
  return verdicts;
}

inline AviVerdict JudgeAvi(const std::string& file, const std::string& scratch) {
  return JudgeAvis({file}, scratch).front();
}

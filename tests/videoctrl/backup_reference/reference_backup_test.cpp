// A backup of three channels (two H.264 made by x264, one MPEG-4 part 2 made by
// ffmpeg) with mu-law audio, checked with the reference tools: ffprobe reads the
// streams as written and ffmpeg decodes the backed-up video to the same pictures
// as the input stream.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "videoctrl/backup/avimaker.h"
#include "tests/videoctrl/backup_support/avi_test_support.h"
#include "tests/videoctrl/backup_support/h264_clips.h"
#include "tests/videoctrl/probe/reference_tools.h"

namespace {

constexpr int kSeconds = 4;
constexpr int kFps = 30;
constexpr int32_t kFirstSecond = 1700000000;

using Frame = ClipFrame;

// One frame per video object plane, the headers before it included.
std::vector<Frame> SplitMpeg4(const std::vector<uint8_t>& stream) {
  std::vector<Frame> frames;
  size_t begin = 0;
  // The loop stops four bytes short of the end, so reading stream[i + 4] for the picture type
  // below stays in bounds.
  for (size_t i = 0; i + 4 < stream.size(); ++i) {
    // A VOP start code closes the current frame, so bytes from begin up to here, such as the
    // headers before the first picture, become part of it.
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xB6) {
      // The frame runs up to the next start code of any kind; if none is found within the last
      // three bytes, the frame takes the rest of the stream.
      size_t end = i + 4;
      while (end + 3 < stream.size() && !(stream[end] == 0 && stream[end + 1] == 0 && stream[end + 2] == 1)) ++end;
      if (end + 3 >= stream.size()) end = stream.size();
      // The top two bits after the start code are the VOP coding type, and only 0 (intra) marks
      // the frame as a key frame.
      const bool intra = (stream[i + 4] >> 6) == 0;
      frames.push_back({std::vector<uint8_t>(stream.begin() + static_cast<long>(begin),
                                             stream.begin() + static_cast<long>(end)),
                        intra});
      // Headers after this picture, such as a group-of-VOP header, are kept for the next frame.
      // Setting i to end - 1 lets ++i resume the scan exactly at end.
      begin = end;
      i = end - 1;
    }
  }
  return frames;
}

// Decodes only the video stream to one MD5 per frame, with passthrough so that no frame is dropped
// or repeated. The status is ignored; a failed run gives fewer hashes and fails the size or
// equality checks that follow.
std::vector<std::string> FrameHashes(const std::string& input, const std::string& extra) {
  int status = 0;
  const std::string out =
      RunCommand("ffmpeg -v error " + extra + " -i '" + input + "' -map 0:v -fps_mode passthrough -f framemd5 -", &status);
  std::vector<std::string> hashes;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Each framemd5 line ends with the hash after its last comma; lines starting with '#' are
    // headers.
    hashes.push_back(line.substr(line.rfind(',') + 1));
  }
  return hashes;
}

// ffprobe's fields of one stream, as key=value lines.
std::map<std::string, std::string> ProbeStream(const std::string& file, const std::string& stream) {
  // The status is ignored; a field missing from ffprobe's output makes the callers' at() throw,
  // which fails the test.
  int status = 0;
  const std::string out = RunCommand("ffprobe -v error -select_streams " + stream +
                                         " -show_entries stream=codec_name,codec_tag_string,nb_frames,duration,"
                                         "sample_rate,channels,width,height -of default=nw=1 '" + file + "'",
                                     &status);
  std::map<std::string, std::string> fields;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    // Splitting at the first '=' keeps any later '=' inside the value, and lines without one are
    // skipped.
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

TEST(BackupReference, ThreeChannelsProduceFilesTheReferenceToolsReadAndDecode) {
  TESTSUPPORT_REQUIRE_TOOL("x264");
  TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
  TESTSUPPORT_REQUIRE_TOOL("ffprobe");
  TempDir dir;
  const std::string h264 = (dir.path() / "in.264").string();
  const std::string m4v = (dir.path() / "in.m4v").string();
  const int frames = kSeconds * kFps;
  int status = 0;
  // With keyint 30 and no B-frames, there is a key frame every 30 pictures and decode order equals
  // display order, so split frame i is picture i.
  RunCommand("ffmpeg -v error -f lavfi -i testsrc=size=352x288:rate=30 -frames:v " + std::to_string(frames) +
                 " -pix_fmt yuv420p -f yuv4mpegpipe - | x264 --quiet --demuxer y4m --keyint 30 --bframes 0 "
                 "--weightp 0 -o '" + h264 + "' -",
             &status);
  ASSERT_EQ(status, 0);
  RunCommand("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=30 -frames:v " + std::to_string(frames) +
                 " -c:v mpeg4 -g 30 -bf 0 -f m4v '" + m4v + "'",
             &status);
  ASSERT_EQ(status, 0);
  const std::vector<Frame> avc = SplitH264(testsupport::read_file(h264));
  const std::vector<Frame> mp4v = SplitMpeg4(testsupport::read_file(m4v));
  // Both splits must give one frame per picture, or the channels would be fed out of step.
  ASSERT_EQ(avc.size(), static_cast<size_t>(frames));
  ASSERT_EQ(mp4v.size(), static_cast<size_t>(frames));

  // The three names end up in the file names CH01_Gate.avi and so on; the other thirteen entries
  // are null.
  const char16_t* names[16] = {u"Gate", u"Yard", u"Dock"};
  CAvimaker backup;
  backup.SetCameraNames(names);
  const std::u16string folder = SystemPathOf(dir.path());
  // The last argument is 0 here and 1 in the decode-variant test below.
  backup.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, folder.c_str(), -1, 0, 0);
  // One byte per mu-law sample at 16 kHz mono, so 16000 bytes per second, 64000 in all.
  std::vector<uint8_t> audio(kSeconds * 16000);
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<uint8_t>(i * 13);
  for (int i = 0; i < frames; ++i) {
    const int32_t t = kFirstSecond + i / kFps;
    // This rounds up. For example, i = 1 gives (1000 + 29) / 30 = 34, i = 29 gives 967, and each
    // new second starts at 0.
    const int ms = ((i % kFps) * 1000 + kFps - 1) / kFps;  // inside chunk slot i % 30
    for (int ch = 0; ch < 3; ++ch) {
      const Frame& f = ch == 2 ? mp4v[static_cast<size_t>(i)] : avc[static_cast<size_t>(i)];
      // WriteFrame and SizeEventDue are called while FeedLock is held.
      EnterCriticalSection(backup.FeedLock());
      EXPECT_EQ(backup.WriteFrame(ch, t, ms, f.data.data(), static_cast<int32_t>(f.data.size()), 0, f.key), 0);
      if (i % 2 == 1) {  // the sound of the last two frames, stamped with its own time
        // For example, i = 1 feeds bytes 0 to 1066 and i = 3 feeds 1066 to 2133, so the slices
        // join up. The last, i = 119, ends at 120 * 16000 / 30 = 64000, the whole buffer. At 16
        // bytes per millisecond, from 1066 is stamped 66 ms.
        const int32_t from = (i - 1) * 16000 / kFps, to = (i + 1) * 16000 / kFps;
        EXPECT_EQ(backup.WriteFrame(ch, kFirstSecond + from / 16000, from % 16000 / 16, audio.data() + from, to - from,
                                    1, 0),
                  0);
      }
      // This small input is expected never to trigger a size event.
      EXPECT_FALSE(backup.SizeEventDue(ch));
      LeaveCriticalSection(backup.FeedLock());
    }
  }
  backup.Stop();  // writes everything still queued

  const std::vector<std::string> avcHashes = FrameHashes(h264, "");
  const std::vector<std::string> mp4vHashes = FrameHashes(m4v, "");
  // The MPEG-4 hash count is checked only by the equality below.
  ASSERT_EQ(avcHashes.size(), static_cast<size_t>(frames));
  struct Expect {
    const char* file;
    const char* codec;
    const char* tag;
    const std::vector<std::string>* hashes;
  } expects[] = {{"CH01_Gate.avi", "h264", "H264", &avcHashes},
                 {"CH02_Yard.avi", "h264", "H264", &avcHashes},
                 {"CH03_Dock.avi", "mpeg4", "XVID", &mp4vHashes}};
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.file);
    const std::string file = (dir.path() / e.file).string();
    const auto video = ProbeStream(file, "v:0");
    EXPECT_EQ(video.at("codec_name"), e.codec);
    EXPECT_EQ(video.at("codec_tag_string"), e.tag);
    // Each channel got exactly one video frame per fed picture.
    EXPECT_EQ(video.at("nb_frames"), std::to_string(kSeconds * kFps));
    EXPECT_EQ(std::stod(video.at("duration")), kSeconds);
    const auto sound = ProbeStream(file, "a:0");
    EXPECT_EQ(sound.at("codec_name"), "pcm_mulaw");
    EXPECT_EQ(sound.at("sample_rate"), "16000");
    EXPECT_EQ(sound.at("channels"), "1");
    // One byte per sample makes ffprobe's sample count equal to the number of audio bytes fed.
    EXPECT_EQ(sound.at("nb_frames"), std::to_string(audio.size())) << "all the sound fed";

    const std::vector<std::string> decoded = FrameHashes(file, "");
    const std::vector<std::string> expected(e.hashes->begin(), e.hashes->begin() + kSeconds * kFps);
    EXPECT_EQ(decoded, expected);

    // Every idx1 row must match the movi chunk at the same place by id, offset and size.
    ParsedAvi avi(dir.path() / e.file);
    ASSERT_EQ(avi.index.size(), avi.chunks.size());
    for (size_t i = 0; i < avi.chunks.size(); ++i) {
      EXPECT_EQ(avi.index[i].id, avi.chunks[i].id);
      EXPECT_EQ(avi.index[i].position, avi.chunks[i].position);
      EXPECT_EQ(avi.index[i].size, avi.chunks[i].size);
    }
    // The SAMI file shares the AVI's name and gets one sync entry per second in milliseconds; four
    // seconds give entries 0 to 3000 and none at 4000.
    const std::string sami = ReadFileText((dir.path() / e.file).replace_extension("smi"));
    EXPECT_NE(sami.find("<SYNC Start=0000><P>2023-11-14 22:13:20\r\n"), std::string::npos);
    EXPECT_NE(sami.find("<SYNC Start=3000><P>2023-11-14 22:13:23\r\n"), std::string::npos);
    EXPECT_EQ(sami.find("<SYNC Start=4000>"), std::string::npos);
  }
}

}  // namespace

namespace {

// The decode variant decodes standard-definition input but keeps none of its
// data: every second is still 30 (empty) chunks, announced as JPEG at double height.
TEST(BackupReference, DecodeVariantKeepsTheTimeLineWithEmptyChunks) {
  TESTSUPPORT_REQUIRE_TOOL("x264");
  TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
  TESTSUPPORT_REQUIRE_TOOL("ffprobe");
  TempDir dir;
  const std::string h264 = (dir.path() / "sd.264").string();
  // 61 frames: two full seconds and one frame into a third.
  const int frames = 2 * kFps + 1;
  int status = 0;
  // Standard-definition width with half height; the file is later expected to announce 720x576.
  RunCommand("ffmpeg -v error -f lavfi -i testsrc=size=720x288:rate=30 -frames:v " + std::to_string(frames) +
                 " -pix_fmt yuv420p -f yuv4mpegpipe - | x264 --quiet --demuxer y4m --keyint 30 --bframes 0 "
                 "--weightp 0 -o '" + h264 + "' -",
             &status);
  ASSERT_EQ(status, 0);
  const std::vector<Frame> avc = SplitH264(testsupport::read_file(h264));
  ASSERT_EQ(avc.size(), static_cast<size_t>(frames));

  CAvimaker backup;
  const std::u16string folder = SystemPathOf(dir.path());
  backup.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, folder.c_str(), -1, 0, 1);
  for (int i = 0; i < frames; ++i) {
    const Frame& f = avc[static_cast<size_t>(i)];
    const int ms = ((i % kFps) * 1000 + kFps - 1) / kFps;
    EXPECT_EQ(backup.WriteFrame(0, kFirstSecond + i / kFps, ms, f.data.data(), static_cast<int32_t>(f.data.size()),
                                0, f.key),
              0);
  }
  backup.Stop();

  // Without SetCameraNames the name part of the file name stays empty.
  const std::string file = (dir.path() / "CH01_.avi").string();
  const auto video = ProbeStream(file, "v:0");
  EXPECT_EQ(video.at("codec_tag_string"), "JPEG");
  EXPECT_EQ(video.at("width"), "720");
  EXPECT_EQ(video.at("height"), "576");
  // 61 frames fed, but three started seconds of 30 chunk slots each give 90.
  EXPECT_EQ(video.at("nb_frames"), std::to_string(3 * kFps));
  ParsedAvi avi(dir.path() / "CH01_.avi");
  EXPECT_EQ(avi.Count("00db"), static_cast<size_t>(3 * kFps)) << "the last, one-frame second included";
  for (const AviChunk& c : avi.chunks) {
    if (c.id == "00db") {
      EXPECT_EQ(c.size, 0u);
    }
  }
  ASSERT_EQ(avi.Count("01wb"), 1u);
  // 48000 bytes is three seconds at 16000 bytes per second, written as the single audio chunk at
  // the end.
  EXPECT_EQ(avi.chunks.back().data, std::vector<uint8_t>(48000, 0x7F)) << "silence as long as the video";
}

}  // namespace

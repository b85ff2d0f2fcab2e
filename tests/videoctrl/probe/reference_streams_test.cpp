// The size probes against streams made by the reference encoders: x264 for
// H.264 (the fields as ffmpeg's trace_headers prints them) and ffmpeg's XviD
// encoder for MPEG-4 part 2.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "videoctrl/common/stream_probe.h"
#include "tests/videoctrl/probe/reference_tools.h"

namespace {

// The value printed on the first trace_headers line naming `field`, or -1.
long TraceValue(const std::string& trace, const std::string& field) {
  // Scans line by line; the field must have a space on each side so that it does not match inside
  // a longer name, and the number is parsed from after the last '=' on the line, which must come
  // after the name.
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find(" " + field + " ");
    const size_t equals = line.rfind('=');
    if (at != std::string::npos && equals != std::string::npos && equals > at) {
      return std::stol(line.substr(equals + 1));
    }
  }
  return -1;
}

void WriteTestPicture(const std::filesystem::path& path, int width, int height) {
  // One 4:2:0 frame is width * height luma bytes plus half as many again for the two chroma
  // planes, so 352x288 gives 152064 bytes; the XOR of i % width and i / width fills it with a
  // pattern.
  std::vector<char> frame(static_cast<size_t>(width) * height * 3 / 2);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<char>((i % width) ^ (i / width));
  std::ofstream(path, std::ios::binary).write(frame.data(), static_cast<std::streamsize>(frame.size()));
}

// probed_height is the height the set codes in whole macroblock rows: 1080 needs 68 rows, so the
// probe reports 68 * 16 = 1088.
struct H264Case {
  const char* profile;
  int profile_idc;
  int width;
  int height;
  int probed_height;
};

TEST(ReferenceStreams, SpsSizeMatchesTraceHeadersOnX264Streams) {
  TESTSUPPORT_REQUIRE_TOOL("x264");
  TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
  const H264Case cases[] = {
      {"baseline", 66, 352, 288, 288},    {"main", 77, 352, 288, 288},    {"high", 100, 352, 288, 288},
      {"baseline", 66, 704, 576, 576},    {"main", 77, 704, 576, 576},    {"high", 100, 704, 576, 576},
      {"baseline", 66, 1920, 1080, 1088}, {"main", 77, 1920, 1080, 1088}, {"high", 100, 1920, 1080, 1088},
  };
  // Every raw picture and encoded stream is written into this directory; an empty path means it
  // could not be made.
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const H264Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.profile << " " << c.width << "x" << c.height);
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const auto yuv = dir.path() / ("in_" + size + ".yuv");
    const auto stream = dir.path() / (std::string(c.profile) + "_" + size + ".264");
    WriteTestPicture(yuv, c.width, c.height);
    int status = 0;
    // x264 reads the raw picture at the given size and writes one frame with the named profile;
    // the paths are single-quoted for the shell.
    const std::string encode = "x264 --quiet --profile " + std::string(c.profile) +
                               " --bframes 0 --weightp 0 --fps 25 --frames 1 --input-res " + size + " -o '" +
                               stream.string() + "' '" + yuv.string() + "'";
    const std::string encoder_output = RunCommand(encode, &status);
    ASSERT_EQ(status, 0) << encoder_output;

    // The trace_headers filter prints the parsed header fields, and RunCommand merges that
    // standard error into the returned text, which TraceValue then searches.
    const std::string trace = RunCommand(
        "ffmpeg -hide_banner -nostdin -i '" + stream.string() + "' -bsf:v trace_headers -c copy -f null -", &status);
    ASSERT_EQ(status, 0) << trace;
    const long width_in_mbs_minus1 = TraceValue(trace, "pic_width_in_mbs_minus1");
    const long height_in_map_units_minus1 = TraceValue(trace, "pic_height_in_map_units_minus1");
    ASSERT_GE(width_in_mbs_minus1, 0) << trace;
    ASSERT_GE(height_in_map_units_minus1, 0) << trace;
    EXPECT_EQ(TraceValue(trace, "profile_idc"), c.profile_idc);

    const std::vector<uint8_t> bytes = testsupport::read_file(stream);
    uint8_t buffer[128];
    NalUnit nal{0, 0, 0, buffer, sizeof(buffer)};
    int32_t width = -1;
    int32_t height = -1;
    // The probe runs over the whole file, so the file must open with a sequence parameter set and
    // have a picture parameter set behind it.
    ASSERT_EQ(ProbeSpsSize(&nal, bytes.data(), static_cast<int32_t>(bytes.size()), &width, &height), 0);
    // The probe's size must equal the traced minus-one fields plus one, times 16, and also the
    // case's expected size.
    EXPECT_EQ(width, (width_in_mbs_minus1 + 1) * 16);
    EXPECT_EQ(height, (height_in_map_units_minus1 + 1) * 16);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.probed_height);
    int32_t key = -1;
    // Kind 2 with key 1 is what ProbeStartCode gives a four-byte start code followed by header
    // byte 0x67, so the stream must begin that way.
    EXPECT_EQ(ProbeStartCode(bytes.data(), static_cast<int32_t>(bytes.size()), &key), 2);
    EXPECT_EQ(key, 1);
  }
}

TEST(ReferenceStreams, VolSizeOfFfmpegXvidStreams) {
  TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
  int status = 0;
  const std::string encoders = RunCommand("ffmpeg -hide_banner -encoders", &status);
  // Without libxvid in this ffmpeg build the test fails here instead of being skipped.
  ASSERT_NE(encoders.find("libxvid"), std::string::npos) << "ffmpeg has no libxvid encoder; run scripts/setup";
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::pair<int, int> sizes[] = {{352, 288}, {704, 576}, {1920, 1080}, {176, 144}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const auto stream = dir.path() / (size + ".m4v");
    // The lavfi testsrc source makes two frames, which libxvid encodes into a raw m4v elementary
    // stream with its headers in front.
    const std::string output = RunCommand("ffmpeg -hide_banner -nostdin -f lavfi -i testsrc=size=" + size +
                                              ":rate=25 -frames:v 2 -c:v libxvid -f m4v '" + stream.string() + "'",
                                          &status);
    ASSERT_EQ(status, 0) << output;
    const std::vector<uint8_t> bytes = testsupport::read_file(stream);
    int32_t width = -1;
    int32_t height = -1;
    // Unlike the H.264 set, the layer header holds the exact pixel size, so 1080 comes back as
    // 1080.
    EXPECT_EQ(ProbeVolSize(bytes.data(), static_cast<int32_t>(bytes.size()), &width, &height), 0);
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
  }
}

}  // namespace

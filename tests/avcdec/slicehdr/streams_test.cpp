// Whole streams through the decoder's driver: every parameter set and slice
// header field it prints equals ffmpeg's trace of the same stream (x264 streams
// of every in-scope flavour and the conformance streams), in-scope conformance
// streams parse without an error code, and out-of-scope streams are refused
// with their codes.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "tests/avcdec/slicehdr/header_compare.h"
#include "tests/support/conformance.h"
#include "tests/support/reference_tools.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_cache.h"

namespace avctest {
namespace {

using testsupport::conformance_dir;
using testsupport::conformance_streams;
using testsupport::encode_x264;
using testsupport::make_test_clip;
using testsupport::quoted;
using testsupport::run_command;
using testsupport::TempDir;

// Size of the clip made in SetUp and of every x264 encode: 176 x 144 is 11 x 9 macroblocks.
constexpr int kWidth = 176;
constexpr int kHeight = 144;

// The set keeps each error code once, however many lines report it, and keeps the codes sorted for
// describe.
struct DecoderRun {
  std::string headers;
  std::set<std::string> error_codes;  // "0x........" reported on standard error
};

// Standard output becomes the header text, and standard error goes to errors.txt in dir; the shell
// redirect truncates that file, so each call reads only the errors of its own run.
DecoderRun run_decoder(const TempDir& dir, const std::filesystem::path& stream) {
  const auto errors = dir.path() / "errors.txt";
  DecoderRun run;
  run.headers =
      run_command(std::string(AVCDEC_DEC_PATH) + " --headers " + quoted(stream) + " 2>" + quoted(errors)).output;
  std::ifstream in(errors);
  std::string line;
  while (std::getline(in, line)) {
    // at + 6 is where "0x" starts, and 10 characters take it with eight hex digits; the length
    // test skips lines too short to hold all of them.
    const auto at = line.find("error 0x");
    if (at != std::string::npos && line.size() >= at + 16) run.error_codes.insert(line.substr(at + 6, 10));
  }
  return run;
}

// ffmpeg copies the video through its trace_headers bitstream filter into the null muxer; the
// trace is logged on standard error, which 2>&1 merges into the captured output.
std::string trace_headers(const std::filesystem::path& stream) {
  return testsupport::run_cached_command(
             "ffmpeg -nostdin -hide_banner -i " + quoted(stream) + " -c:v copy -bsf:v trace_headers -f null - 2>&1",
             {stream}, {})
      .output;
}

std::string describe(const std::set<std::string>& codes) {
  std::string out;
  for (const auto& c : codes) out += c + " ";
  return out.empty() ? "none" : out;
}

// Each test gets a fresh TempDir and needs x264 and ffmpeg; every encode starts from the one clip
// made here.
class StreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TESTSUPPORT_REQUIRE_TOOL("x264");
    TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
    clip_ = make_test_clip(dir_.path(), kWidth, kHeight, 6);
    ASSERT_TRUE(std::filesystem::exists(clip_)) << "ffmpeg could not make the test clip";
  }
  std::filesystem::path encode(const std::string& name, const std::string& options) {
    return encode_x264(dir_.path(), clip_, kWidth, kHeight, name, options);
  }
  TempDir dir_;
  std::filesystem::path clip_;
};

// Every variant has B frames and weighted P prediction turned off, which keeps x264 from emitting
// B slices or weighted prediction. Its printed headers must then match ffmpeg's trace with no
// error code reported.
TEST_F(StreamsTest, X264HeadersMatchReferenceTrace) {
  const std::map<std::string, std::string> variants = {
      {"baseline", "--profile baseline"},
      {"main_cabac", "--profile main"},
      {"main_cavlc", "--profile main --no-cabac"},
      {"high_cabac", "--profile high"},
      {"high_cavlc", "--profile high --no-cabac"},
      {"cqm_jvt", "--cqm jvt"},
      {"fake_interlaced", "--fake-interlaced"},
      {"ref1", "--ref 1"},
      {"ref4", "--ref 4"},
      {"ref16", "--ref 16"},
      {"slices4", "--slices 4"},
      {"slices4_cqm_cavlc", "--slices 4 --cqm jvt --no-cabac"},
  };
  for (const auto& [name, options] : variants) {
    SCOPED_TRACE(name);
    const auto stream = encode(name, "--bframes 0 --weightp 0 " + options);
    ASSERT_FALSE(stream.empty()) << "x264 failed for " << options;
    const DecoderRun run = run_decoder(dir_, stream);
    EXPECT_TRUE(run.error_codes.empty()) << "errors: " << describe(run.error_codes);
    const auto ours = parse_decoder_headers(run.headers);
    const auto reference = parse_trace_headers(trace_headers(stream));
    // A trace that parses to nothing would let the comparison pass on no blocks, so it stops this
    // variant.
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(compare_blocks(ours, reference), "");
  }
}

// Only membership of the expected code is checked, so other codes may be reported too;
// weighted_bipred keeps x264's defaults, which include B frames.
TEST_F(StreamsTest, OutOfScopeStreamsAreRefusedWithTheirCodes) {
  struct Case {
    const char* name;
    const char* options;
    const char* code;
  };
  const Case cases[] = {
      {"mbaff", "--bframes 0 --weightp 0 --interlaced", "0x2000000b"},
      {"weighted_bipred", "", "0x2000001c"},  // x264's default B-frame stream: weighted_bipred_idc 2
      {"b_slices", "--no-weightb --weightp 0 --b-adapt 0 --bframes 2", "0x3000001a"},
      {"chroma422", "--bframes 0 --weightp 0 --output-csp i422", "0x20000009"},
      {"depth10", "--bframes 0 --weightp 0 --output-depth 10", "0x20000009"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stream = encode(c.name, c.options);
    ASSERT_FALSE(stream.empty()) << "x264 failed for " << c.options;
    const DecoderRun run = run_decoder(dir_, stream);
    EXPECT_TRUE(run.error_codes.count(c.code)) << "expected " << c.code << ", got " << describe(run.error_codes);
  }
}

// In-scope streams must report no code and match the trace. Out-of-scope streams whose scope note
// contains "chroma[0]" must report the SPS code. All other out-of-scope streams are run and
// nothing is checked.
TEST(ConformanceStreams, InScopeStreamsParseAndMatchReferenceTrace) {
  TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
  const auto streams = conformance_streams();
  if (streams.empty()) GTEST_SKIP() << "no conformance streams under " << conformance_dir() << " (set AVC_CONFORMANCE_DIR)";
  TempDir dir;
  for (const auto& s : streams) {
    SCOPED_TRACE(s.path);
    const auto path = conformance_dir() / s.path;
    const DecoderRun run = run_decoder(dir, path);
    if (s.in_scope) {
      EXPECT_TRUE(run.error_codes.empty()) << "errors: " << describe(run.error_codes);
      EXPECT_EQ(compare_blocks(parse_decoder_headers(run.headers), parse_trace_headers(trace_headers(path))), "");
    } else if (s.scope_note.find("chroma[0]") != std::string::npos) {
      EXPECT_TRUE(run.error_codes.count("0x20000007")) << "4:0:0 streams are refused at their SPS; got "
                                                     << describe(run.error_codes);
    }
  }
}

// A missing file and a directory must each give a non-zero status; with standard error merged,
// exactly one newline means one line of text in all.
TEST(DecoderTool, UnreadableFileGivesOneLineErrorAndNonZeroStatus) {
  TempDir dir;
  for (const auto& path : {dir.path() / "missing.264", dir.path()}) {
    const auto result = run_command(std::string(AVCDEC_DEC_PATH) + " --md5 " + quoted(path) + " 2>&1");
    EXPECT_NE(result.status, 0) << path;
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
  }
}

}  // namespace
}  // namespace avctest

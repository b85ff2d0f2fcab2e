// Whole streams on the slice workers: every in-scope conformance stream and
// x264-made multi-slice streams give the same pictures as the single-threaded
// decoder with the same slice-edge rule; streams whose slices are not filtered
// across each other also equal their reference decode.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "avcdec/conformance_baseline/whole_stream_check.h"
#include "avcdec/workers/worker_decode.h"

namespace {

using wholestream::EncodeCase;
using workertest::Mode;

// Pairs a conformance directory with the number of streams the test expects to find listed in
// scope there, so a list that gains or loses a stream fails the count check.
struct Suite {
  const char* dir;
  size_t in_scope;  // streams listed in scope there
};

// Lets gtest name a Suite by its directory in failure messages; it sits in the same unnamed
// namespace as Suite so that argument-dependent lookup finds it.
void PrintTo(const Suite& s, std::ostream* os) { *os << s.dir; }

class WorkerConformance : public ::testing::TestWithParam<Suite> {};

// Each listed stream is decoded on the workers and single-threaded and compared picture by
// picture; kUnitsPerStream cuts every stream to its first 8 access units under the thread
// sanitizer and leaves it whole otherwise.
TEST_P(WorkerConformance, EveryStreamMatchesSingleThreaded) {
  WHOLESTREAM_REQUIRE_CONFORMANCE();
  const std::vector<std::string> names = wholestream::listed_streams(GetParam().dir, true);
  EXPECT_EQ(names.size(), GetParam().in_scope);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const streammd5::Conformance c = streammd5::find_conformance(name);
    // ASSERT ends the whole test at the first missing stream, so the streams after it in the list
    // are not checked.
    ASSERT_FALSE(c.stream.empty()) << "conformance stream " << name << " is missing";
    workertest::expect_workers_match(avctest::read_file(c.stream), workertest::kUnitsPerStream);
  }
}

// Test names may hold only letters, digits and underscores, so each '-' becomes '_': "jvt-avc-v1"
// gives "jvt_avc_v1".
INSTANTIATE_TEST_SUITE_P(Streams, WorkerConformance,
                         ::testing::Values(Suite{"jvt-avc-v1", 29}, Suite{"frext-ip", 30}),
                         [](const auto& info) {
                           std::string name = info.param.dir;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

// Literal concatenation joins this prefix to each case's options, e.g. "--bframes 0 --weightp 0
// --no-cabac --slices 4", so every encode has no B-frames and no weighted P prediction.
#define P_ONLY "--bframes 0 --weightp 0 "
// Slices are made either by a fixed count (4 or 9) or by a byte limit of 600 per slice, under both
// CAVLC and CABAC.
const EncodeCase kMultiSlice[] = {
    {"cavlc_slices4", 352, 288, 8, P_ONLY "--no-cabac --slices 4"},
    {"cavlc_slice_max_size", 352, 288, 6, P_ONLY "--no-cabac --slice-max-size 600"},
    {"cabac_slices4", 352, 288, 8, P_ONLY "--profile high --8x8dct --slices 4"},
    {"cabac_slices9_ref3", 352, 288, 8, P_ONLY "--profile high --8x8dct --slices 9 --ref 3"},
};

class WorkerX264 : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(WorkerX264, EveryPictureMatchesSingleThreaded) {
  AVCTEST_REQUIRE_TOOL("x264");
  AVCTEST_REQUIRE_TOOL("ffmpeg");
  avctest::TempDir dir;
  const auto stream = wholestream::encode(dir, GetParam());
  ASSERT_FALSE(stream.empty()) << "x264 failed for " << GetParam().options;
  // max_units keeps its default here, so these short encodes are compared whole even under the
  // thread sanitizer.
  workertest::expect_workers_match(avctest::read_file(stream));
}

INSTANTIATE_TEST_SUITE_P(Streams, WorkerX264, ::testing::ValuesIn(kMultiSlice),
                         [](const auto& info) { return std::string(info.param.name); });

// Decodes the whole stream on the workers alone and returns the picture MD5s in output order; an
// observer error fails the test without stopping it, so the MD5s are still compared.
std::vector<std::string> worker_md5s(const std::vector<uint8_t>& stream) {
  const workertest::Run run = workertest::decode(stream, Mode::kWorkers);
  EXPECT_TRUE(run.observed.errors.empty());
  std::vector<std::string> md5s;
  for (const workertest::Picture& p : run.pictures) md5s.push_back(p.md5);
  return md5s;
}

// Slices that are not filtered across each other decode exactly on the workers.
TEST(WorkerReference, ConformanceStreamMatchesReference) {
  WHOLESTREAM_REQUIRE_CONFORMANCE();
  const streammd5::Conformance c = streammd5::find_conformance("jvt-avc-v1/SVA_CL1_E");
  ASSERT_FALSE(c.stream.empty());
  ASSERT_FALSE(c.md5s.empty());
  // The reference MD5s are compared with the workers' decode directly, not with the
  // single-threaded one.
  streammd5::expect_same_pictures(c.md5s, worker_md5s(avctest::read_file(c.stream)));
}

TEST(WorkerReference, UnfilteredFourSliceStreamMatchesFfmpeg) {
  AVCTEST_REQUIRE_TOOL("x264");
  AVCTEST_REQUIRE_TOOL("ffmpeg");
  avctest::TempDir dir;
  // With --no-deblock no slice edge is filtered, so the slice-edge rule changes nothing and the
  // workers must match ffmpeg's decode.
  const EncodeCase c{"slices4_no_deblock", 352, 288, 8, P_ONLY "--profile high --8x8dct --slices 4 --no-deblock"};
  const auto stream = wholestream::encode(dir, c);
  ASSERT_FALSE(stream.empty());
  streammd5::expect_same_pictures(wholestream::reference_md5s(stream), worker_md5s(avctest::read_file(stream)));
}
#undef P_ONLY

// The decoder tool's --threads decodes on the workers: the reference MD5s come out.
TEST(WorkerTool, ThreadsOptionDecodesOnTheWorkers) {
  WHOLESTREAM_REQUIRE_CONFORMANCE();
  const streammd5::Conformance c = streammd5::find_conformance("jvt-avc-v1/SVA_CL1_E");
  ASSERT_FALSE(c.stream.empty());
  const auto result = avctest::run_command(avctest::decoder_tool() + " --md5 --threads " + avctest::quoted(c.stream));
  ASSERT_EQ(result.status, 0);
  std::istringstream lines(result.output);
  std::vector<std::string> md5s;
  // Every output line is taken as one MD5, so any extra line the tool prints makes the comparison
  // fail.
  for (std::string line; std::getline(lines, line);) md5s.push_back(line);
  streammd5::expect_same_pictures(c.md5s, md5s);
}

}  // namespace

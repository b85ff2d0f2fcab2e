// Whole streams decoded picture by picture, every picture checked against its
// oracle: conformance streams against their reference MD5s, x264-made and
// hand-built streams against ffmpeg, and streams on the slice workers against
// the single-threaded decoder. One table (stream_cases.cpp), one runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/avcdec/streams/stream_cases.h"
#include "tests/avcdec/streams/stream_runner.h"
#include "tests/support/conformance.h"
#include "tests/support/reference_tools.h"

namespace streamtest {
namespace {

std::vector<StreamCase> cases_where(bool threaded) {
  std::vector<StreamCase> cases = stream_cases();
  cases.erase(std::remove_if(cases.begin(), cases.end(),
                             [threaded](const StreamCase& c) { return runs_threads(c) != threaded; }),
              cases.end());
  return cases;
}

class WholeStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(WholeStream, EveryPictureMatchesTheOracle) {
  const StreamCase& c = GetParam();
  if (c.source == Source::kConformance) TESTSUPPORT_REQUIRE_CONFORMANCE();
  for (const std::string& tool : required_tools(c)) TESTSUPPORT_REQUIRE_TOOL(tool);
  run_stream_case(c);
}

const auto kCaseName = [](const auto& info) { return info.param.name; };

// The cases on the slice workers (the `Workers/` prefix) run under the thread sanitizer too.
INSTANTIATE_TEST_SUITE_P(Streams, WholeStream, ::testing::ValuesIn(cases_where(false)), kCaseName);
INSTANTIATE_TEST_SUITE_P(Workers, WholeStream, ::testing::ValuesIn(cases_where(true)), kCaseName);

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The table and streams.tsv agree: every in-scope stream is decoded, and the
// only ones out of scope are the monochrome two.
TEST(ConformanceList, TheTableCoversTheListedScope) {
  TESTSUPPORT_REQUIRE_CONFORMANCE();
  EXPECT_EQ(sorted(testsupport::listed_streams("jvt-avc-v1", true)), sorted(kBaselineMainStreams));
  EXPECT_EQ(sorted(testsupport::listed_streams("frext-ip", true)), sorted(kHighStreams));
  EXPECT_EQ(sorted(testsupport::listed_streams("frext-ip", false)), sorted(kMonochromeStreams));
  EXPECT_EQ(kBaselineMainStreams.size(), 29u);
  EXPECT_EQ(kHighStreams.size(), 30u);
}

}  // namespace
}  // namespace streamtest

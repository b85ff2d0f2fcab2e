// Truncation and bit-flip sweep: corrupted versions of real streams (x264
// streams of several flavours and the conformance streams) go through the
// decoder access unit by access unit. Run under ASan+UBSan it shows that no
// byte sequence reads or writes out of bounds; afterwards the decoder still
// parses a clean stream.
#include <gtest/gtest.h>

#include <random>

#include "access_units.h"
#include "tests/avcdec/nal/nal_builder.h"
#include "avcdec/syntax/result_codes.h"
#include "tests/support/conformance.h"
#include "tests/support/reference_tools.h"
#include "tests/support/temp_dir.h"

namespace avctest {
namespace {

constexpr size_t kMaxBytesPerStream = 300000;

void decode_units(TestDecoder& dec, const std::vector<uint8_t>& stream) {
  for (const AccessUnit& unit : split_access_units(stream)) {
    AvcPicture pic{};
    avcdec_decode(dec.ctx, stream.data() + unit.offset, uint32_t(unit.size), 0, 0, &pic, 1);
  }
}

// Every truncation point in steps, then bursts of random bit flips.
void sweep(const std::vector<uint8_t>& original, uint32_t seed) {
  TestDecoder dec(22, 18, 16);
  std::vector<uint8_t> stream(original.begin(), original.begin() + std::min(original.size(), kMaxBytesPerStream));
  const size_t step = std::max<size_t>(1, stream.size() / 40);
  for (size_t cut = 1; cut < stream.size(); cut += step) {
    avcdec_reset(dec.ctx);
    decode_units(dec, std::vector<uint8_t>(stream.begin(), stream.begin() + cut));
  }
  std::mt19937 rng(seed);
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> damaged = stream;
    const int flips = 1 + int(rng() % 16);
    for (int i = 0; i < flips; ++i) damaged[rng() % damaged.size()] ^= uint8_t(1u << (rng() % 8));
    avcdec_reset(dec.ctx);
    decode_units(dec, damaged);
  }
  // Still usable: a clean stream of parameter sets parses.
  avcdec_reset(dec.ctx);
  EXPECT_EQ(dec.feed(concat({sps_nal({}), pps_nal({})})), (std::vector<int32_t>{AVCDEC_NAL_SPS, AVCDEC_NAL_PPS}));
}

TEST(CorruptionSweep, X264Streams) {
  TESTSUPPORT_REQUIRE_TOOL("x264");
  TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
  testsupport::TempDir dir;
  const auto clip = testsupport::make_test_clip(dir.path(), 176, 144, 4);
  const char* variants[] = {"--profile baseline", "--profile main --slices 4", "--profile high --cqm jvt",
                            "--no-cabac --fake-interlaced --ref 4", "--interlaced", "--bframes 2"};
  uint32_t seed = 1;
  for (const char* options : variants) {
    SCOPED_TRACE(options);
    const auto stream =
        testsupport::encode_x264(dir.path(), clip, 176, 144, "sweep", std::string("--weightp 0 --bframes 0 ") + options);
    ASSERT_FALSE(stream.empty());
    sweep(testsupport::read_file(stream), seed++);
  }
}

TEST(CorruptionSweep, ConformanceStreams) {
  const auto streams = testsupport::conformance_streams();
  if (streams.empty())
    GTEST_SKIP() << "no conformance streams under " << testsupport::conformance_dir() << " (set AVC_CONFORMANCE_DIR)";
  uint32_t seed = 100;
  for (const auto& s : streams) {
    SCOPED_TRACE(s.path);
    sweep(testsupport::read_file(testsupport::conformance_dir() / s.path), seed++);
  }
}

TEST(CorruptionSweep, RandomBytes) {
  TestDecoder dec(22, 18, 4);
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> data(1 + rng() % 600);
    for (auto& b : data) b = uint8_t(rng() % 4 == 0 ? 0 : rng());  // many zeros: start codes and escapes
    if (data.size() > 8) data[0] = 0, data[1] = 0, data[2] = 1;
    AvcPicture pic{};
    avcdec_decode(dec.ctx, data.data(), uint32_t(data.size()), 0, 0, &pic, 1);
  }
}

}  // namespace
}  // namespace avctest

// Intra-only streams decoded picture by picture through the API, each picture
// hashed over its cropped planes and compared with the reference decoder's
// per-frame MD5s, with the plain and with the SIMD kernels.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "avcdec/intra_stream/stream_md5.h"

namespace {

using avctest::TempDir;
using namespace streammd5;

// Conformance streams whose pictures are all intra, deblocking off and on.
class ConformanceIntra : public ::testing::TestWithParam<std::tuple<const char*, bool>> {};

TEST_P(ConformanceIntra, MatchesReferenceMd5s) {
  expect_conformance(std::string("jvt-avc-v1/") + std::get<0>(GetParam()), std::get<1>(GetParam()));
}

// The first (intra) picture of High-profile streams with scaling matrices, the
// 8x8 transform and both entropy coders; the P pictures after it need inter
// prediction.
class ConformanceFirstPicture : public ::testing::TestWithParam<std::tuple<const char*, bool>> {};

TEST_P(ConformanceFirstPicture, MatchesReferenceMd5) {
  const std::string name = std::get<0>(GetParam());
  const Conformance c = find_conformance(name);
  if (!std::filesystem::is_directory(avctest::conformance_dir()))
    GTEST_SKIP() << "conformance streams not present (set AVC_CONFORMANCE_DIR)";
  ASSERT_FALSE(c.stream.empty()) << "conformance stream " << name << " is missing";
  ASSERT_FALSE(c.md5s.empty()) << "reference MD5s of " << name << " are missing";
  const std::vector<std::string> got = decode_md5s(c.stream, std::get<1>(GetParam()), 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], c.md5s[0]);
}

INSTANTIATE_TEST_SUITE_P(Streams, ConformanceFirstPicture,
                         ::testing::Combine(::testing::Values("frext-ip/FRExt1_Panasonic_ip", "frext-ip/HPCV_BRCM_A_ip",
                                                              "frext-ip/Freh1_B_ip", "frext-ip/FRExt3_Panasonic_ip",
                                                              "frext-ip/HCAFR1_HHI_ip", "frext-ip/HPCA_BRCM_C_ip",
                                                              "frext-ip/HPCADQ_BRCM_B_ip", "frext-ip/HPCAQ2LQ_BRCM_B_ip",
                                                              "frext-ip/freh3_ip"),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           std::string name = std::get<0>(info.param);
                           name = name.substr(name.find('/') + 1);
                           return name + (std::get<1>(info.param) ? "_simd" : "_plain");
                         });

INSTANTIATE_TEST_SUITE_P(Streams, ConformanceIntra,
                         ::testing::Combine(::testing::Values("NL1_Sony_D", "NLMQ1_JVC_C", "SVA_NL1_B", "BA1_Sony_D",
                                                              "BAMQ1_JVC_C", "SVA_BA1_B", "BASQP1_Sony_C",
                                                              "CVPCMNL1_SVA_C"),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "_simd" : "_plain");
                         });

struct X264Case {
  const char* name;
  int width;
  int height;
  int frames;
  const char* options;
};

// A custom quantisation matrix file in x264's format.
const char* kCustomMatrix =
    "INTRA4X4_LUMA = 6,13,20,28,13,20,28,32,20,28,32,37,28,32,37,42\n"
    "INTRA4X4_CHROMAU = 8,14,22,30,14,22,30,34,22,30,34,40,30,34,40,45\n"
    "INTRA4X4_CHROMAV = 10,16,24,32,16,24,32,36,24,32,36,42,32,36,42,48\n"
    "INTRA8X8_LUMA = 6,10,13,16,18,23,25,27,10,11,16,18,23,25,27,29,13,16,18,23,25,27,29,31,"
    "16,18,23,25,27,29,31,33,18,23,25,27,29,31,33,36,23,25,27,29,31,33,36,38,25,27,29,31,33,36,38,40,"
    "27,29,31,33,36,38,40,42\n";

const X264Case kX264Cases[] = {
    {"baseline_cif", 352, 288, 3, "--profile baseline --keyint 1 --no-deblock"},
    {"high_8x8dct", 352, 288, 3, "--profile high --no-cabac --8x8dct --keyint 1 --no-deblock"},
    {"high_cqm_jvt", 352, 288, 2, "--profile high --no-cabac --8x8dct --cqm jvt --keyint 1 --no-deblock"},
    {"high_cqm_file", 352, 288, 2, "--profile high --no-cabac --8x8dct --cqmfile MATRIX --keyint 1 --no-deblock"},
    {"qp1", 352, 288, 2, "--profile high --no-cabac --8x8dct --qp 1 --keyint 1 --no-deblock"},
    {"qp51", 352, 288, 2, "--profile high --no-cabac --8x8dct --qp 51 --keyint 1 --no-deblock"},
    {"full_hd", 1920, 1080, 1, "--profile high --no-cabac --8x8dct --keyint 1 --no-deblock"},
    {"deblock_m3_2", 352, 288, 3, "--profile high --no-cabac --8x8dct --keyint 1 --deblock -3:2"},
    {"deblock_2_m1", 352, 288, 3, "--profile baseline --keyint 1 --deblock 2:-1 --qp 36"},
    {"cabac_8x8dct", 352, 288, 3, "--profile high --8x8dct --keyint 1 --no-deblock"},
    {"cabac_deblock_cqm", 352, 288, 3, "--profile high --8x8dct --cqm jvt --keyint 1 --deblock 1:1"},
    {"cabac_qp1", 352, 288, 2, "--profile high --8x8dct --qp 1 --keyint 1"},
};

void PrintTo(const X264Case& c, std::ostream* os) { *os << c.name; }

class X264Intra : public ::testing::TestWithParam<X264Case> {};

TEST_P(X264Intra, MatchesFfmpegWithBothKernelSets) {
  AVCTEST_REQUIRE_TOOL("x264");
  AVCTEST_REQUIRE_TOOL("ffmpeg");
  const X264Case& c = GetParam();
  TempDir dir;
  const auto clip = avctest::make_test_clip(dir, c.width, c.height, c.frames);
  std::string options = c.options;
  const size_t matrix = options.find("MATRIX");
  if (matrix != std::string::npos) {
    const auto path = dir.path() / "matrix.cfg";
    std::ofstream(path) << kCustomMatrix;
    options.replace(matrix, 6, avctest::quoted(path));
  }
  const auto stream = avctest::encode_x264(dir, clip, c.width, c.height, c.name, options + " --threads 1");
  ASSERT_FALSE(stream.empty()) << "x264 failed for " << c.options;
  const auto expected = ffmpeg_md5s(stream);
  ASSERT_EQ(expected.size(), size_t(c.frames));
  {
    SCOPED_TRACE("plain kernels");
    expect_same_pictures(expected, decode_md5s(stream, false));
  }
  {
    SCOPED_TRACE("SIMD kernels");
    expect_same_pictures(expected, decode_md5s(stream, true));
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, X264Intra, ::testing::ValuesIn(kX264Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Corrupted copies of intra streams (bytes overwritten at seeded random places
// after the parameter sets) decode without a crash or a read outside the
// buffers, and the same decoder then decodes the clean stream exactly.
TEST(CorruptedIntraStreams, NeverCrashAndLeaveTheDecoderUsable) {
  for (const char* name : {"jvt-avc-v1/NL1_Sony_D", "jvt-avc-v1/CVPCMNL1_SVA_C", "frext-ip/FRExt3_Panasonic_ip"}) {
    const Conformance c = find_conformance(name);
    if (!std::filesystem::is_directory(avctest::conformance_dir()))
      GTEST_SKIP() << "conformance streams not present (set AVC_CONFORMANCE_DIR)";
    ASSERT_FALSE(c.stream.empty()) << "conformance stream " << name << " is missing";
    const std::vector<uint8_t> clean = avctest::read_file(c.stream);
    const std::vector<AccessUnit> units = split_access_units(clean);
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(std::string(name) + " seed " + std::to_string(seed));
      std::vector<uint8_t> corrupt = clean;
      uint32_t state = seed * 2654435761u;
      auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
      };
      for (int i = 0; i < 40; ++i) corrupt[64 + next() % (corrupt.size() - 64)] = uint8_t(next());
      AvcContext* ctx = create_decoder(units, seed % 2 == 0);
      ASSERT_NE(ctx, nullptr);
      decode_units(ctx, corrupt, split_access_units(corrupt), 8);
      const std::vector<std::string> again = decode_units(ctx, clean, units, 1);
      ASSERT_EQ(again.size(), 1u);
      EXPECT_EQ(again[0], c.md5s[0]);
      avcdec_destroy(ctx);
    }
  }
}

}  // namespace

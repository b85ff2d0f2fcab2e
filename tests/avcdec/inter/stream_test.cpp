// P pictures decoded end to end through the API: conformance streams (CAVLC
// and CABAC, frames and field pictures, several references, slices) against
// their reference MD5s, and x264-made P streams covering every partition
// shape, up to 16 references, several slices per picture, cropped sizes and
// content scrolling across the picture edges against ffmpeg (needs x264 and
// ffmpeg). Plain and SIMD kernels alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "access_units.h"
#include "avcdec/avcdec.h"
#include "avcdec/nal/stream_tools.h"
#include "md5.h"

namespace {

using avctest::TempDir;

std::string picture_md5(const AvcPicture& pic) {
  const int width = pic.width - pic.crop_left - pic.crop_right;
  const int height = pic.height - pic.crop_top - pic.crop_bottom;
  Md5 md5;
  for (int row = 0; row < height; ++row) md5.update(pic.y + (pic.crop_top + row) * pic.luma_stride + pic.crop_left, width);
  for (const uint8_t* plane : {pic.cb, pic.cr}) {
    for (int row = 0; row < height / 2; ++row)
      md5.update(plane + (pic.crop_top / 2 + row) * pic.chroma_stride + pic.crop_left / 2, width / 2);
  }
  return md5.hex_digest();
}

AvcContext* create_decoder(const std::vector<AccessUnit>& units, bool simd) {
  AvcConfig cfg{};
  for (const AccessUnit& unit : units) {
    cfg.max_width_mbs = std::max(cfg.max_width_mbs, unit.width_mbs);
    cfg.max_height_mbs = std::max(cfg.max_height_mbs, unit.height_mbs);
  }
  cfg.ref_frames = 16;
  AvcContext* ctx = avcdec_create(&cfg);
  if (ctx != nullptr) avcdec_init_dsp(ctx, simd ? avcdec_cpu_level() : AVCDEC_CPU_CMOV);
  return ctx;
}

// Decodes `stream` with `ctx`; the MD5s of the first `max_pictures` pictures handed out.
std::vector<std::string> decode_with(AvcContext* ctx, const std::vector<uint8_t>& stream, size_t max_pictures) {
  const std::vector<AccessUnit> units = split_access_units(stream);
  std::vector<std::string> out;
  for (size_t i = 0; i < units.size() && out.size() < max_pictures; ++i) {
    AvcPicture pic{};
    if (avcdec_decode(ctx, stream.data() + units[i].offset, uint32_t(units[i].size), int32_t(i), 0, &pic, 1) ==
        AVCDEC_OK) {
      out.push_back(picture_md5(pic));
    }
  }
  return out;
}

std::vector<std::string> decode_md5s(const std::filesystem::path& path, bool simd, size_t max_pictures) {
  const std::vector<uint8_t> stream = avctest::read_file(path);
  AvcContext* ctx = create_decoder(split_access_units(stream), simd);
  if (ctx == nullptr) return {};
  std::vector<std::string> out = decode_with(ctx, stream, max_pictures);
  avcdec_destroy(ctx);
  return out;
}

std::vector<std::string> framemd5_lines(std::istream& in) {
  std::vector<std::string> md5s;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::string md5 = line.substr(line.find_last_of(',') + 1);
    md5.erase(std::remove(md5.begin(), md5.end(), ' '), md5.end());
    md5s.push_back(md5);
  }
  return md5s;
}

void expect_same_pictures(std::vector<std::string> expected, const std::vector<std::string>& got, size_t limit) {
  ASSERT_FALSE(expected.empty());
  if (expected.size() > limit) expected.resize(limit);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "picture " << i;
}

// Conformance streams with P pictures; the first `limit` pictures are compared.
struct ConformanceCase {
  const char* path;
  size_t limit;
};
const ConformanceCase kConformance[] = {
    {"jvt-avc-v1/NRF_MW_E.264", 100},           // CAVLC P, three references
    {"jvt-avc-v1/MR1_BT_A.h264", 62},           // several references, slices
    {"jvt-avc-v1/CVFC1_Sony_C.jsv", 20},        // cropping, slices, five references
    {"jvt-avc-v1/SVA_CL1_E.264", 50},           // slices
    {"frext-ip/FRExt1_Panasonic_ip.264", 4},    // 8x8 transform in P pictures
    {"frext-ip/freh6_ip.264", 34},              // CAVLC field pictures
    {"frext-ip/HPCVFL_BRCM_A_ip.264", 40},      // CAVLC field pictures
    {"frext-ip/HPCAFL_BRCM_C_ip.264", 40},      // CABAC field pictures
    {"frext-ip/HCAFR1_HHI_ip.264", 4},          // CABAC, five references
    {"frext-ip/Freh12_B_ip.264", 34},           // CABAC P
};

class ConformanceP : public ::testing::TestWithParam<std::tuple<ConformanceCase, bool>> {};

TEST_P(ConformanceP, MatchesReferenceMd5s) {
  const ConformanceCase& c = std::get<0>(GetParam());
  const auto stream = avctest::conformance_dir() / c.path;
  if (!std::filesystem::is_directory(avctest::conformance_dir()))
    GTEST_SKIP() << "conformance streams not present (set AVC_CONFORMANCE_DIR)";
  ASSERT_TRUE(std::filesystem::exists(stream)) << "conformance stream " << stream << " is missing";
  const auto name = std::filesystem::path(c.path).filename().string();
  std::ifstream ref(stream.parent_path() / "ffmpeg-framemd5" / (name + ".framemd5"));
  const std::vector<std::string> expected = framemd5_lines(ref);
  expect_same_pictures(expected, decode_md5s(stream, std::get<1>(GetParam()), c.limit), c.limit);
}

INSTANTIATE_TEST_SUITE_P(Streams, ConformanceP, ::testing::Combine(::testing::ValuesIn(kConformance), ::testing::Bool()),
                         [](const auto& info) {
                           std::string name = std::filesystem::path(std::get<0>(info.param).path).stem().string();
                           for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name + (std::get<1>(info.param) ? "_simd" : "_plain");
                         });

struct X264Case {
  const char* name;
  int width;
  int height;
  int frames;
  const char* options;
};

// Every case: no B frames, no weighted prediction, all P partitions, a wide
// motion search so that vectors reach past the picture edges.
const X264Case kX264Cases[] = {
    {"baseline", 176, 144, 8, "--profile baseline --ref 4"},
    {"high_cavlc_8x8dct", 200, 120, 8, "--profile high --no-cabac --8x8dct --ref 4"},
    {"cavlc_slices_16_refs", 208, 160, 20, "--profile high --no-cabac --8x8dct --ref 16 --slices 4"},
    {"cabac", 200, 120, 8, "--profile high --8x8dct --ref 3"},
    {"cabac_no_deblock", 176, 144, 6, "--profile main --ref 2 --no-deblock"},
    {"cavlc_704x576_slices", 704, 576, 5, "--profile high --no-cabac --8x8dct --ref 4 --slices 3"},
    {"cavlc_1920x1080", 1920, 1080, 3, "--profile high --no-cabac --8x8dct --ref 16"},
};

void PrintTo(const X264Case& c, std::ostream* os) { *os << c.name; }

// A clip whose content scrolls, so that areas enter across the edges.
std::filesystem::path make_scrolling_clip(const TempDir& dir, int width, int height, int frames) {
  const auto path = dir.path() / "clip.yuv";
  std::ostringstream cmd;
  cmd << "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" << width << "x" << height
      << ":rate=25,scroll=h=0.03:v=-0.02 -frames:v " << frames << " -pix_fmt yuv420p -f rawvideo "
      << avctest::quoted(path);
  avctest::run_command(cmd.str());
  return path;
}

class X264P : public ::testing::TestWithParam<X264Case> {};

TEST_P(X264P, MatchesFfmpegWithBothKernelSets) {
  AVCTEST_REQUIRE_TOOL("x264");
  AVCTEST_REQUIRE_TOOL("ffmpeg");
  const X264Case& c = GetParam();
  TempDir dir;
  const auto clip = make_scrolling_clip(dir, c.width, c.height, c.frames);
  const std::string options = std::string(c.options) +
                              " --bframes 0 --weightp 0 --partitions all --me umh --merange 48 --subme 7"
                              " --keyint 250 --threads 1";
  const auto stream = avctest::encode_x264(dir, clip, c.width, c.height, c.name, options);
  ASSERT_FALSE(stream.empty()) << "x264 failed for " << options;
  const auto result = avctest::run_command("ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i " +
                                           avctest::quoted(stream) + " -f framemd5 -pix_fmt yuv420p -");
  std::istringstream in(result.output);
  const std::vector<std::string> expected = framemd5_lines(in);
  ASSERT_EQ(expected.size(), size_t(c.frames));
  {
    SCOPED_TRACE("plain kernels");
    expect_same_pictures(expected, decode_md5s(stream, false, SIZE_MAX), SIZE_MAX);
  }
  {
    SCOPED_TRACE("SIMD kernels");
    expect_same_pictures(expected, decode_md5s(stream, true, SIZE_MAX), SIZE_MAX);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, X264P, ::testing::ValuesIn(kX264Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Corrupted copies of P streams (bytes overwritten at seeded random places
// after the first picture) decode without a crash or a read outside the
// buffers, whatever vectors and reference indices the damage produces.
TEST(CorruptedPStreams, NeverCrash) {
  for (const char* path : {"jvt-avc-v1/MR1_BT_A.h264", "frext-ip/freh6_ip.264", "frext-ip/HCAFR1_HHI_ip.264"}) {
    const auto file = avctest::conformance_dir() / path;
    if (!std::filesystem::is_directory(avctest::conformance_dir()))
      GTEST_SKIP() << "conformance streams not present (set AVC_CONFORMANCE_DIR)";
    ASSERT_TRUE(std::filesystem::exists(file)) << "conformance stream " << file << " is missing";
    const std::vector<uint8_t> clean = avctest::read_file(file);
    const std::vector<AccessUnit> units = split_access_units(clean);
    ASSERT_GT(units.size(), 2u);
    const size_t start = units[1].offset;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE(std::string(path) + " seed " + std::to_string(seed));
      std::vector<uint8_t> corrupt = clean;
      uint32_t state = seed * 2654435761u;
      auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
      };
      for (int i = 0; i < 30; ++i) corrupt[start + next() % (corrupt.size() - start)] = uint8_t(next());
      AvcContext* ctx = create_decoder(units, seed % 2 == 0);
      ASSERT_NE(ctx, nullptr);
      decode_with(ctx, corrupt, SIZE_MAX);
      avcdec_destroy(ctx);
    }
  }
}

}  // namespace

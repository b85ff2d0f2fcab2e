// The engine's colour conversion gives what XviD's own conversion gives, in every
// surface format the engine can choose, with progressive chroma as the engine converts.
#include <gtest/gtest.h>
#include <xvid.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "videoctrl/display/display_engine.h"

namespace {

// A 4:2:0 picture held as three separate planes with no padding. Each chroma plane has a quarter
// of the luma samples.
struct Planar {
  int width, height;
  std::vector<uint8_t> y, u, v;
};

// The seeded Mersenne Twister makes every run produce the same bytes. width * height / 4 assumes
// both dimensions are even.
Planar RandomPicture(int width, int height, uint32_t seed) {
  std::mt19937 random(seed);
  Planar p{width, height, std::vector<uint8_t>(width * height), std::vector<uint8_t>(width * height / 4),
           std::vector<uint8_t>(width * height / 4)};
  for (auto* plane : {&p.y, &p.u, &p.v})
    for (uint8_t& b : *plane) b = static_cast<uint8_t>(random());
  return p;
}

std::vector<uint8_t> XvidReference(Planar& p, int csp, int bpp) {
  std::vector<uint8_t> out(static_cast<size_t>(p.width) * p.height * bpp);
  // XviD's library converts one contiguous YV12 picture: Y, then V, then U.
  std::vector<uint8_t> yv12(p.y);
  yv12.insert(yv12.end(), p.v.begin(), p.v.end());
  yv12.insert(yv12.end(), p.u.begin(), p.u.end());
  // Only plane and stride 0 are set. Value-initialisation leaves every other field zero.
  xvid_gbl_convert_t convert{};
  convert.version = XVID_VERSION;
  convert.input.csp = XVID_CSP_YV12;
  convert.input.plane[0] = yv12.data();
  convert.input.stride[0] = p.width;
  convert.output.csp = csp;
  convert.output.plane[0] = out.data();
  convert.output.stride[0] = p.width * bpp;
  convert.width = p.width;
  convert.height = p.height;
  // Zero selects progressive conversion, the mode the engine's output is compared against.
  convert.interlacing = 0;
  // On failure the test is marked failed, but the untouched zero-filled buffer is still returned,
  // so the comparison fails as well.
  EXPECT_GE(xvid_global(nullptr, XVID_GBL_CONVERT, &convert, nullptr), 0);
  return out;
}

TEST(Convert, EqualsXvidConversionForEverySurfaceFormat) {
  // The engine is built with two null arguments, and only its conversion is exercised.
  CDisplayEngine engine(nullptr, nullptr);
  const struct {
    int csp, bpp;
  } formats[] = {{XVID_CSP_YUY2, 2}, {XVID_CSP_BGRA, 4}, {XVID_CSP_RGB565, 2}, {XVID_CSP_BGR, 3}};
  // The sizes run from a small picture up to 1920 × 1088, the largest that PictureBytes accepts at
  // four bytes per pixel.
  const int sizes[][2] = {{64, 32}, {720, 480}, {1920, 1088}};
  for (const auto& size : sizes) {
    // The seed differs per size, for example 7 * 64 + 32 = 480, so each size gets its own picture.
    Planar picture = RandomPicture(size[0], size[1], 7u * size[0] + size[1]);
    for (const auto& f : formats) {
      SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " csp " << f.csp);
      // Here each chroma row is exactly half the luma width, so the planes are compact.
      const PlanarSource planes{picture.y.data(), picture.u.data(), picture.v.data(), picture.width,
                                picture.width / 2};
      // The output is pre-filled with 0xCD so that any byte the conversion fails to write shows up
      // as a mismatch.
      std::vector<uint8_t> out(static_cast<size_t>(picture.width) * picture.height * f.bpp, 0xCD);
      EXPECT_EQ(engine.ConvertPicture(2, picture.width, picture.height, planes, out.data(), picture.width * f.bpp,
                                      f.csp),
                0);
      EXPECT_EQ(out, XvidReference(picture, f.csp, f.bpp));
    }
  }
}

// The decoder hands over planes with rows wider than the picture.
TEST(Convert, PaddedDecoderPlanesConvertLikeCompactOnes) {
  CDisplayEngine engine(nullptr, nullptr);
  // Rows are wider than the picture (416 against 352 for luma, 208 against 176 for chroma). The
  // padding holds 0xEE, so reading it instead of honouring the stride would change the output.
  const int width = 352, height = 288, lumaStride = 416, chromaStride = 208;
  Planar picture = RandomPicture(width, height, 288);
  std::vector<uint8_t> y(static_cast<size_t>(lumaStride) * height, 0xEE), u(chromaStride * height / 2, 0xEE), v(u);
  // Each row is copied to the start of its padded row, leaving the 0xEE padding after it.
  for (int r = 0; r < height; ++r) std::copy_n(&picture.y[r * width], width, &y[r * lumaStride]);
  for (int r = 0; r < height / 2; ++r) {
    std::copy_n(&picture.u[r * width / 2], width / 2, &u[r * chromaStride]);
    std::copy_n(&picture.v[r * width / 2], width / 2, &v[r * chromaStride]);
  }
  for (const auto& [csp, bpp] : {std::pair{XVID_CSP_YUY2, 2}, std::pair{XVID_CSP_BGRA, 4}}) {
    const PlanarSource planes{y.data(), u.data(), v.data(), lumaStride, chromaStride};
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * bpp, 0xCD);
    EXPECT_EQ(engine.ConvertPicture(1, width, height, planes, out.data(), width * bpp, csp), 0);
    EXPECT_EQ(out, XvidReference(picture, csp, bpp)) << "csp " << csp;
  }
}

TEST(Convert, OversizedPicturesAreLeftAlone) {
  CDisplayEngine engine(nullptr, nullptr);
  std::vector<uint8_t> out(16, 0xCD);
  std::vector<uint8_t> plane(1936 * 1088, 0x10);
  const PlanarSource planes{plane.data(), plane.data(), plane.data(), 1936, 968};
  // A 1936-wide picture and a first argument of 9 both return 0 without writing, so all 16 output
  // bytes keep 0xCD.
  EXPECT_EQ(engine.ConvertPicture(0, 1936, 1088, planes, out.data(), 8, XVID_CSP_BGRA), 0);
  EXPECT_EQ(engine.ConvertPicture(9, 64, 32, planes, out.data(), 8, XVID_CSP_BGRA), 0);
  EXPECT_EQ(out, std::vector<uint8_t>(16, 0xCD));
  // Both examples come out 128 wider than the width passed in.
  EXPECT_EQ(CDisplayEngine::EdgedWidth(720), 848);
  EXPECT_EQ(CDisplayEngine::EdgedWidth(1920), 2048);
}

}  // namespace

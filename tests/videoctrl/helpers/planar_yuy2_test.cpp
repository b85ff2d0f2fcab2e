// Planar 4:2:0 to YUY2: the plain form packs each luma with its pair's chroma of row r / 2,
// and the SSE2 form writes the same bytes for random pictures of every width up to a few
// steps, odd heights and strides wider than the rows, touching nothing beyond each row.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "videoctrl/common/planar_yuy2.h"

namespace {

struct Picture {
  int width, height, luma_stride, chroma_stride;
  std::vector<uint8_t> y, u, v;
  Picture(int w, int h, int lumaPad, int chromaPad, std::mt19937& random)
      : width(w),
        height(h),
        luma_stride(w + lumaPad),
        chroma_stride(w / 2 + chromaPad),
        y(static_cast<size_t>(luma_stride) * h),
        u(static_cast<size_t>(chroma_stride) * ((h + 1) / 2)),
        v(u.size()) {
    for (auto* plane : {&y, &u, &v})
      for (uint8_t& b : *plane) b = static_cast<uint8_t>(random());
  }
  PlanarSource Source() const { return {y.data(), u.data(), v.data(), luma_stride, chroma_stride}; }
};

TEST(PlanarYuy2, PlainPacksEachLumaWithItsPairsChroma) {
  std::mt19937 random(3);
  const Picture p(6, 5, 3, 1, random);
  const int out_stride = 2 * p.width + 4;
  std::vector<uint8_t> out(static_cast<size_t>(out_stride) * p.height, 0xAB);
  PlanarToYuy2Plain(p.Source(), p.width, p.height, out.data(), out_stride);
  for (int r = 0; r < p.height; ++r) {
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* pixel = &out[static_cast<size_t>(r) * out_stride + 2 * x];
      ASSERT_EQ(pixel[0], p.y[static_cast<size_t>(r) * p.luma_stride + x]) << r << "," << x;
      const std::vector<uint8_t>& chroma = x % 2 == 0 ? p.u : p.v;
      ASSERT_EQ(pixel[1], chroma[static_cast<size_t>(r / 2) * p.chroma_stride + x / 2]) << r << "," << x;
    }
    for (int pad = 2 * p.width; pad < out_stride; ++pad)
      ASSERT_EQ(out[static_cast<size_t>(r) * out_stride + pad], 0xAB);
  }
}

#if VIDRACK_HAVE_SSE2_YUY2
TEST(PlanarYuy2, Sse2GivesThePlainBytesForRandomPictures) {
  if (!__builtin_cpu_supports("sse2")) GTEST_SKIP() << "no SSE2";
  std::mt19937 random(1088);
  for (int width = 2; width <= 100; width += 2) {
    const int height = 1 + static_cast<int>(random() % 6);
    const Picture p(width, height, static_cast<int>(random() % 5), static_cast<int>(random() % 3), random);
    const int out_stride = 2 * width + static_cast<int>(random() % 7);
    std::vector<uint8_t> plain(static_cast<size_t>(out_stride) * height, 0x5A), simd = plain;
    PlanarToYuy2Plain(p.Source(), width, height, plain.data(), out_stride);
    PlanarToYuy2Sse2(p.Source(), width, height, simd.data(), out_stride);
    ASSERT_EQ(simd, plain) << width << "x" << height;
  }
  // A full HD picture with the decoder's padded strides.
  const Picture hd(1920, 1080, 64, 32, random);
  std::vector<uint8_t> plain(1920 * 2 * 1080), simd(plain.size());
  PlanarToYuy2Plain(hd.Source(), 1920, 1080, plain.data(), 3840);
  PlanarToYuy2Sse2(hd.Source(), 1920, 1080, simd.data(), 3840);
  EXPECT_EQ(simd, plain);
}
#endif

}  // namespace

// The stretch's row kernels and the row-by-row stretch: the SSE2 and plain YUY2
// conversions agree with the single-pixel conversion on every Y and V (and most U), and the stretch
// gives, for every pair of formats and every kind of scaling, exactly what a pixel-by-pixel
// stretch through ReadPixel and WritePixel gives, with either kernel set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "platform/gfx/pixel_format.h"
#include "platform/gfx/pixel_view.h"
#include "platform/gfx/stretch_rows.h"

namespace {

using gfx::PixelView;

// Every (Y, V) for one U: a row of 65536 pixels.
struct YuvRow {
  std::vector<uint8_t> y, u, v;
  explicit YuvRow(int u_value) : y(65536), u(65536, static_cast<uint8_t>(u_value)), v(65536) {
    for (int i = 0; i < 65536; ++i) {
      y[i] = static_cast<uint8_t>(i & 255);
      v[i] = static_cast<uint8_t>(i >> 8);
    }
  }
};

// Every Y and V with U at the ends, around the middle and at every third value between.
std::vector<int> ChromaValues() {
  std::vector<int> values{0, 1, 127, 128, 129, 254, 255};
  for (int u = 2; u < 254; u += 3) values.push_back(u);
  return values;
}

TEST(StretchRows, PlainYuvRowMatchesThePixelConversion) {
  std::vector<uint32_t> out(65536);
  for (const int u : {0, 16, 128, 240, 255}) {
    const YuvRow row(u);
    gfx::YuvToXrgbRowPlain(row.y.data(), row.u.data(), row.v.data(), 65536, out.data());
    for (int i = 0; i < 65536; ++i)
      ASSERT_EQ(out[i], gfx::YuvToXrgb(row.y[i], u, row.v[i])) << "y " << int(row.y[i]) << " u " << u << " v "
                                                               << int(row.v[i]);
  }
}

#if GFX_HAVE_SSE2_ROWS
TEST(StretchRows, Sse2YuvRowMatchesPlainOnEveryLumaAndChroma) {
  if (!__builtin_cpu_supports("sse2")) GTEST_SKIP() << "no SSE2";
  std::vector<uint32_t> plain(65536), simd(65536);
  for (const int u : ChromaValues()) {
    const YuvRow row(u);
    gfx::YuvToXrgbRowPlain(row.y.data(), row.u.data(), row.v.data(), 65536, plain.data());
    gfx::YuvToXrgbRowSse2(row.y.data(), row.u.data(), row.v.data(), 65536, simd.data());
    ASSERT_EQ(simd, plain) << "u " << u;
  }
}

TEST(StretchRows, Sse2YuvRowWritesExactlyNPixelsForEveryTailLength) {
  if (!__builtin_cpu_supports("sse2")) GTEST_SKIP() << "no SSE2";
  const YuvRow row(77);
  for (int n = 0; n <= 40; ++n) {
    std::vector<uint32_t> plain(48, 0x12345678u), simd(48, 0x12345678u);
    // Unaligned starts: the kernel loads and stores without alignment.
    gfx::YuvToXrgbRowPlain(row.y.data() + 3, row.u.data() + 3, row.v.data() + 3, n, plain.data() + 1);
    gfx::YuvToXrgbRowSse2(row.y.data() + 3, row.u.data() + 3, row.v.data() + 3, n, simd.data() + 1);
    ASSERT_EQ(simd, plain) << "n " << n;
  }
}

// Random YUY2 rows sampled at random columns (in order or not, repeated or not), every
// length up to a few SSE2 steps: the SSE2 form gives the plain form's pixels, and both
// give the single-pixel conversion of the sampled luma with its pair's chroma.
TEST(StretchRows, SampledYuy2RowsAgreeBetweenSse2PlainAndThePixelConversion) {
  if (!__builtin_cpu_supports("sse2")) GTEST_SKIP() << "no SSE2";
  std::mt19937 random(1920);
  for (int trial = 0; trial < 200; ++trial) {
    const int width = 2 + 2 * static_cast<int>(random() % 200);
    std::vector<uint8_t> row(2 * static_cast<size_t>(width));
    for (uint8_t& b : row) b = static_cast<uint8_t>(random());
    const int n = static_cast<int>(random() % 70);
    std::vector<int> xs(n);
    for (int& x : xs) x = static_cast<int>(random() % width);
    if (trial % 2 == 0) std::sort(xs.begin(), xs.end());
    std::vector<uint32_t> plain(n + 1, 0x12345678u), simd(n + 1, 0x12345678u);
    gfx::Yuy2ToXrgbRowPlain(row.data(), xs.data(), n, plain.data());
    gfx::Yuy2ToXrgbRowSse2(row.data(), xs.data(), n, simd.data());
    ASSERT_EQ(simd, plain) << "trial " << trial << ", n " << n;
    for (int i = 0; i < n; ++i) {
      const uint8_t* pair = &row[4 * (xs[i] / 2)];
      ASSERT_EQ(plain[i], gfx::YuvToXrgb(pair[(xs[i] % 2) * 2], pair[1], pair[3])) << "trial " << trial << ", i " << i;
    }
    ASSERT_EQ(plain[n], 0x12345678u);
  }
}
#endif

// One pixel of a YUY2 row: its own luma and its pair's chroma.
struct Yuy2Pixel {
  uint8_t y, u, v;
};

Yuy2Pixel ReadYuy2Pixel(const uint8_t* row, int x) {
  const uint8_t* pair = row + 4 * (x / 2);
  return {pair[x % 2 == 0 ? 0 : 2], pair[1], pair[3]};
}

// Writes a whole pixel: its luma, and the chroma its pair shares with the other pixel.
void WriteYuy2Pixel(uint8_t* row, int x, const Yuy2Pixel& pixel) {
  uint8_t* pair = row + 4 * (x / 2);
  pair[x % 2 == 0 ? 0 : 2] = pixel.y;
  pair[1] = pixel.u;
  pair[3] = pixel.v;
}

// A pixel-by-pixel point-sampled stretch, through the single-pixel conversions. Each
// destination pixel is worked out on its own from the source pixel it samples; a YUY2
// destination pixel takes its chroma from the pixel its pair's chroma belongs to, the
// pair's first pixel inside the destination rectangle.
void StretchByPixel(const PixelView& src, const RECT& s, const PixelView& dst, const RECT& d) {
  const int dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
  const auto sample = [](int i, int len, int dlen) { return static_cast<int>(((2 * int64_t(i) + 1) * len) / (2 * int64_t(dlen))); };
  for (int j = 0; j < dh; ++j) {
    const uint8_t* srow = src.Row(s.top + sample(j, sh, dh));
    uint8_t* drow = dst.Row(d.top + j);
    for (int i = 0; i < dw; ++i) {
      const int sx = s.left + sample(i, sw, dw), dx = d.left + i;
      if (dst.format == D3DFMT_YUY2) {
        const int chroma_owner = std::max(dx - dx % 2, static_cast<int>(d.left));
        const int chroma_sx = s.left + sample(chroma_owner - d.left, sw, dw);
        const Yuy2Pixel chroma = ReadYuy2Pixel(srow, chroma_sx);
        WriteYuy2Pixel(drow, dx, Yuy2Pixel{ReadYuy2Pixel(srow, sx).y, chroma.u, chroma.v});
      } else if (src.format == dst.format) {
        const int bpp = gfx::BytesPerPixel(src.format);
        std::memcpy(drow + bpp * dx, srow + bpp * sx, static_cast<size_t>(bpp));
      } else {
        uint32_t argb = gfx::ReadPixel(srow, sx, src.format);
        if (dst.format == D3DFMT_X8R8G8B8 && src.format != D3DFMT_X8R8G8B8) argb |= 0xFF000000u;
        gfx::WritePixel(drow, dx, dst.format, argb);
      }
    }
  }
}

// Pixels of random bytes, rows padded to 16 bytes as surfaces are.
struct Image {
  std::vector<uint8_t> bytes;
  PixelView view;
  Image(int width, int height, D3DFORMAT format, std::mt19937& random) {
    const int pitch = (width * gfx::BytesPerPixel(format) + 15) & ~15;
    bytes.resize(static_cast<size_t>(pitch) * height);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    view = PixelView{bytes.data(), width, height, pitch, format};
  }
};

struct StretchCase {
  const char* name;
  RECT source;  // in a 64 x 40 source
  RECT dest;    // in a 70 x 50 destination
};

const StretchCase kCases[] = {
    {"unscaled", {0, 0, 64, 40}, {0, 0, 64, 40}},
    {"unscaled at odd offsets", {3, 5, 40, 30}, {7, 9, 44, 34}},
    {"halved", {0, 0, 64, 40}, {2, 2, 34, 22}},
    {"shrunk by an uneven ratio", {1, 1, 63, 39}, {5, 3, 30, 20}},
    {"enlarged", {10, 10, 30, 22}, {1, 1, 69, 49}},
    {"enlarged from one pixel", {13, 7, 14, 8}, {0, 0, 9, 5}},
    {"one row widened", {0, 20, 64, 21}, {3, 0, 70, 50}},
    {"one column narrowed", {31, 0, 32, 40}, {4, 4, 5, 45}},
};

const D3DFORMAT kFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_R8G8B8, D3DFMT_YUY2};

class StretchPointTest : public ::testing::TestWithParam<gfx::RowKernels> {
 protected:
  void SetUp() override { gfx::SelectRowKernels(GetParam()); }
  void TearDown() override { gfx::SelectRowKernels(gfx::RowKernels::Sse2); }
};

TEST_P(StretchPointTest, EveryFormatPairAndScalingGivesThePixelByPixelResult) {
  std::mt19937 random(20);
  for (const D3DFORMAT from : kFormats) {
    for (const D3DFORMAT to : kFormats) {
      if (to == D3DFMT_YUY2 && from != D3DFMT_YUY2) continue;
      for (const StretchCase& c : kCases) {
        const Image src(64, 40, from, random);
        Image got(70, 50, to, random);
        Image want = got;
        want.view.bits = want.bytes.data();
        ASSERT_TRUE(gfx::StretchPoint(src.view, c.source, got.view, c.dest));
        StretchByPixel(src.view, c.source, want.view, c.dest);
        ASSERT_EQ(got.bytes, want.bytes) << gfx::FormatName(from) << " to " << gfx::FormatName(to) << ", " << c.name;
      }
    }
  }
}

TEST_P(StretchPointTest, FullHdYuy2TileMatchesThePixelByPixelResult) {
  // The display's common case: a 1920 x 1080 picture into a quarter of a 1920 x 1080 screen.
  std::mt19937 random(1080);
  const Image src(1920, 1080, D3DFMT_YUY2, random);
  Image got(1920, 1080, D3DFMT_X8R8G8B8, random);
  Image want = got;
  want.view.bits = want.bytes.data();
  const RECT source{0, 0, 1920, 1080}, dest{962, 542, 1918, 1078};
  ASSERT_TRUE(gfx::StretchPoint(src.view, source, got.view, dest));
  StretchByPixel(src.view, source, want.view, dest);
  EXPECT_EQ(got.bytes, want.bytes);
}

TEST_P(StretchPointTest, YuyvDestinationRefusesOtherSources) {
  std::mt19937 random(2);
  const Image src(8, 8, D3DFMT_X8R8G8B8, random);
  Image dst(8, 8, D3DFMT_YUY2, random);
  const std::vector<uint8_t> before = dst.bytes;
  EXPECT_FALSE(gfx::StretchPoint(src.view, RECT{0, 0, 8, 8}, dst.view, RECT{0, 0, 8, 8}));
  EXPECT_EQ(dst.bytes, before);
}

INSTANTIATE_TEST_SUITE_P(Kernels, StretchPointTest, ::testing::Values(gfx::RowKernels::Plain, gfx::RowKernels::Sse2),
                         [](const auto& info) { return info.param == gfx::RowKernels::Plain ? "Plain" : "Sse2"; });

TEST(StretchRows, SelectingSse2TakesItOnlyWhereTheProcessorHasIt) {
  gfx::SelectRowKernels(gfx::RowKernels::Plain);
  EXPECT_EQ(gfx::ActiveRowKernels(), gfx::RowKernels::Plain);
  EXPECT_EQ(gfx::ActiveYuvToXrgbRow(), &gfx::YuvToXrgbRowPlain);
  gfx::SelectRowKernels(gfx::RowKernels::Sse2);
#if GFX_HAVE_SSE2_ROWS
  const bool sse2 = __builtin_cpu_supports("sse2");
#else
  const bool sse2 = false;
#endif
  EXPECT_EQ(gfx::ActiveRowKernels(), sse2 ? gfx::RowKernels::Sse2 : gfx::RowKernels::Plain);
}

}  // namespace

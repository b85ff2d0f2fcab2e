// Copying a stored picture into a locked surface with flip and mirror.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "videoctrl/display/picture_copy.h"

namespace {

using display::Orientation;

// A 4 x 2 picture whose pixels are the letters ABCD / EFGH repeated bpp times.
std::vector<uint8_t> Letters(int bpp) {
  // Every byte of a pixel holds its letter, so at bpp 3 the picture is 24 bytes:
  // AAABBBCCCDDDEEEFFFGGGHHH.
  std::vector<uint8_t> bytes;
  for (char c : std::string("ABCDEFGH")) bytes.insert(bytes.end(), static_cast<size_t>(bpp), static_cast<uint8_t>(c));
  return bytes;
}

// Reads only the first byte of each pixel, at y * pitch + x * bpp, and closes each row with '/',
// so an unchanged 4 x 2 copy reads "ABCD/EFGH/".
std::string Rows(const std::vector<uint8_t>& surface, int pitch, int bpp, int width, int height) {
  std::string out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) out.push_back(static_cast<char>(surface[y * pitch + x * bpp]));
    out.push_back('/');
  }
  return out;
}

TEST(PictureCopy, OrientationOfTheFlags) {
  EXPECT_EQ(display::OrientationOf(1, 0), Orientation::kFlip);
  EXPECT_EQ(display::OrientationOf(0, 1), Orientation::kMirror);
  // As the expectations show, 1 alone in either place selects that flag and 2 alone selects
  // neither, yet the pair (2, 5) selects both.
  EXPECT_EQ(display::OrientationOf(2, 5), Orientation::kFlipMirror);
  EXPECT_EQ(display::OrientationOf(2, 0), Orientation::kAsIs);
  EXPECT_EQ(display::OrientationOf(0, 2), Orientation::kAsIs);
  EXPECT_EQ(display::OrientationOf(0, 0), Orientation::kAsIs);
}

TEST(PictureCopy, FlipAndMirrorWholePixelsWithinThePitch) {
  const struct {
    Orientation orientation;
    const char* rows;
  } cases[] = {
      {Orientation::kAsIs, "ABCD/EFGH/"},
      {Orientation::kMirror, "DCBA/HGFE/"},
      {Orientation::kFlip, "EFGH/ABCD/"},
      {Orientation::kFlipMirror, "HGFE/DCBA/"},
  };
  for (int bpp : {2, 3, 4}) {
    std::vector<uint8_t> pixels = Letters(bpp);
    display::FrameStore picture{0, 0, 4, 2, bpp, pixels.data()};
    for (const auto& c : cases) {
      // Five spare bytes end each row (bpp 3 gives pitch 17 for a 12-byte row) and must stay '.'.
      const int pitch = 4 * bpp + 5;
      std::vector<uint8_t> surface(static_cast<size_t>(pitch) * 3, '.');
      // The surface is 8 wide and 3 high, larger than the picture, so the copied size is the
      // picture's own 4 x 2.
      const display::LockedRows rows{surface.data(), pitch, 8, 3, bpp, false};
      const SIZE copied = display::CopyToSurface(picture, rows, c.orientation);
      EXPECT_EQ(copied.cx, 4);
      EXPECT_EQ(copied.cy, 2);
      EXPECT_EQ(Rows(surface, pitch, bpp, 4, 2), c.rows) << "bpp " << bpp;
      // Also covers row 2, which the picture never reaches.
      for (int y = 0; y < 3; ++y)
        for (int x = 4 * bpp; x < pitch; ++x) ASSERT_EQ(surface[y * pitch + x], '.') << "beyond the row";
    }
  }
}

TEST(PictureCopy, MirroredYuy2KeepsChromaInPlaceAndSwapsTheLumas) {
  // Two pixel pairs: Y0 U Y1 V = 10 U1 11 V1 | 20 U2 21 V2.
  std::vector<uint8_t> pixels = {10, 101, 11, 201, 20, 102, 21, 202};
  // One row of two YUY2 pairs, 4 pixels of 2 bytes each.
  display::FrameStore picture{0, 0, 4, 1, 2, pixels.data()};
  std::vector<uint8_t> surface(16, 0);
  // The true flag is the only difference from the other surfaces here. The mirror then moves whole
  // pairs, swaps the two lumas inside each pair and leaves U and V at bytes 1 and 3: 20 102 21 202
  // becomes 21 102 20 202.
  const display::LockedRows rows{surface.data(), 16, 8, 1, 2, true};
  display::CopyToSurface(picture, rows, Orientation::kMirror);
  EXPECT_EQ(std::vector<uint8_t>(surface.begin(), surface.begin() + 8),
            (std::vector<uint8_t>{21, 102, 20, 202, 11, 101, 10, 201}));
}

TEST(PictureCopy, MismatchedBytesPerPixelAndOversizedPicturesAreBounded) {
  std::vector<uint8_t> pixels = Letters(4);
  display::FrameStore picture{0, 0, 4, 2, 4, pixels.data()};
  std::vector<uint8_t> surface(64, '.');
  // The picture has 4 bytes per pixel and this surface 2, so nothing is copied: cx is 0 and all 64
  // bytes stay '.'.
  const display::LockedRows twoBytes{surface.data(), 16, 8, 4, 2, false};
  const SIZE skipped = display::CopyToSurface(picture, twoBytes, Orientation::kAsIs);
  EXPECT_EQ(skipped.cx, 0);
  EXPECT_EQ(std::count(surface.begin(), surface.end(), '.'), 64);

  // A surface smaller than the picture takes only what fits.
  std::vector<uint8_t> small(2 * 4 * 1, '.');
  // A 2 x 1 surface at 4 bytes per pixel. Flipped and mirrored, its one row is the picture's
  // bottom row reversed, so H lands at byte 0 and G at byte 4.
  const display::LockedRows tiny{small.data(), 8, 2, 1, 4, false};
  const SIZE clipped = display::CopyToSurface(picture, tiny, Orientation::kFlipMirror);
  EXPECT_EQ(clipped.cx, 2);
  EXPECT_EQ(clipped.cy, 1);
  EXPECT_EQ(small[0], 'H');
  EXPECT_EQ(small[4], 'G');
}

}  // namespace

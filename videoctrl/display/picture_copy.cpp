/*
 * Copies a stored picture into a locked surface row by row, choosing each source row (from the
 * bottom when flipped) and whether to reverse it. Plain rows go by one memcpy, mirrored rows pixel
 * by pixel, and mirrored YUY2 rows by pixel pairs.
 */
#include "videoctrl/display/picture_copy.h"

#include <algorithm>
#include <cstring>

namespace display {
namespace {

// Reads from the right end of the full source row, so a cropped copy shows the picture's right
// part. With sourceWidth 1920 and width 1280, destination 0 takes source 1919 and destination 1279
// takes source 640.
void MirrorRow(const uint8_t* source, int sourceWidth, uint8_t* dest, int width, int bpp) {
  for (int x = 0; x < width; ++x)
    std::memcpy(dest + x * bpp, source + (sourceWidth - 1 - x) * bpp, static_cast<size_t>(bpp));
}

// YUY2: destination pair m takes source pair (pairs - 1 - m) with its lumas swapped.
void MirrorYuy2Row(const uint8_t* source, int sourceWidth, uint8_t* dest, int width) {
  const int sourcePairs = sourceWidth / 2;
  const int pairs = width / 2;
  for (int m = 0; m < pairs; ++m) {
    // Pairs are counted from the end of the full source row, matching MirrorRow's crop.
    const uint8_t* s = source + (sourcePairs - 1 - m) * 4;
    uint8_t* d = dest + m * 4;
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
    d[3] = s[3];
  }
}

}  // namespace

Orientation OrientationOf(int flip, int mirror) {
  if (flip != 0 && mirror != 0) return Orientation::kFlipMirror;
  // Only the exact value 1 selects a single turn: flip 2 with mirror 0 gives kAsIs.
  if (flip == 1 && mirror == 0) return Orientation::kFlip;
  if (flip == 0 && mirror == 1) return Orientation::kMirror;
  return Orientation::kAsIs;
}

SIZE CopyToSurface(const FrameStore& picture, const LockedRows& dest, Orientation orientation) {
  if (picture.Empty() || dest.bits == nullptr || picture.bytes_per_pixel != dest.bytes_per_pixel) return {0, 0};
  const int bpp = picture.bytes_per_pixel;
  int width = std::min(picture.width, dest.width);
  const int height = std::min(picture.height, dest.height);
  if (dest.yuy2) width &= ~1;
  // A surface pitch shorter than the copied row bytes refuses the copy rather than spilling into
  // the next row.
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * bpp > dest.pitch) return {0, 0};

  const bool flip = orientation == Orientation::kFlip || orientation == Orientation::kFlipMirror;
  const bool mirror = orientation == Orientation::kMirror || orientation == Orientation::kFlipMirror;
  const size_t sourcePitch = static_cast<size_t>(picture.width) * bpp;
  for (int y = 0; y < height; ++y) {
    // When flipped, rows come from the picture's bottom, so a height-cropped copy shows its lower
    // part.
    const int sourceRow = flip ? picture.height - 1 - y : y;
    const uint8_t* source = picture.pixels + sourcePitch * sourceRow;
    uint8_t* row = dest.bits + static_cast<ptrdiff_t>(dest.pitch) * y;
    if (!mirror)
      std::memcpy(row, source, static_cast<size_t>(width) * bpp);
    else if (dest.yuy2)
      MirrorYuy2Row(source, picture.width, row, width);
    else
      MirrorRow(source, picture.width, row, width, bpp);
  }
  return {width, height};
}

}  // namespace display

/*
 * Draws a 32x32 image of a blue disc struck through by a white diagonal cross, adds it as the
 * program's icon resource under kStartupIconId and loads it back by that id.
 */
#include "startup/startup_icon.h"

#include <cmath>

#include "platform/win/icon.h"

namespace {

constexpr int kSize = 32;
constexpr uint32_t kDisc = 0xFF1E64C8u;    // blue face
constexpr uint32_t kMark = 0xFFFFFFFFu;    // white cross over it
constexpr uint32_t kClear = 0x00000000u;

// A disc with a diagonal cross: the control struck out.
IconImage DrawIcon() {
  IconImage image;
  image.width = image.height = kSize;
  image.pixels.assign(kSize * kSize, kClear);
  const double centre = (kSize - 1) / 2.0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double dx = x - centre, dy = y - centre;
      // The centre is 15.5 and the radius 15.5, so the corners stay transparent: pixel (0,0) lies
      // about 21.9 from the centre.
      if (std::hypot(dx, dy) > kSize / 2.0 - 0.5) continue;
      // A pixel is on the cross within 2 of either diagonal, and only while |dx| is below 32/3,
      // about 10.67, so the arms stop short of the rim. For example (5,5) has dx = dy = -10.5 and
      // is white, while (4,4) has |dx| = 11.5 and stays blue.
      const bool onCross = std::abs(std::abs(dx) - std::abs(dy)) < 2.0 && std::abs(dx) < kSize / 3.0;
      image.pixels[static_cast<size_t>(y * kSize + x)] = onCross ? kMark : kDisc;
    }
  }
  return image;
}

}  // namespace

HICON LoadStartupIcon() {
  AddIconResource(nullptr, kStartupIconId, DrawIcon());
  return LoadIconW(nullptr, MAKEINTRESOURCEW(kStartupIconId));
}

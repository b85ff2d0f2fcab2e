// Copies a stored picture into the top-left corner of a locked surface, turned upside
// down and/or left to right as the tile asks.
#pragma once
#include <cstdint>

#include "platform/win/types.h"
#include "videoctrl/display/frame_store.h"

namespace display {

// Rows of a locked surface.
struct LockedRows {
  uint8_t* bits = nullptr;
  int pitch = 0;
  int width = 0;
  int height = 0;
  int bytes_per_pixel = 0;
  bool yuy2 = false;  // pixels come in 4-byte pairs Y0 U Y1 V
};

enum class Orientation { kAsIs, kFlip, kMirror, kFlipMirror };
// Flip and mirror act when exactly 1 on their own, and together when both are non-zero.
Orientation OrientationOf(int flip, int mirror);

// Copies as much of the picture as the surface holds and returns the size copied;
// {0, 0} when the picture's bytes per pixel are not the surface's (a picture converted
// for an earlier surface format) or either side is empty. A mirrored YUY2 row is
// reversed by pixel pairs with the two lumas exchanged, so U and V keep their places.
SIZE CopyToSurface(const FrameStore& picture, const LockedRows& dest, Orientation orientation);

}  // namespace display

/*
 * Each operation clips to the view first and then walks rows through PixelView::Row, so only
 * pixels inside width by height are touched.
 */
#include "platform/gfx/pixel_view.h"

#include <algorithm>
#include <cstring>

#include "platform/gfx/pixel_format.h"

namespace gfx {

RECT ClipToArea(const RECT& r, int width, int height) {
  RECT c{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, width),
         std::min<LONG>(r.bottom, height)};
  // Any empty result becomes the zero rectangle, so callers can test it with IsEmpty alone.
  if (IsEmpty(c)) c = RECT{0, 0, 0, 0};
  return c;
}

bool InsideArea(const RECT& r, int width, int height) {
  return !IsEmpty(r) && r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;
}

void FillRect(const PixelView& view, const RECT& r, uint32_t argb) {
  RECT c = ClipToArea(r, view.width, view.height);
  if (IsEmpty(c)) return;
  if (view.format == D3DFMT_YUY2) {
    // YUY2 is widened to whole pairs: columns 3 to 5 become 2 to 6 (right exclusive); on an odd
    // width such as 7 the right edge stops at 6, so the last column is never filled.
    c.left &= ~1;
    c.right = std::min<LONG>((c.right + 1) & ~1, view.width & ~1);
    const Yuv yuv = ArgbToYuv(argb);
    for (int y = c.top; y < c.bottom; ++y) {
      uint8_t* p = view.Row(y) + 2 * c.left;
      for (int x = c.left; x < c.right; x += 2, p += 4) {
        p[0] = yuv.y;
        p[1] = yuv.u;
        p[2] = yuv.y;
        p[3] = yuv.v;
      }
    }
    return;
  }
  const int bpp = BytesPerPixel(view.format);
  // Four bytes hold one pixel of any listed format; the pattern is converted once and then copied
  // into every pixel.
  uint8_t pattern[4];
  WritePixel(pattern, 0, view.format, argb);
  for (int y = c.top; y < c.bottom; ++y) {
    uint8_t* p = view.Row(y) + static_cast<ptrdiff_t>(bpp) * c.left;
    for (int x = c.left; x < c.right; ++x, p += bpp) std::memcpy(p, pattern, bpp);
  }
}

void BlendPixel(const PixelView& view, int x, int y, uint32_t rgb, int alpha) {
  // Alpha at 0 or below leaves the pixel unchanged; at 255 or above the pixel is overwritten.
  if (x < 0 || y < 0 || x >= view.width || y >= view.height || alpha <= 0) return;
  uint8_t* row = view.Row(y);
  if (alpha >= 255) {
    WritePixel(row, x, view.format, rgb | 0xFF000000u);
    return;
  }
  const uint32_t old = ReadPixel(row, x, view.format);
  uint32_t mixed = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const int o = (old >> shift) & 255, n = (rgb >> shift) & 255;
    // Mixed per channel with rounding: old 0, new 255 and alpha 128 give (255*128+127)/255 = 128;
    // the result is always opaque.
    mixed |= static_cast<uint32_t>(o + ((n - o) * alpha + 127) / 255) << shift;
  }
  WritePixel(row, x, view.format, mixed);
}

}  // namespace gfx

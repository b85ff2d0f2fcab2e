#include "platform/gfx/pixel_view.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gfx/pixel_format.h"

namespace gfx {

RECT ClipToArea(const RECT& r, int width, int height) {
  RECT c{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, width),
         std::min<LONG>(r.bottom, height)};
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
  uint8_t pattern[4];
  WritePixel(pattern, 0, view.format, argb);
  for (int y = c.top; y < c.bottom; ++y) {
    uint8_t* p = view.Row(y) + static_cast<ptrdiff_t>(bpp) * c.left;
    for (int x = c.left; x < c.right; ++x, p += bpp) std::memcpy(p, pattern, bpp);
  }
}

void BlendPixel(const PixelView& view, int x, int y, uint32_t rgb, int alpha) {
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
    mixed |= static_cast<uint32_t>(o + ((n - o) * alpha + 127) / 255) << shift;
  }
  WritePixel(row, x, view.format, mixed);
}

namespace {

// Source index under the centre of each destination index.
std::vector<int> SampleMap(int srcStart, int srcLen, int dstLen) {
  std::vector<int> map(static_cast<size_t>(dstLen));
  for (int i = 0; i < dstLen; ++i)
    map[i] = srcStart + static_cast<int>(((2 * int64_t(i) + 1) * srcLen) / (2 * int64_t(dstLen)));
  return map;
}

}  // namespace

bool StretchPoint(const PixelView& src, const RECT& s, const PixelView& dst, const RECT& d) {
  if (dst.format == D3DFMT_YUY2 && src.format != D3DFMT_YUY2) return false;
  if (!IsSupportedSurfaceFormat(src.format) || !IsSupportedSurfaceFormat(dst.format)) return false;
  const int dw = d.right - d.left, dh = d.bottom - d.top;
  const std::vector<int> xs = SampleMap(s.left, s.right - s.left, dw);
  const std::vector<int> ys = SampleMap(s.top, s.bottom - s.top, dh);
  const int sbpp = BytesPerPixel(src.format), dbpp = BytesPerPixel(dst.format);
  const bool sameFormat = src.format == dst.format;
  const bool unscaled = dw == s.right - s.left && dh == s.bottom - s.top;

  for (int j = 0; j < dh; ++j) {
    const uint8_t* srow = src.Row(ys[j]);
    uint8_t* drow = dst.Row(d.top + j);
    if (sameFormat && src.format != D3DFMT_YUY2) {
      if (unscaled) {
        std::memmove(drow + static_cast<ptrdiff_t>(dbpp) * d.left, srow + static_cast<ptrdiff_t>(sbpp) * s.left,
                     static_cast<size_t>(dw) * dbpp);
      } else {
        for (int i = 0; i < dw; ++i)
          std::memcpy(drow + static_cast<ptrdiff_t>(dbpp) * (d.left + i), srow + static_cast<ptrdiff_t>(sbpp) * xs[i],
                      dbpp);
      }
    } else if (dst.format == D3DFMT_YUY2) {
      // Luma per pixel; each destination pair takes the chroma of its first pixel's source pair.
      for (int i = 0; i < dw; ++i) {
        const int dx = d.left + i, sx = xs[i];
        const uint8_t* spair = srow + 4 * (sx / 2);
        uint8_t* dpair = drow + 4 * (dx / 2);
        dpair[(dx & 1) ? 2 : 0] = spair[(sx & 1) ? 2 : 0];
        if ((dx & 1) == 0 || i == 0) {
          dpair[1] = spair[1];
          dpair[3] = spair[3];
        }
      }
    } else {
      for (int i = 0; i < dw; ++i) {
        uint32_t argb = ReadPixel(srow, xs[i], src.format);
        if (dst.format == D3DFMT_X8R8G8B8 && src.format != D3DFMT_X8R8G8B8) argb |= 0xFF000000u;
        WritePixel(drow, d.left + i, dst.format, argb);
      }
    }
  }
  return true;
}

}  // namespace gfx

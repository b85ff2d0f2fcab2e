// The point-sampled stretch, row by row: the source columns are mapped once, each
// destination row is then gathered and converted by the row kernels, and a row whose
// source row is the one before it again is copied from the row already made.
#include <cstring>
#include <vector>

#include "platform/gfx/pixel_format.h"
#include "platform/gfx/pixel_view.h"
#include "platform/gfx/stretch_rows.h"

namespace gfx {
namespace {

// Source index under the centre of each destination index.
std::vector<int> SampleMap(int srcStart, int srcLen, int dstLen) {
  std::vector<int> map(static_cast<size_t>(dstLen));
  for (int i = 0; i < dstLen; ++i)
    map[i] = srcStart + static_cast<int>(((2 * int64_t(i) + 1) * srcLen) / (2 * int64_t(dstLen)));
  return map;
}

// YUY2 to YUY2: luma per pixel; each destination pair takes the chroma of its first
// pixel's source pair (and the first pixel of the row, when it is a pair's second, too).
void Yuy2Row(const uint8_t* srow, const std::vector<int>& xs, uint8_t* drow, int dleft) {
  const int dw = static_cast<int>(xs.size());
  for (int i = 0; i < dw; ++i) {
    const int dx = dleft + i, sx = xs[i];
    const uint8_t* spair = srow + 4 * (sx / 2);
    uint8_t* dpair = drow + 4 * (dx / 2);
    dpair[(dx & 1) ? 2 : 0] = spair[(sx & 1) ? 2 : 0];
    if ((dx & 1) == 0 || i == 0) {
      dpair[1] = spair[1];
      dpair[3] = spair[3];
    }
  }
}

// Rows between two RGB formats or from YUY2, through a row of 32-bit ARGB.
class RgbRowConverter {
 public:
  RgbRowConverter(D3DFORMAT src, D3DFORMAT dst, int width) : src_(src), dst_(dst), argb_(static_cast<size_t>(width)) {}

  void Convert(const uint8_t* srow, const std::vector<int>& xs, uint8_t* out) {
    const int n = static_cast<int>(xs.size());
    // An X8R8G8B8 destination is written straight from the conversion.
    uint32_t* argb = dst_ == D3DFMT_X8R8G8B8 ? reinterpret_cast<uint32_t*>(out) : argb_.data();
    const bool direct = argb != argb_.data();
    if (src_ == D3DFMT_YUY2) {
      if (direct && reinterpret_cast<uintptr_t>(out) % alignof(uint32_t) != 0) argb = argb_.data();
      yuy2ToXrgb_(srow, xs.data(), n, argb);
    } else {
      if (direct && reinterpret_cast<uintptr_t>(out) % alignof(uint32_t) != 0) argb = argb_.data();
      ReadRgbRow(srow, xs.data(), n, src_, argb);
      // Only a format with alpha of its own keeps it into X8R8G8B8 unchanged when they match.
      if (dst_ == D3DFMT_X8R8G8B8 && src_ != D3DFMT_X8R8G8B8)
        for (int i = 0; i < n; ++i) argb[i] |= 0xFF000000u;
    }
    if (argb == argb_.data()) WriteRgbRow(argb, n, dst_, out);
  }

 private:
  D3DFORMAT src_, dst_;
  std::vector<uint32_t> argb_;
  Yuy2ToXrgbRowFn yuy2ToXrgb_ = ActiveYuy2ToXrgbRow();
};

}  // namespace

bool StretchPoint(const PixelView& src, const RECT& s, const PixelView& dst, const RECT& d) {
  if (dst.format == D3DFMT_YUY2 && src.format != D3DFMT_YUY2) return false;
  if (!IsSupportedSurfaceFormat(src.format) || !IsSupportedSurfaceFormat(dst.format)) return false;
  const int dw = d.right - d.left, dh = d.bottom - d.top;
  const std::vector<int> xs = SampleMap(s.left, s.right - s.left, dw);
  const std::vector<int> ys = SampleMap(s.top, s.bottom - s.top, dh);
  const int sbpp = BytesPerPixel(src.format), dbpp = BytesPerPixel(dst.format);
  const size_t rowBytes = static_cast<size_t>(dw) * dbpp;
  const bool sameFormat = src.format == dst.format;
  const bool unscaledRow = dw == s.right - s.left;
  RgbRowConverter converter(src.format, dst.format, sameFormat ? 0 : dw);

  for (int j = 0; j < dh; ++j) {
    const uint8_t* srow = src.Row(ys[j]);
    uint8_t* out = dst.Row(d.top + j) + static_cast<ptrdiff_t>(dbpp) * d.left;
    if (dst.format == D3DFMT_YUY2) {
      Yuy2Row(srow, xs, dst.Row(d.top + j), d.left);
    } else if (j > 0 && ys[j] == ys[j - 1]) {
      std::memcpy(out, out - dst.pitch, rowBytes);
    } else if (sameFormat && unscaledRow) {
      std::memmove(out, srow + static_cast<ptrdiff_t>(sbpp) * s.left, rowBytes);
    } else if (sameFormat) {
      GatherPixels(srow, xs.data(), dw, sbpp, out);
    } else {
      converter.Convert(srow, xs, out);
    }
  }
  return true;
}

}  // namespace gfx

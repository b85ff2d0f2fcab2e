// A view of pixels in one of the device's formats (rows top first, `pitch` bytes
// apart), with the operations surfaces and drawing contexts share: clipping, solid
// fills, blending one pixel, and the point-sampled stretch with format conversion.
#pragma once
#include "platform/gfx/gfx_types.h"

namespace gfx {

struct PixelView {
  uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;

  bool Valid() const { return bits != nullptr && width > 0 && height > 0; }
  uint8_t* Row(int y) const { return bits + static_cast<ptrdiff_t>(y) * pitch; }
};

inline bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
// The part of r inside a width x height area (empty when they do not meet).
RECT ClipToArea(const RECT& r, int width, int height);
// True when r is non-empty and lies wholly inside a width x height area.
bool InsideArea(const RECT& r, int width, int height);

// Fills the part of r inside the view; for YUY2 whole pixel pairs are written.
void FillRect(const PixelView& view, const RECT& r, uint32_t argb);

// Mixes colour (its alpha ignored) into pixel (x, y) with weight alpha/255; outside the view does nothing.
void BlendPixel(const PixelView& view, int x, int y, uint32_t rgb, int alpha);

// Point-sampled copy of src area s onto dst area d (both inside their views): destination
// pixel i of a row takes source pixel s.left + ((2i+1) * sw) / (2 dw), i.e. the source pixel
// under its centre, and likewise for rows. Converts between formats; a YUY2 destination
// takes only a YUY2 source. Returns false when the formats cannot be combined.
bool StretchPoint(const PixelView& src, const RECT& s, const PixelView& dst, const RECT& d);

}  // namespace gfx

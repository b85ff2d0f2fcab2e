// Fills, frames, lines and copies on drawing contexts.
#include <cstdlib>

#include "platform/gfx/gdi.h"
#include "platform/gfx/gdi_objects.h"
#include "platform/gfx/pixel_format.h"

using namespace gfx;

namespace {

// A square of the pen's width centred on (x, y).
void PenDot(const PixelView& view, int x, int y, int width, uint32_t rgb) {
  // The offset centres the square. Width 3 covers x-1..x+1, while an even width 4 covers x-2..x+1.
  // Alpha is forced to opaque.
  const int from = -(width / 2);
  FillRect(view, RECT{x + from, y + from, x + from + width, y + from + width}, rgb | 0xFF000000u);
}

// Points from (x0, y0) towards (x1, y1), the end point only for wide pens (their end cap).
void PenLine(const PixelView& view, int x0, int y0, int x1, int y1, const GdiPen& pen) {
  if (pen.null || !view.Valid()) return;
  const uint32_t rgb = ColorRefToRgb(pen.color);
  // Bresenham walk: dy is kept negative and err carries the accumulated error. The 64-bit
  // differences cannot overflow for any pair of int coordinates.
  const int64_t dx = std::llabs(int64_t(x1) - x0), dy = -std::llabs(int64_t(y1) - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int64_t err = dx + dy;
  int x = x0, y = y0;
  // Bound the walk: points far outside the view are not visited one by one.
  for (int64_t steps = 0; steps <= 65536; ++steps) {
    // A one-pixel pen stops before the end point, so segments joined end to start paint each
    // shared vertex only once. A wider pen paints the end point as its cap.
    if (x == x1 && y == y1) {
      if (pen.width > 1) PenDot(view, x, y, pen.width, rgb);
      return;
    }
    PenDot(view, x, y, pen.width, rgb);
    const int64_t e2 = 2 * err;
    // Depending on the doubled error, the walk steps in x, in y, or in both for a diagonal move.
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// Clamps a coordinate so line walks stay bounded.
int Clamp(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// Point-sampled copy of a w x h area of `src` at (sx, sy) scaled onto (x, y, width, height) of
// `dst`; pixels whose destination or source lies outside are skipped.
bool Blit(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh) {
  DeviceContext* d = LookupDc(dest);
  DeviceContext* s = LookupDc(source);
  // A zero or negative size on either side fails, instead of mirroring the copy.
  if (!d || !s || width <= 0 || height <= 0 || sw <= 0 || sh <= 0) return false;
  const PixelView dv = d->Target(), sv = s->Target();
  if (!dv.Valid() || !sv.Valid()) return false;
  // Only destination pixels inside the target view are visited. Source pixels outside the source
  // view are skipped one by one below.
  const RECT clip = ClipToArea(RECT{x, y, x + width, y + height}, dv.width, dv.height);
  for (int py = clip.top; py < clip.bottom; ++py) {
    // Each destination row samples the source row under its centre, at offset
    // (2*i+1)*sh/(2*height). For example, stretching 2 rows onto 4 reads rows 0,0,1,1, and
    // shrinking 4 rows onto 2 reads rows 1 and 3.
    const int64_t srow = sy + ((2 * int64_t(py - y) + 1) * sh) / (2 * int64_t(height));
    if (srow < 0 || srow >= sv.height) continue;
    const uint8_t* src = sv.Row(static_cast<int>(srow));
    uint8_t* dst = dv.Row(py);
    for (int px = clip.left; px < clip.right; ++px) {
      const int64_t scol = sx + ((2 * int64_t(px - x) + 1) * sw) / (2 * int64_t(width));
      if (scol < 0 || scol >= sv.width) continue;
      // ReadPixel and WritePixel each use their own view's format, so the two views may differ in
      // format. The written pixel is made opaque.
      WritePixel(dst, px, dv.format, ReadPixel(src, static_cast<int>(scol), sv.format) | 0xFF000000u);
    }
  }
  return true;
}

}  // namespace

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  DeviceContext* c = LookupDc(dc);
  if (!c) return FALSE;
  // The old position is reported before it is overwritten.
  if (previous) *previous = c->position;
  c->position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  DeviceContext* c = LookupDc(dc);
  if (!c) return FALSE;
  // If the selected pen has been deleted, Pen() returns null. Nothing is then drawn, but the
  // current position still moves.
  const GdiPen defaultPen(0, 1, false);  // a context starts with a black one-pixel pen
  const GdiPen* pen = c->pen ? c->Pen() : &defaultPen;
  if (pen) PenLine(c->Target(), Clamp(c->position.x), Clamp(c->position.y), Clamp(x), Clamp(y), *pen);
  // The stored position stays unclamped. Only the coordinates handed to the drawing are clamped.
  c->position = POINT{x, y};
  return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  DeviceContext* c = LookupDc(dc);
  if (!c) return FALSE;
  const PixelView view = c->Target();
  // With no brush selected, the interior is white. A brush that was selected and then deleted
  // fills nothing.
  const GdiBrush defaultBrush(RGB(255, 255, 255), false);
  const GdiBrush* brush = c->brush ? c->Brush() : &defaultBrush;
  if (brush && !brush->null) FillRect(view, RECT{left, top, right, bottom}, ColorRefToRgb(brush->color) | 0xFF000000u);
  const GdiPen defaultPen(0, 1, false);
  const GdiPen* pen = c->pen ? c->Pen() : &defaultPen;
  // The outline runs along the last pixels inside the rectangle; for example, Rectangle(0,0,4,3)
  // traces (0,0)-(3,0)-(3,2)-(0,2). Each side stops before its end point, so a one-pixel pen
  // paints every corner exactly once.
  if (pen && right > left && bottom > top) {
    const int l = Clamp(left), t = Clamp(top), r = Clamp(right - 1), b = Clamp(bottom - 1);
    PenLine(view, l, t, r, t, *pen);
    PenLine(view, r, t, r, b, *pen);
    PenLine(view, r, b, l, b, *pen);
    PenLine(view, l, b, l, t, *pen);
  }
  return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  DeviceContext* c = LookupDc(dc);
  auto* b = static_cast<GdiBrush*>(LookupObject(brush, GdiKind::Brush));
  if (!c || !rect || !b) return 0;
  // A null brush succeeds without drawing anything.
  if (!b->null) FillRect(c->Target(), *rect, ColorRefToRgb(b->color) | 0xFF000000u);
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  DeviceContext* c = LookupDc(dc);
  auto* b = static_cast<GdiBrush*>(LookupObject(brush, GdiKind::Brush));
  if (!c || !rect || !b) return 0;
  // A null brush or an empty rectangle counts as success, with nothing drawn.
  if (b->null || IsEmpty(*rect)) return 1;
  const PixelView v = c->Target();
  const uint32_t argb = ColorRefToRgb(b->color) | 0xFF000000u;
  const RECT& r = *rect;
  // Draws four one-pixel strips: top, bottom, left, right. Corners are written twice with the same
  // colour.
  FillRect(v, RECT{r.left, r.top, r.right, r.top + 1}, argb);
  FillRect(v, RECT{r.left, r.bottom - 1, r.right, r.bottom}, argb);
  FillRect(v, RECT{r.left, r.top, r.left + 1, r.bottom}, argb);
  FillRect(v, RECT{r.right - 1, r.top, r.right, r.bottom}, argb);
  return 1;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  // Only a plain copy is supported; any other raster operation fails.
  if (rop != SRCCOPY) return FALSE;
  // With equal source and destination sizes, (2*i+1)*w/(2*w) is i, so every pixel copies one to
  // one.
  return Blit(dest, x, y, width, height, source, sx, sy, width, height) ? TRUE : FALSE;
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                DWORD rop) {
  if (rop != SRCCOPY) return FALSE;
  return Blit(dest, x, y, width, height, source, sx, sy, sw, sh) ? TRUE : FALSE;
}

// The objects behind the drawing layer's handles. A handle is the object's address,
// honoured only while the object is registered, so calls on deleted or foreign handles
// fail instead of touching freed memory.
#pragma once
#include <memory>
#include <vector>

#include "platform/gfx/gdi_types.h"
#include "platform/gfx/pixel_view.h"
#include "platform/gfx/text_font.h"

namespace gfx {

enum class GdiKind { Bitmap, Pen, Brush, Font, Dc };

struct GdiObject {
  explicit GdiObject(GdiKind k) : kind(k) {}
  virtual ~GdiObject() = default;
  const GdiKind kind;
  bool stock = false;  // never deleted
};

// A 32-bit X8R8G8B8 bitmap, rows top first.
struct GdiBitmap final : GdiObject {
  GdiBitmap(int w, int h) : GdiObject(GdiKind::Bitmap), width(w), height(h), pixels(size_t(w) * size_t(h)) {}
  PixelView View() { return {reinterpret_cast<uint8_t*>(pixels.data()), width, height, width * 4, D3DFMT_X8R8G8B8}; }
  int width;
  int height;
  std::vector<uint32_t> pixels;
  int selections = 0;  // drawing contexts it is selected into
};

struct GdiPen final : GdiObject {
  GdiPen(COLORREF c, int w, bool n) : GdiObject(GdiKind::Pen), color(c), width(w), null(n) {}
  COLORREF color;
  int width;
  bool null;
};

struct GdiBrush final : GdiObject {
  GdiBrush(COLORREF c, bool n) : GdiObject(GdiKind::Brush), color(c), null(n) {}
  COLORREF color;
  bool null;
};

struct GdiFont final : GdiObject {
  GdiFont(const LOGFONTW& lf, std::shared_ptr<TextFont> f) : GdiObject(GdiKind::Font), logfont(lf), font(std::move(f)) {}
  LOGFONTW logfont;
  std::shared_ptr<TextFont> font;
};

HGDIOBJ RegisterObject(std::unique_ptr<GdiObject> object);
// The registered object at the handle with that kind, else null.
GdiObject* LookupObject(HGDIOBJ handle, GdiKind kind);
// Unregisters and deletes; false when unknown.
bool DestroyObject(HGDIOBJ handle);

struct DeviceContext final : GdiObject {
  DeviceContext() : GdiObject(GdiKind::Dc) {}
  PixelView surfaceView;        // set for a surface's context
  bool forSurface = false;
  GdiBitmap* bitmap = nullptr;  // a memory context's selected bitmap
  // Pens, brushes and fonts are held by handle and looked up at each use, since they may
  // be deleted while selected.
  HGDIOBJ pen = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ font = nullptr;
  COLORREF textColor = 0;
  COLORREF backColor = RGB(255, 255, 255);
  int backMode = OPAQUE;
  POINT position{0, 0};

  PixelView Target() const {
    if (forSurface) return surfaceView;
    return (bitmap && !bitmap->stock) ? bitmap->View() : PixelView{};
  }
  GdiPen* Pen() const { return static_cast<GdiPen*>(LookupObject(pen, GdiKind::Pen)); }
  GdiBrush* Brush() const { return static_cast<GdiBrush*>(LookupObject(brush, GdiKind::Brush)); }
  GdiFont* Font() const { return static_cast<GdiFont*>(LookupObject(font, GdiKind::Font)); }
};

inline DeviceContext* LookupDc(HDC dc) { return static_cast<DeviceContext*>(LookupObject(dc, GdiKind::Dc)); }

// A context drawing on a surface's pixels (the surface keeps them in place meanwhile).
HDC CreateSurfaceDc(const PixelView& view);
void DestroySurfaceDc(HDC dc);

inline uint32_t ColorRefToRgb(COLORREF c) {
  return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

}  // namespace gfx

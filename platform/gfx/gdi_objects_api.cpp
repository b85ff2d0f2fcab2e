// Creation, selection and deletion of contexts and drawing objects.
#include <cstring>
#include <memory>
#include <new>

#include "platform/gfx/gdi.h"
#include "platform/gfx/gdi_objects.h"

using namespace gfx;

namespace {

// The kind a handle names, whatever it is.
GdiObject* LookupAny(HGDIOBJ handle) {
  // Tries each kind in turn. A registered object has exactly one kind, so the first hit is the
  // object itself.
  for (GdiKind k : {GdiKind::Bitmap, GdiKind::Pen, GdiKind::Brush, GdiKind::Font, GdiKind::Dc})
    if (GdiObject* o = LookupObject(handle, k)) return o;
  return nullptr;
}

// A private selector that differs from the stock numbers, used only to fetch the default bitmap.
constexpr int kDefaultBitmap = -1;

GdiObject* Stock(int which) {
  // All three stock objects are created and registered together on the first call. They are never
  // deleted, because stock is set on each.
  static HGDIOBJ nullBrush = [] {
    auto b = std::make_unique<GdiBrush>(0, true);
    b->stock = true;
    return RegisterObject(std::move(b));
  }();
  static HGDIOBJ nullPen = [] {
    auto p = std::make_unique<GdiPen>(0, 1, true);
    p->stock = true;
    return RegisterObject(std::move(p));
  }();
  // The 1 x 1 bitmap a memory context holds until another is selected; nothing draws on it.
  static HGDIOBJ defaultBitmap = [] {
    auto b = std::make_unique<GdiBitmap>(1, 1);
    b->stock = true;
    return RegisterObject(std::move(b));
  }();
  // The handle is the object's address, so casting it gives the object.
  if (which == kDefaultBitmap) return static_cast<GdiObject*>(defaultBitmap);
  if (which == NULL_BRUSH) return static_cast<GdiObject*>(nullBrush);
  if (which == NULL_PEN) return static_cast<GdiObject*>(nullPen);
  // Any other number gives null.
  return nullptr;
}

}  // namespace

HDC CreateCompatibleDC(HDC dc) {
  // A non-null dc must be a live context. Beyond that check it is not used.
  if (dc && !LookupDc(dc)) return nullptr;
  auto context = std::make_unique<DeviceContext>();
  // A new context starts on the stock 1x1 bitmap, for which Target() returns an empty view.
  // Drawing does nothing until a real bitmap is selected.
  context->bitmap = static_cast<GdiBitmap*>(Stock(kDefaultBitmap));
  return static_cast<HDC>(RegisterObject(std::move(context)));
}

BOOL DeleteDC(HDC dc) {
  DeviceContext* c = LookupDc(dc);
  if (!c || c->forSurface) return FALSE;
  // Releases this context's hold on its bitmap, so DeleteObject can free that bitmap afterwards.
  if (c->bitmap && !c->bitmap->stock) --c->bitmap->selections;
  return DestroyObject(dc) ? TRUE : FALSE;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  // Each side is limited to 16384. The dc argument is checked the same way as in
  // CreateCompatibleDC.
  if ((dc && !LookupDc(dc)) || width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  try {
    auto bitmap = std::make_unique<GdiBitmap>(width, height);
    // Every pixel starts as opaque black: the alpha byte is set and the colour is zero.
    for (uint32_t& p : bitmap->pixels) p = 0xFF000000u;
    return static_cast<HBITMAP>(RegisterObject(std::move(bitmap)));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DeviceContext* c = LookupDc(dc);
  GdiObject* o = LookupAny(object);
  if (!c || !o) return nullptr;
  switch (o->kind) {
    case GdiKind::Bitmap: {
      // A surface context always draws on its surface, so bitmaps cannot be selected into it.
      if (c->forSurface) return nullptr;
      auto* b = static_cast<GdiBitmap*>(o);
      GdiBitmap* previous = c->bitmap;
      // Selection counts make DeleteObject refuse a bitmap that any context still holds. Stock
      // bitmaps are not counted.
      if (previous && !previous->stock) --previous->selections;
      if (!b->stock) ++b->selections;
      c->bitmap = b;
      // Returns the previous bitmap, which for a new context is the stock default bitmap.
      return previous;
    }
    case GdiKind::Pen: {
      HGDIOBJ previous = c->pen;
      c->pen = object;
      // If no pen was selected before, the null stock pen is returned instead of null.
      return previous ? previous : Stock(NULL_PEN);
    }
    case GdiKind::Brush: {
      HGDIOBJ previous = c->brush;
      c->brush = object;
      return previous ? previous : Stock(NULL_BRUSH);
    }
    case GdiKind::Font: {
      HGDIOBJ previous = c->font;
      c->font = object;
      // Returns the previous font handle, which is null if none was selected.
      return previous;
    }
    default:
      // A context cannot be selected into another context.
      return nullptr;
  }
}

BOOL DeleteObject(HGDIOBJ object) {
  GdiObject* o = LookupAny(object);
  if (!o || o->kind == GdiKind::Dc || o->stock) return FALSE;
  // A bitmap that is still selected into any context cannot be deleted.
  if (o->kind == GdiKind::Bitmap && static_cast<GdiBitmap*>(o)->selections > 0) return FALSE;
  // Contexts that still hold a deleted pen, brush or font draw as if none were selected.
  return DestroyObject(object) ? TRUE : FALSE;
}

HGDIOBJ GetStockObject(int which) { return Stock(which); }

int GetObjectW(HGDIOBJ object, int size, void* out) {
  GdiObject* o = LookupAny(object);
  if (!o || !out) return 0;
  // Reports 32 bits per pixel, rows of width*4 bytes and no bits pointer. A buffer smaller than
  // the record receives nothing.
  if (o->kind == GdiKind::Bitmap && size >= static_cast<int>(sizeof(BITMAP))) {
    auto* b = static_cast<GdiBitmap*>(o);
    BITMAP bm{0, b->width, b->height, b->width * 4, 1, 32, nullptr};
    std::memcpy(out, &bm, sizeof bm);
    return sizeof bm;
  }
  if (o->kind == GdiKind::Font && size >= static_cast<int>(sizeof(LOGFONTW))) {
    std::memcpy(out, &static_cast<GdiFont*>(o)->logfont, sizeof(LOGFONTW));
    return sizeof(LOGFONTW);
  }
  return 0;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style != PS_SOLID) return nullptr;
  // Any width below 1, including 0 and negative values, becomes 1.
  return static_cast<HPEN>(RegisterObject(std::make_unique<GdiPen>(color, width < 1 ? 1 : width, false)));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  return static_cast<HBRUSH>(RegisterObject(std::make_unique<GdiBrush>(color, false)));
}

HFONT CreateFontIndirectW(const LOGFONTW* logfont) {
  if (!logfont) return nullptr;
  FontRequest request;
  request.height = logfont->lfHeight;
  request.weight = logfont->lfWeight;
  request.italic = logfont->lfItalic != 0;
  // The face name may fill all 32 units with no terminator, so the scan stops at LF_FACESIZE.
  size_t n = 0;
  while (n < LF_FACESIZE && logfont->lfFaceName[n]) ++n;
  request.face.assign(logfont->lfFaceName, n);
  // Only height, weight, slant and face shape the font. The whole LOGFONTW is kept for GetObjectW.
  std::shared_ptr<TextFont> font = TextFont::Create(request);
  if (!font) return nullptr;
  return static_cast<HFONT>(RegisterObject(std::make_unique<GdiFont>(*logfont, std::move(font))));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const WCHAR* faceName) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic);
  lf.lfUnderline = static_cast<BYTE>(underline);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // Copies at most 31 characters, so the zero-initialised array always stays terminated. Longer
  // names are cut short.
  for (int i = 0; faceName && i < LF_FACESIZE - 1 && faceName[i]; ++i) lf.lfFaceName[i] = faceName[i];
  return CreateFontIndirectW(&lf);
}

int SetBkMode(HDC dc, int mode) {
  DeviceContext* c = LookupDc(dc);
  // Only TRANSPARENT and OPAQUE are accepted. Any other value returns 0 and leaves the mode
  // unchanged.
  if (!c || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int previous = c->backMode;
  c->backMode = mode;
  return previous;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  DeviceContext* c = LookupDc(dc);
  // 0xFFFFFFFF is returned for an unknown context, a value no colour with a cleared high byte can
  // take.
  if (!c) return 0xFFFFFFFFu;
  const COLORREF previous = c->textColor;
  // The high byte is masked off, so stored colours are always plain 0x00BBGGRR.
  c->textColor = color & 0x00FFFFFFu;
  return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  DeviceContext* c = LookupDc(dc);
  if (!c) return 0xFFFFFFFFu;
  const COLORREF previous = c->backColor;
  c->backColor = color & 0x00FFFFFFu;
  return previous;
}

// The mode is ignored. A live context always reports COLORONCOLOR, which matches StretchBlt's
// nearest-pixel sampling.
int SetStretchBltMode(HDC dc, int /*mode*/) { return LookupDc(dc) ? COLORONCOLOR : 0; }

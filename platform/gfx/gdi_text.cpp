// Text on drawing contexts with the selected font (a default sans-serif face when none is).
#include <algorithm>
#include <mutex>
#include <string_view>

#include "platform/gfx/gdi.h"
#include "platform/gfx/gdi_objects.h"

using namespace gfx;

namespace {

// A font that was never selected, or was selected and then deleted, falls back to one shared
// default built from an empty FontRequest. That default is built once, on first need.
std::shared_ptr<TextFont> FontOf(const DeviceContext& c) {
  if (GdiFont* f = c.Font()) return f->font;
  static std::once_flag once;
  // Held through a pointer that is never freed, so the default stays valid even at process exit.
  static std::shared_ptr<TextFont>* fallback = nullptr;
  std::call_once(once, [] { fallback = new std::shared_ptr<TextFont>(TextFont::Create(FontRequest{})); });
  return *fallback;
}

std::u16string_view TextOf(const WCHAR* text, int count) {
  if (!text) return {};
  // A non-negative count is used as given, including any embedded zeros. A negative count reads up
  // to the terminating zero.
  if (count >= 0) return std::u16string_view(text, static_cast<size_t>(count));
  return std::u16string_view(text);
}

// Paints the background behind text placed in rect as `format` places it (OPAQUE mode).
void PaintBackground(const DeviceContext& c, TextFont& font, std::u16string_view text, const RECT& rect,
                     UINT format) {
  RECT extent = rect;
  // The DT_CALCRECT pass leaves the text's width and height in extent. The background box is then
  // placed the same way the text is.
  font.Draw(c.Target(), text, extent, TextStyle{format | DT_CALCRECT});
  const int w = extent.right - extent.left, h = extent.bottom - extent.top;
  int left = rect.left, top = rect.top;
  // For example, with rect spanning 0..100 and w of 40, DT_CENTER starts the box at 30 and
  // DT_RIGHT starts it at 60.
  if (format & DT_CENTER) left = rect.left + (rect.right - rect.left - w) / 2;
  else if (format & DT_RIGHT) left = rect.right - w;
  // Vertical placement applies only to single-line text. Otherwise the box starts at the top of
  // rect.
  if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) top = rect.top + (rect.bottom - rect.top - h) / 2;
  else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM)) top = rect.bottom - h;
  RECT area{left, top, left + w, top + h};
  // Without DT_NOCLIP, the background is kept inside rect.
  if (!(format & DT_NOCLIP)) {
    area.left = std::max(area.left, rect.left);
    area.top = std::max(area.top, rect.top);
    area.right = std::min(area.right, rect.right);
    area.bottom = std::min(area.bottom, rect.bottom);
  }
  FillRect(c.Target(), area, ColorRefToRgb(c.backColor) | 0xFF000000u);
}

int Draw(DeviceContext& c, std::u16string_view text, RECT& rect, UINT format) {
  std::shared_ptr<TextFont> font = FontOf(c);
  if (!font) return 0;
  // The background is painted before the glyphs so that the glyphs land on top. A measuring call
  // paints nothing.
  if (c.backMode == OPAQUE && !(format & DT_CALCRECT)) PaintBackground(c, *font, text, rect, format);
  return font->Draw(c.Target(), text, rect, TextStyle{format, ColorRefToRgb(c.textColor), 255, false});
}

}  // namespace

BOOL TextOutW(HDC dc, int x, int y, const WCHAR* text, int count) {
  DeviceContext* c = LookupDc(dc);
  if (!c || (!text && count != 0)) return FALSE;
  // A zero-size rectangle at (x, y) with DT_NOCLIP puts the text's top-left corner at that point,
  // with no clipping.
  RECT rect{x, y, x, y};
  Draw(*c, TextOf(text, count), rect, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOCLIP);
  return TRUE;
}

int DrawTextW(HDC dc, const WCHAR* text, int count, RECT* rect, UINT format) {
  DeviceContext* c = LookupDc(dc);
  if (!c || !rect || (!text && count != 0)) return 0;
  return Draw(*c, TextOf(text, count), *rect, format);
}

BOOL GetTextExtentPoint32W(HDC dc, const WCHAR* text, int count, SIZE* size) {
  DeviceContext* c = LookupDc(dc);
  // A negative count is refused here, unlike in TextOutW and DrawTextW, which treat it as
  // zero-terminated.
  if (!c || !size || count < 0 || (!text && count != 0)) return FALSE;
  std::shared_ptr<TextFont> font = FontOf(*c);
  if (!font) return FALSE;
  *size = SIZE{font->LineWidth(TextOf(text, count)), font->CellHeight()};
  return TRUE;
}

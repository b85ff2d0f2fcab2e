// Text for the device's fonts and the drawing contexts: a face found by fontconfig for
// a family name, weight and slant, rasterised by FreeType (anti-aliased), laid out in
// lines and drawn into a pixel view inside a rectangle, aligned as the DT_* flags ask.
// Characters missing from the face come from a fallback face that has them (Hangul
// channel names, for one).
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "platform/gfx/gdi_types.h"
#include "platform/gfx/pixel_view.h"

namespace gfx {

struct FontRequest {
  int height = 0;  // > 0 cell height, < 0 em height, 0 the default of 16
  int weight = 0;  // 0 means 400
  bool italic = false;
  std::u16string face;  // empty means a sans-serif face
};

// How a text block is placed and coloured.
struct TextStyle {
  UINT format = 0;         // DT_* flags
  uint32_t rgb = 0;        // 0x00RRGGBB
  int alpha = 255;         // weight of the colour over what lies beneath
  bool vcenterAlways = false;  // DT_VCENTER / DT_BOTTOM act without DT_SINGLELINE as well
};

class TextFont {
 public:
  // Null when fontconfig finds no face or FreeType cannot open it.
  static std::shared_ptr<TextFont> Create(const FontRequest& request);
  ~TextFont();

  int CellHeight() const;
  int Ascent() const;
  std::string FilePath() const;
  // Width in pixels of one line (advances, no line breaks).
  int LineWidth(std::u16string_view line);
  // Draws text (line breaks split lines unless DT_SINGLELINE) aligned in rect; clipped to rect
  // unless DT_NOCLIP, and always to the view. With DT_CALCRECT nothing is drawn and rect
  // becomes the text's extent from its left and top. Returns the text's height.
  int Draw(const PixelView& view, std::u16string_view text, RECT& rect, const TextStyle& style);

  struct Impl;

 private:
  explicit TextFont(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Code points of UTF-16 text; unpaired surrogates become U+FFFD.
std::u32string DecodeUtf16(std::u16string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace gfx

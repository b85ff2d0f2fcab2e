/*
 * Opens FreeType faces for a font request, rasterises glyphs into cached coverage masks and blends
 * them into a pixel view. Create finds the file, opens the primary face and derives em size, cell
 * height and ascent in Impl::Size. GlyphFor loads each character once, taking it from a fallback
 * face when the primary lacks it. Draw splits text into lines, measures them, places them by the
 * DT_* flags and blends each glyph through DrawLine. The destructor and every public method that
 * touches faces or the glyph cache hold g_textLock.
 */
#include "platform/gfx/text_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/gfx/font_lookup.h"

namespace gfx {
namespace {

// FreeType's library object and every face live under this lock: faces are opened and
// closed on the library, and one font may be drawn from two threads.
std::mutex g_textLock;

// Initialised once, on first use; it stays null if FreeType fails to start, and then every later
// face open fails.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    return lib;
  }();
  return library;
}

constexpr size_t kMaxFallbackFaces = 8;
constexpr size_t kMaxCachedGlyphs = 4096;

}  // namespace

struct TextFont::Impl {
  // Coverage holds width × rows bytes, row by row with no padding. left and top place the bitmap
  // from the pen and the baseline, and advance moves the pen, all in whole pixels.
  struct Glyph {
    int width = 0, rows = 0, left = 0, top = 0, advance = 0;
    std::vector<uint8_t> coverage;
  };

  FontRequest request;
  std::string path;
  FT_Face primary = nullptr;
  std::vector<FT_Face> fallbacks;
  std::set<std::string> fallbackPaths;
  std::set<char32_t> unavailable;  // characters no face has
  FT_F26Dot6 emSize = 0;           // em size in 26.6 pixels, shared by every face
  int cellHeight = 0;
  int ascent = 0;
  bool embolden = false;
  std::map<char32_t, Glyph> glyphs;

  ~Impl() {
    for (FT_Face f : fallbacks) FT_Done_Face(f);
    if (primary) FT_Done_Face(primary);
  }

  FT_Face Open(const FontFile& file) {
    FT_Face face = nullptr;
    if (!Library() || FT_New_Face(Library(), file.path.c_str(), file.index, &face) != 0) return nullptr;
    // Each fallback gets the primary's emSize, so all glyphs of a line share one scale; at 72 dpi
    // a 26.6 point equals a 26.6 pixel.
    if (FT_Set_Char_Size(face, 0, emSize, 72, 72) != 0) {
      FT_Done_Face(face);
      return nullptr;
    }
    return face;
  }

  // Em size and cell metrics from the requested height: a positive height is the whole
  // cell (ascent + descent of the face's line metrics), a negative one the em.
  bool Size(FT_Face face) {
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return false;
    int unitsAscent = face->ascender, unitsDescent = -face->descender;
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && os2->usWinAscent + os2->usWinDescent > 0) {
      unitsAscent = os2->usWinAscent;
      unitsDescent = os2->usWinDescent;
    }
    const int unitsCell = std::max(1, unitsAscent + unitsDescent);
    const int64_t upem = face->units_per_EM;
    const int height = request.height == 0 ? 16 : request.height;
    if (height > 0) {
      // Height 20 on a face with 2048 units per em and a 2400-unit cell gives 20 × 64 × 2048 /
      // 2400 = 1092 in 26.6, about 17 pixels of em.
      emSize = static_cast<FT_F26Dot6>(int64_t(height) * 64 * upem / unitsCell);
      cellHeight = height;
    } else {
      emSize = int64_t(-height) * 64;
      // An em of −16 on the same face gives a cell of (16 × 2400 + 1024) / 2048 = 19 pixels,
      // rounded.
      cellHeight = static_cast<int>((int64_t(-height) * unitsCell + upem / 2) / upem);
    }
    emSize = std::max<FT_F26Dot6>(emSize, 64);
    // Ascent is rounded to whole pixels: with emSize 1092 and 1900 ascent units of 2048, (1900 ×
    // 1092 + 65536) / 131072 = 16.
    ascent = static_cast<int>((int64_t(unitsAscent) * emSize + upem * 32) / (upem * 64));
    return FT_Set_Char_Size(face, 0, emSize, 72, 72) == 0;
  }

  // The face holding ch and its glyph index; falls back through fontconfig once per character.
  std::pair<FT_Face, FT_UInt> FaceFor(char32_t ch) {
    if (FT_UInt index = FT_Get_Char_Index(primary, ch)) return {primary, index};
    for (FT_Face f : fallbacks)
      if (FT_UInt index = FT_Get_Char_Index(f, ch)) return {f, index};
    // There is no lookup for characters already recorded as missing, once eight fallbacks are
    // open, or for control characters. Glyph index 0 draws the primary's missing-glyph shape.
    if (unavailable.count(ch) || fallbacks.size() >= kMaxFallbackFaces || ch < 0x20) return {primary, 0};
    if (auto file = FindFontFileWithChar(ch, request.weight, request.italic);
        file && file->path != path && !fallbackPaths.count(file->path)) {
      if (FT_Face f = Open(*file)) {
        fallbacks.push_back(f);
        fallbackPaths.insert(file->path);
        if (FT_UInt index = FT_Get_Char_Index(f, ch)) return {f, index};
      }
    }
    // The character is recorded even when a new face opened but lacks it, so the fontconfig search
    // runs at most once per character.
    unavailable.insert(ch);
    return {primary, 0};
  }

  const Glyph& GlyphFor(char32_t ch) {
    auto it = glyphs.find(ch);
    if (it != glyphs.end()) return it->second;
    // Past 4096 entries the cache is emptied whole, which invalidates earlier references, so each
    // caller uses a glyph before asking for the next one.
    if (glyphs.size() >= kMaxCachedGlyphs) glyphs.clear();
    Glyph g;
    auto [face, index] = FaceFor(ch);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0) {
      FT_GlyphSlot slot = face->glyph;
      if (embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE)
        FT_Outline_Embolden(&slot->outline, std::max<FT_Pos>(emSize / 24, 1));
      // The advance is rounded from 26.6 to whole pixels: 577 becomes (577 + 32) >> 6 = 9.
      g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
      if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 && slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        const FT_Bitmap& bm = slot->bitmap;
        g.width = static_cast<int>(bm.width);
        g.rows = static_cast<int>(bm.rows);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.coverage.resize(static_cast<size_t>(g.width) * g.rows);
        for (int y = 0; y < g.rows; ++y) {
          const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
          std::copy(src, src + g.width, g.coverage.begin() + static_cast<ptrdiff_t>(y) * g.width);
        }
      }
    }
    return glyphs.emplace(ch, std::move(g)).first->second;
  }

  int Width(const std::u32string& line) {
    int w = 0;
    for (char32_t c : line) w += GlyphFor(c).advance;
    return w;
  }

  void DrawLine(const PixelView& view, const std::u32string& line, int x, int baseline, const RECT& clip,
                const TextStyle& style) {
    for (char32_t c : line) {
      const Glyph& g = GlyphFor(c);
      const int gx = x + g.left, gy = baseline - g.top;
      for (int row = 0; row < g.rows; ++row) {
        const int py = gy + row;
        if (py < clip.top || py >= clip.bottom) continue;
        const uint8_t* cov = g.coverage.data() + static_cast<ptrdiff_t>(row) * g.width;
        for (int col = 0; col < g.width; ++col) {
          const int px = gx + col;
          if (px < clip.left || px >= clip.right || cov[col] == 0) continue;
          // Coverage is scaled by the style alpha, with rounding: coverage 128 at alpha 255 stays
          // 128, and at alpha 128 it gives (16384 + 127) / 255 = 64.
          BlendPixel(view, px, py, style.rgb, (cov[col] * style.alpha + 127) / 255);
        }
      }
      x += g.advance;
    }
  }
};

TextFont::TextFont(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Faces are closed on the shared library object, so the reset happens under the lock.
TextFont::~TextFont() {
  std::lock_guard<std::mutex> lock(g_textLock);
  impl_.reset();
}

std::shared_ptr<TextFont> TextFont::Create(const FontRequest& request) {
  const auto file = FindFontFile(Utf16ToUtf8(request.face), request.weight, request.italic);
  if (!file) return nullptr;
  std::lock_guard<std::mutex> lock(g_textLock);
  auto impl = std::make_unique<Impl>();
  impl->request = request;
  impl->path = file->path;
  if (!Library() || FT_New_Face(Library(), file->path.c_str(), file->index, &impl->primary) != 0) {
    impl->primary = nullptr;
    return nullptr;
  }
  if (!impl->Size(impl->primary)) return nullptr;
  // A heavy weight asked of a family that has no bold face is thickened by hand.
  impl->embolden = request.weight >= FW_SEMIBOLD && file->weight < FW_SEMIBOLD;
  return std::shared_ptr<TextFont>(new TextFont(std::move(impl)));
}

int TextFont::CellHeight() const { return impl_->cellHeight; }
int TextFont::Ascent() const { return impl_->ascent; }
std::string TextFont::FilePath() const { return impl_->path; }

int TextFont::LineWidth(std::u16string_view line) {
  std::lock_guard<std::mutex> lock(g_textLock);
  return impl_->Width(DecodeUtf16(line));
}

int TextFont::Draw(const PixelView& view, std::u16string_view text, RECT& rect, const TextStyle& style) {
  std::lock_guard<std::mutex> lock(g_textLock);
  const UINT f = style.format;
  std::vector<std::u32string> lines(1);
  // CR is dropped and LF starts a new line. With DT_SINGLELINE the LF is dropped too, so the text
  // stays on one line.
  for (char32_t c : DecodeUtf16(text)) {
    if (c == U'\r') continue;
    if (c == U'\n') {
      if (!(f & DT_SINGLELINE)) lines.emplace_back();
      continue;
    }
    lines.back().push_back(c);
  }
  const int lineHeight = impl_->cellHeight;
  const int totalHeight = lineHeight * static_cast<int>(lines.size());
  std::vector<int> widths;
  int widest = 0;
  for (const auto& line : lines) {
    widths.push_back(impl_->Width(line));
    widest = std::max(widest, widths.back());
  }
  if (f & DT_CALCRECT) {
    rect.right = rect.left + widest;
    rect.bottom = rect.top + totalHeight;
    return totalHeight;
  }

  const bool verticalAlign = (f & DT_SINGLELINE) || style.vcenterAlways;
  int top = rect.top;
  // Centring 60 pixels of text in a rect running from 0 to 100 puts the top at 20. Text taller
  // than the rect gets a negative offset and spills past both edges.
  if (verticalAlign && (f & DT_VCENTER))
    top = rect.top + (rect.bottom - rect.top - totalHeight) / 2;
  else if (verticalAlign && (f & DT_BOTTOM))
    top = rect.bottom - totalHeight;

  RECT clip = (f & DT_NOCLIP) ? RECT{0, 0, view.width, view.height} : rect;
  clip = ClipToArea(clip, view.width, view.height);
  if (!view.Valid() || IsEmpty(clip)) return totalHeight;
  for (size_t i = 0; i < lines.size(); ++i) {
    int x = rect.left;
    if (f & DT_CENTER)
      x = rect.left + (rect.right - rect.left - widths[i]) / 2;
    else if (f & DT_RIGHT)
      x = rect.right - widths[i];
    const int baseline = top + static_cast<int>(i) * lineHeight + impl_->ascent;
    impl_->DrawLine(view, lines[i], x, baseline, clip, style);
  }
  return totalHeight;
}

}  // namespace gfx

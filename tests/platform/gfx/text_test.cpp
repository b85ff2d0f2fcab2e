// Text from device fonts and drawing contexts: the face found for the names in use, and
// text landing inside its rectangle, in its colour, aligned as asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/gfx/d3dx_font.h"
#include "platform/gfx/device.h"
#include "platform/gfx/direct3d.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/gfx_config.h"
#include "platform/gfx/pixel_format.h"
#include "platform/gfx/surface.h"
#include "platform/gfx/text_font.h"
#include "tests/platform/gfx/fake_window.h"

namespace {

// Opaque black. Scan counts every other pixel as ink.
constexpr uint32_t kBackground = 0xFF000000u;

// Bounding box of the pixels that differ from the background, and whether `colour` occurs.
struct Ink {
  // Starts inverted, so the first ink pixel sets every edge. With no ink the box stays inverted
  // and Inside reports true, which is why tests check count first.
  RECT box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  int count = 0;
  bool hasColour = false;
};

// Reads a surface of any format through its pixel view. Forcing the top byte to 0xFF ignores alpha
// or unused bits in both the background test and the colour match. The box's right and bottom are
// exclusive.
Ink Scan(IDirect3DSurface9* s, uint32_t colour) {
  Ink ink;
  const gfx::PixelView v = s->View();
  for (int y = 0; y < v.height; ++y)
    for (int x = 0; x < v.width; ++x) {
      const uint32_t p = gfx::ReadPixel(v.Row(y), x, v.format) | 0xFF000000u;
      if (p == kBackground) continue;
      ++ink.count;
      ink.hasColour |= p == (colour | 0xFF000000u);
      ink.box.left = std::min<LONG>(ink.box.left, x);
      ink.box.top = std::min<LONG>(ink.box.top, y);
      ink.box.right = std::max<LONG>(ink.box.right, x + 1);
      ink.box.bottom = std::max<LONG>(ink.box.bottom, y + 1);
    }
  return ink;
}

// Edge-inclusive containment, which fits Scan's exclusive right and bottom.
bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// The tests draw on the device's back buffer, which is lockable so Scan can read it.
class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gfx::testing::ResetAdapters();
    window_ = windows_.Add(320, 200);
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, 0, &pp, &device_), D3D_OK);
    ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back_), D3D_OK);
  }
  void TearDown() override {
    if (back_) back_->Release();
    if (device_) device_->Release();
    if (d3d_) d3d_->Release();
  }
  // An Arial font of the given height and weight on the fixture device. On failure it records a
  // non-fatal failure and returns null.
  ID3DXFont* Font(int height, UINT weight) {
    ID3DXFont* font = nullptr;
    EXPECT_EQ(D3DXCreateFontW(device_, height, 0, weight, D3DX_DEFAULT, FALSE, DEFAULT_CHARSET, 0, 0, 0x20, u"Arial",
                              &font),
              D3D_OK);
    return font;
  }
  // Black back buffer, so a following Scan sees only the new drawing.
  void Clear() { device_->ColorFill(back_, nullptr, kBackground); }

  FakeWindows windows_;
  HWND window_{};
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DSurface9* back_ = nullptr;
};

TEST_F(TextTest, FamiliesResolveToInstalledFaces) {
  struct Case {
    const char16_t* family;
    int weight;
    const char* fileHas;
  };
  // fileHas is a substring the chosen font file's path must contain. The same family at weights
  // 600 and 900 must reach different files.
  const Case cases[] = {{u"Arial", 600, "Liberation"}, {u"Arial", 900, "Bold"}, {u"Tahoma", 900, "DejaVu"}};
  for (const Case& c : cases) {
    auto font = gfx::TextFont::Create(gfx::FontRequest{15, c.weight, false, c.family});
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font->FilePath().find(c.fileHas), std::string::npos) << font->FilePath();
    // A positive height is taken exactly as the cell height.
    EXPECT_EQ(font->CellHeight(), 15);
    EXPECT_GT(font->Ascent(), 9);
    EXPECT_LT(font->Ascent(), 15);
  }
  auto em = gfx::TextFont::Create(gfx::FontRequest{-20, 400, false, u"Arial"});
  EXPECT_GT(em->CellHeight(), 20);  // a character height leaves room for ascenders and descenders
}

TEST_F(TextTest, DeviceTextIsAlignedInsideItsRectangleInItsColour) {
  ID3DXFont* large = Font(25, 900);
  ASSERT_NE(large, nullptr);
  // Leaves room in every direction around a 25-pixel line, so each alignment is measurable.
  const RECT r{40, 30, 280, 150};
  struct Case {
    DWORD format;
    const char* name;
  };
  const Case cases[] = {{DT_CENTER | DT_VCENTER, "centre"},
                        {DT_LEFT | DT_TOP, "left top"},
                        {DT_RIGHT | DT_BOTTOM, "right bottom"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    RECT rect = r;
    // DrawTextW returns the height of the drawn text: one line of the 25-pixel font. It gets a
    // copy of r, so r stays unchanged for the checks.
    EXPECT_EQ(large->DrawTextW(nullptr, u"No Data", -1, &rect, c.format, 0xFFFFFFFFu), 25);
    const Ink ink = Scan(back_, 0xFFFFFF);
    ASSERT_GT(ink.count, 50);
    EXPECT_TRUE(ink.hasColour);
    EXPECT_TRUE(Inside(ink.box, r));
    // Gaps between the ink box and r on each side. The tolerances allow for side bearings and for
    // empty cell space above and below the glyphs.
    const int leftGap = ink.box.left - r.left, rightGap = r.right - ink.box.right;
    const int topGap = ink.box.top - r.top, bottomGap = r.bottom - ink.box.bottom;
    if (c.format & DT_CENTER) {
      EXPECT_NEAR(leftGap, rightGap, 3);
      EXPECT_NEAR(topGap, bottomGap, 8);  // the cell holds room for descenders below the baseline
    } else if (c.format & DT_RIGHT) {
      EXPECT_LE(rightGap, 3);
      EXPECT_LE(bottomGap, 8);
      EXPECT_GT(leftGap, 100);
    } else {
      EXPECT_LE(leftGap, 3);
      EXPECT_LE(topGap, 8);
      EXPECT_GT(bottomGap, 60);
    }
  }
  large->Release();
}

TEST_F(TextTest, DeviceTextIsClippedUnlessNoClipAndBlendsByAlpha) {
  ID3DXFont* small = Font(14, 600);
  Clear();
  const RECT band{100, 50, 130, 58};  // narrower and lower than the text
  RECT rect = band;
  small->DrawTextW(nullptr, u"Camera 12 front door", -1, &rect, DT_LEFT | DT_TOP, 0xFF00FF00u);
  Ink ink = Scan(back_, 0x00FF00);
  ASSERT_GT(ink.count, 0);
  // The clipped text stays inside band even though the string is far wider.
  EXPECT_TRUE(Inside(ink.box, band));

  Clear();
  rect = band;
  small->DrawTextW(nullptr, u"Camera 12 front door", -1, &rect, DT_LEFT | DT_TOP | DT_NOCLIP, 0xFF00FF00u);
  ink = Scan(back_, 0x00FF00);
  // With DT_NOCLIP the ink runs well past the band's right edge.
  EXPECT_GT(ink.box.right, band.right + 50);

  // A colour with alpha 0xEB over black: the strongest pixel is the colour scaled by 235/255.
  Clear();
  rect = RECT{0, 0, 320, 200};
  ID3DXFont* large = Font(25, 900);
  large->DrawTextW(nullptr, u"No Data", -1, &rect, DT_CENTER | DT_VCENTER, 0xEBAD4700u);
  // Expected strongest pixel, rounded: 0xAD * 235 / 255 gives 0x9F and 0x47 gives 0x41, so Scan
  // looks for 0x9F4100.
  ink = Scan(back_, (((0xAD * 235 + 127) / 255) << 16) | (((0x47 * 235 + 127) / 255) << 8));
  EXPECT_TRUE(ink.hasColour);
  large->Release();
  small->Release();
}

TEST_F(TextTest, HangulComesFromAFaceThatHasIt) {
  // Arial is requested, yet the Hangul syllables below must still render distinct glyphs.
  auto font = gfx::TextFont::Create(gfx::FontRequest{20, 400, false, u"Arial"});
  ASSERT_NE(font, nullptr);
  // Two different syllables must not draw the same (missing-glyph) box.
  std::vector<uint32_t> a(64 * 32, 0xFF000000u), b(64 * 32, 0xFF000000u);
  // Views over plain memory: 64x32 X8R8G8B8 pixels with a 256-byte pitch, 64 pixels of 4 bytes
  // each.
  gfx::PixelView va{reinterpret_cast<uint8_t*>(a.data()), 64, 32, 256, D3DFMT_X8R8G8B8};
  gfx::PixelView vb{reinterpret_cast<uint8_t*>(b.data()), 64, 32, 256, D3DFMT_X8R8G8B8};
  RECT r{0, 0, 64, 32};
  font->Draw(va, u"\uD55C", r, gfx::TextStyle{0, 0xFFFFFF});
  r = RECT{0, 0, 64, 32};
  font->Draw(vb, u"\uAE00", r, gfx::TextStyle{0, 0xFFFFFF});
  EXPECT_NE(a, b);
  // More than 20 inked pixels rules out an empty glyph.
  EXPECT_GT(std::count_if(a.begin(), a.end(), [](uint32_t p) { return p != 0xFF000000u; }), 20);
  // Unpaired surrogates and control characters are drawn without harm.
  r = RECT{0, 0, 64, 32};
  // Only that the call returns is checked; nothing is expected of the pixels.
  font->Draw(va, std::u16string(u"\xD800x\xDC00\x01\n"), r, gfx::TextStyle{0, 0xFFFFFF});
}

TEST_F(TextTest, ContextTextUsesItsFontColourAndPlacement) {
  IDirect3DSurface9* target = nullptr;
  // A lockable render target, so both GetDC and Scan work on it.
  ASSERT_EQ(device_->CreateRenderTarget(200, 100, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr),
            D3D_OK);
  device_->ColorFill(target, nullptr, kBackground);
  HFONT label = CreateFontW(15, 0, 0, 0, 900, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
  ASSERT_NE(label, nullptr);
  LOGFONTW lf{};
  // GetObjectW fills the whole LOGFONTW and returns its size. Height and face name come back as
  // given.
  ASSERT_EQ(GetObjectW(label, sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_EQ(lf.lfHeight, 15);
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"Tahoma");
  // The font rebuilt from the LOGFONTW draws the time stamp, and the original draws the label.
  HFONT copy = CreateFontIndirectW(&lf);
  ASSERT_NE(copy, nullptr);

  HDC dc = nullptr;
  ASSERT_EQ(target->GetDC(&dc), D3D_OK);
  SelectObject(dc, copy);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 0, 0));
  // A time stamp: centred in the bottom band of the font's height.
  RECT band{0, 100 - 15, 200, 100};
  // Returns 15, the height of one line of this font.
  EXPECT_EQ(DrawTextW(dc, u"1970-01-01    00:00:00", -1, &band, DT_CENTER), 15);
  ASSERT_EQ(target->ReleaseDC(dc), D3D_OK);
  Ink ink = Scan(target, 0xFF0000);
  EXPECT_TRUE(ink.hasColour);
  // Ink stays within the 15-pixel bottom band, and its left and right margins match within 3.
  EXPECT_TRUE(Inside(ink.box, RECT{0, 85, 200, 100}));
  EXPECT_NEAR(ink.box.left, 200 - ink.box.right, 3);

  // A label at a point: text starts there (transparent: nothing else changes).
  device_->ColorFill(target, nullptr, kBackground);
  ASSERT_EQ(target->GetDC(&dc), D3D_OK);
  SelectObject(dc, label);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  EXPECT_TRUE(TextOutW(dc, 5, 5, u"Ch-2", 4));
  SIZE extent{};
  // Measured with the same DC and font. The check below allows one extra column on the right.
  EXPECT_TRUE(GetTextExtentPoint32W(dc, u"Ch-2", 4, &extent));
  ASSERT_EQ(target->ReleaseDC(dc), D3D_OK);
  ink = Scan(target, 0xFFFFFF);
  EXPECT_TRUE(ink.hasColour);
  EXPECT_TRUE(Inside(ink.box, RECT{5, 5, 5 + extent.cx + 1, 5 + extent.cy}));
  EXPECT_LE(ink.box.left, 7);

  // Opaque mode paints the text's extent in the background colour first.
  device_->ColorFill(target, nullptr, kBackground);
  ASSERT_EQ(target->GetDC(&dc), D3D_OK);
  SelectObject(dc, label);
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(0, 0, 255));
  EXPECT_TRUE(TextOutW(dc, 5, 5, u"Ch-2", 4));
  ASSERT_EQ(target->ReleaseDC(dc), D3D_OK);
  ink = Scan(target, 0x0000FF);
  EXPECT_TRUE(ink.hasColour);
  // Scan's box covers every non-black pixel, background fill and text alike, so it equals the
  // extent rectangle exactly.
  EXPECT_EQ(ink.box.left, 5);
  EXPECT_EQ(ink.box.top, 5);
  EXPECT_EQ(ink.box.right, 5 + extent.cx);
  EXPECT_EQ(ink.box.bottom, 5 + extent.cy);

  DeleteObject(copy);
  DeleteObject(label);
  target->Release();
}

}  // namespace

// Drawing contexts: fills, pen frames and lines, stretches between contexts, DIB
// readout, and handles that are stale or of the wrong kind.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gfx/gdi.h"

namespace {

// A memory context with a w x h bitmap selected, filled with one colour.
struct Canvas {
  Canvas(int w, int h, COLORREF fill) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(dc, w, h);
    old = SelectObject(dc, bitmap);
    HBRUSH b = CreateSolidBrush(fill);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, b);
    DeleteObject(b);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  // 0x00RRGGBB of a pixel, read through a 32-bit top-down DIB.
  uint32_t At(int x, int y) {
    std::vector<uint8_t> rows = Read(32, true);
    const uint8_t* p = &rows[(static_cast<size_t>(y) * width + x) * 4];
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  }
  std::vector<uint8_t> Read(int bits, bool topDown) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, height, nullptr, &info, DIB_RGB_COLORS), height);
    info.bmiHeader.biBitCount = static_cast<WORD>(bits);
    info.bmiHeader.biHeight = topDown ? -height : height;
    const size_t row = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    std::vector<uint8_t> out(row * height);
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, height, out.data(), &info, DIB_RGB_COLORS), height);
    return out;
  }
  int width, height;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

TEST(GdiTest, PenFramesAndLinesHaveTheirWidthAndColour) {
  Canvas c(40, 30, RGB(0, 0, 0));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
  SelectObject(c.dc, pen);
  SelectObject(c.dc, GetStockObject(NULL_BRUSH));
  ASSERT_TRUE(Rectangle(c.dc, 5, 5, 15, 12));
  EXPECT_EQ(c.At(5, 5), 0x0000FFu);
  EXPECT_EQ(c.At(14, 11), 0x0000FFu);
  EXPECT_EQ(c.At(15, 11), 0u);  // right and bottom are exclusive
  EXPECT_EQ(c.At(10, 8), 0u);   // hollow inside

  // A 4-pixel pen: a horizontal line covers rows y-2 .. y+1.
  HPEN wide = CreatePen(PS_SOLID, 4, RGB(255, 0, 0));
  HGDIOBJ previous = SelectObject(c.dc, wide);
  EXPECT_EQ(previous, pen);
  MoveToEx(c.dc, 20, 20, nullptr);
  ASSERT_TRUE(LineTo(c.dc, 35, 20));
  for (int y = 17; y <= 22; ++y) EXPECT_EQ(c.At(27, y), (y >= 18 && y <= 21) ? 0xFF0000u : 0u) << y;
  // A line far outside the canvas is clipped, not walked forever.
  MoveToEx(c.dc, -2000000000, 5, nullptr);
  EXPECT_TRUE(LineTo(c.dc, 2000000000, 5));
  EXPECT_EQ(c.At(0, 5), 0xFF0000u);

  SelectObject(c.dc, pen);
  DeleteObject(wide);
  DeleteObject(pen);
  // With its pen deleted the context draws nothing rather than touching freed memory.
  MoveToEx(c.dc, 0, 0, nullptr);
  EXPECT_TRUE(LineTo(c.dc, 39, 0));
  EXPECT_EQ(c.At(10, 0), 0u);
}

TEST(GdiTest, FillsAndFramesAreClippedToTheBitmap) {
  Canvas c(10, 10, RGB(1, 2, 3));
  EXPECT_EQ(c.At(9, 9), 0x010203u);
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  RECT r{-5, 6, 4, 40};
  ASSERT_EQ(FillRect(c.dc, &r, green), 1);
  EXPECT_EQ(c.At(0, 9), 0x00FF00u);
  EXPECT_EQ(c.At(3, 6), 0x00FF00u);
  EXPECT_EQ(c.At(4, 6), 0x010203u);
  RECT f{2, 1, 6, 4};
  ASSERT_EQ(FrameRect(c.dc, &f, green), 1);
  EXPECT_EQ(c.At(2, 1), 0x00FF00u);
  EXPECT_EQ(c.At(5, 3), 0x00FF00u);
  EXPECT_EQ(c.At(3, 2), 0x010203u);
  DeleteObject(green);
}

TEST(GdiTest, StretchBltSamplesTheNearestPixel) {
  Canvas src(2, 2, RGB(0, 0, 0));
  HBRUSH colours[4] = {CreateSolidBrush(RGB(255, 0, 0)), CreateSolidBrush(RGB(0, 255, 0)),
                       CreateSolidBrush(RGB(0, 0, 255)), CreateSolidBrush(RGB(255, 255, 255))};
  for (int i = 0; i < 4; ++i) {
    RECT px{i % 2, i / 2, i % 2 + 1, i / 2 + 1};
    FillRect(src.dc, &px, colours[i]);
    DeleteObject(colours[i]);
  }
  Canvas dst(8, 6, RGB(9, 9, 9));
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 8, 6, src.dc, 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(dst.At(3, 2), 0xFF0000u);
  EXPECT_EQ(dst.At(4, 2), 0x00FF00u);
  EXPECT_EQ(dst.At(3, 3), 0x0000FFu);
  EXPECT_EQ(dst.At(7, 5), 0xFFFFFFu);
  // Partly outside the destination: the rest is kept in place, nothing overruns.
  ASSERT_TRUE(BitBlt(dst.dc, 7, -1, 2, 2, src.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(dst.At(7, 0), 0x0000FFu);
  EXPECT_FALSE(StretchBlt(dst.dc, 0, 0, 0, 6, src.dc, 0, 0, 2, 2, SRCCOPY));
}

TEST(GdiTest, DibReadoutGivesBottomUpAndTopDownRows) {
  Canvas c(3, 2, RGB(0, 0, 0));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT top{0, 0, 3, 1};
  FillRect(c.dc, &top, red);
  DeleteObject(red);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  ASSERT_EQ(GetDIBits(c.dc, c.bitmap, 0, 2, nullptr, &info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(info.bmiHeader.biWidth, 3);
  EXPECT_EQ(info.bmiHeader.biHeight, 2);
  EXPECT_EQ(info.bmiHeader.biBitCount, 32);
  EXPECT_EQ(info.bmiHeader.biSizeImage, 24u);
  // 24 bits: rows of 9 bytes padded to 12; bottom-up puts the red top row last.
  const std::vector<uint8_t> up = c.Read(24, false);
  ASSERT_EQ(up.size(), 24u);
  EXPECT_EQ(up[2], 0);
  EXPECT_EQ(up[12 + 2], 255);
  EXPECT_EQ(up[12 + 9], 0);  // padding
  const std::vector<uint8_t> down = c.Read(24, true);
  EXPECT_EQ(down[2], 255);
}

TEST(GdiTest, StaleAndMismatchedHandlesFail) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
  HGDIOBJ old = SelectObject(dc, bitmap);
  EXPECT_FALSE(DeleteObject(bitmap));  // still selected
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteObject(bitmap));
  EXPECT_EQ(SelectObject(dc, bitmap), nullptr);
  EXPECT_FALSE(DeleteObject(GetStockObject(NULL_BRUSH)));
  EXPECT_EQ(CreateCompatibleBitmap(dc, 0, 4), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(dc, 100000, 100000), nullptr);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
  RECT r{0, 0, 1, 1};
  EXPECT_EQ(FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))), 0);
  EXPECT_FALSE(LineTo(dc, 1, 1));
  EXPECT_EQ(DrawTextW(dc, u"x", 1, &r, 0), 0);
  EXPECT_EQ(CreateCompatibleDC(reinterpret_cast<HDC>(&r)), nullptr);
}

}  // namespace

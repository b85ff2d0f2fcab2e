// Bitmaps from BMP data, and bitmap rows read back in DIB form.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/gfx/bmp.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/gdi_objects.h"
#include "platform/gfx/text_font.h"

using namespace gfx;

namespace {

// Turns a decoded image into a registered bitmap handle. A missing image, a negative size or a
// side above kMaxBmpSide gives null. A zero cx or cy keeps that side, so cx 0 and cy 64 on a
// 100x50 image gives 100x64; with both zero the image is used unchanged.
HBITMAP BitmapFromImage(std::optional<Image> image, int cx, int cy) {
  if (!image || cx < 0 || cy < 0 || cx > kMaxBmpSide || cy > kMaxBmpSide) return nullptr;
  if (cx > 0 || cy > 0) *image = ResizeNearest(*image, cx > 0 ? cx : image->width, cy > 0 ? cy : image->height);
  try {
    auto bitmap = std::make_unique<GdiBitmap>(image->width, image->height);
    // Moving the pixels replaces the buffer that the GdiBitmap constructor allocated at width
    // times height.
    bitmap->pixels = std::move(image->pixels);
    return static_cast<HBITMAP>(RegisterObject(std::move(bitmap)));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::string PathFromWide(const WCHAR* name) {
  std::string path = Utf16ToUtf8(name);
  // Backslashes become slashes, so a backslash-separated name turns into a slash-separated path.
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

HANDLE LoadImageW(HINSTANCE instance, const WCHAR* name, UINT type, int cx, int cy, UINT flags) {
  // Only the file-loading form without an instance is supported. Any other combination of
  // arguments returns null.
  if (instance || !name || type != IMAGE_BITMAP || !(flags & LR_LOADFROMFILE)) return nullptr;
  return BitmapFromImage(ReadBmpFile(PathFromWide(name)), cx, cy);
}

HBITMAP LoadBitmapFromMemory(const void* data, size_t size, int cx, int cy) {
  return BitmapFromImage(DecodeBmp(static_cast<const uint8_t*>(data), size), cx, cy);
}

int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
  auto* b = static_cast<GdiBitmap*>(LookupObject(bitmap, GdiKind::Bitmap));
  if (!LookupDc(dc) || !b || !info || usage != DIB_RGB_COLORS) return 0;
  BITMAPINFOHEADER& h = info->bmiHeader;
  // The header must be at least 40 bytes, because its fields are written in query mode and read in
  // copy mode.
  if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  if (!bits) {
    h.biWidth = b->width;
    h.biHeight = b->height;
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    // At 32 bits per pixel rows need no padding, so the image size is width*4*height. For example,
    // 10x3 gives 120 bytes.
    h.biSizeImage = static_cast<DWORD>(b->width) * 4 * static_cast<DWORD>(b->height);
    h.biXPelsPerMeter = h.biYPelsPerMeter = 0;
    h.biClrUsed = h.biClrImportant = 0;
    return b->height;
  }
  // The width must match the bitmap exactly. The sign of the height picks the row order, but its
  // magnitude is not checked against the bitmap.
  if (h.biCompression != BI_RGB || (h.biBitCount != 24 && h.biBitCount != 32) || h.biWidth != b->width ||
      h.biHeight == 0)
    return 0;
  const bool topDown = h.biHeight < 0;
  const int height = b->height;
  if (start >= static_cast<UINT>(height)) return 0;
  const UINT count = std::min<UINT>(lines, static_cast<UINT>(height) - start);
  const int bytes = h.biBitCount / 8;
  // Rows are padded to a multiple of 4 bytes. For example, 3 pixels at 24 bits is 9 bytes, rounded
  // up to 12.
  const size_t rowBytes = ((static_cast<size_t>(b->width) * h.biBitCount + 31) / 32) * 4;
  auto* out = static_cast<uint8_t*>(bits);
  for (UINT i = 0; i < count; ++i) {
    const UINT line = start + i;  // DIB scan line: from the bottom unless top-down
    const int row = topDown ? static_cast<int>(line) : height - 1 - static_cast<int>(line);
    const uint32_t* src = b->pixels.data() + static_cast<size_t>(row) * b->width;
    uint8_t* dst = out + rowBytes * i;
    // Zeroing the row first clears the padding bytes and, at 32 bits, the fourth byte of every
    // pixel.
    std::memset(dst, 0, rowBytes);
    for (int x = 0; x < b->width; ++x) {
      // Stored pixels hold red in bits 16..23 and blue in the low byte. They are written out in
      // DIB byte order: blue, green, red.
      dst[x * bytes + 0] = src[x] & 255;
      dst[x * bytes + 1] = (src[x] >> 8) & 255;
      dst[x * bytes + 2] = (src[x] >> 16) & 255;
    }
  }
  return static_cast<int>(count);
}

// Pixel formats of the software device: sizes, and the conversions of single pixels
// between each stored format and 32-bit ARGB (0xAARRGGBB).
//
// YUY2 uses the ITU-R BT.601 studio-range matrix in 8.8 fixed point:
//   R = clip((298*(Y-16)               + 409*(V-128) + 128) >> 8)
//   G = clip((298*(Y-16) - 100*(U-128) - 208*(V-128) + 128) >> 8)
//   B = clip((298*(Y-16) + 516*(U-128)               + 128) >> 8)
// and the matching forward matrix for fills. R5G6B5 widens by bit replication.
#pragma once
#include "platform/gfx/gfx_types.h"

namespace gfx {

// Bytes per pixel of a supported format (YUY2 counts 2: one luma and half a chroma pair),
// 0 for a format the device does not store.
int BytesPerPixel(D3DFORMAT format);
bool IsSupportedSurfaceFormat(D3DFORMAT format);
// Formats the drawing context and text can write (every supported format but YUY2).
bool IsRgbFormat(D3DFORMAT format);
// "X8R8G8B8", "YUY2", ...; "?" for others.
const char* FormatName(D3DFORMAT format);
// Parses a name as FormatName prints it, or a decimal number; D3DFMT_UNKNOWN when neither.
D3DFORMAT ParseFormat(const char* text);

struct Yuv {
  uint8_t y, u, v;
};
uint32_t YuvToXrgb(int y, int u, int v);
Yuv ArgbToYuv(uint32_t argb);

inline uint32_t Rgb565ToXrgb(uint16_t p) {
  uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
  r = (r << 3) | (r >> 2);
  g = (g << 2) | (g >> 4);
  b = (b << 3) | (b >> 2);
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}
inline uint16_t ArgbToRgb565(uint32_t c) {
  return static_cast<uint16_t>((((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31));
}

// Reads pixel x of a row as 0xFFRRGGBB (for X8R8G8B8 the stored top byte is kept).
uint32_t ReadPixel(const uint8_t* row, int x, D3DFORMAT format);
// Writes pixel x of a row; for YUY2 the luma of that pixel and the chroma of its pair.
void WritePixel(uint8_t* row, int x, D3DFORMAT format, uint32_t argb);

}  // namespace gfx

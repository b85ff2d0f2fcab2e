/*
 * Size, name and parsing lookups all scan one five-entry table, so a format is supported exactly
 * when it has a row there. ReadPixel and WritePixel convert one stored pixel to and from
 * 0xAARRGGBB, through the YUV matrices for YUY2 and the 565 helpers for R5G6B5.
 */
#include "platform/gfx/pixel_format.h"

#include <cstdlib>
#include <cstring>

namespace gfx {
namespace {

// Clamps the fixed-point sums, which go below 0 or above 255 for colours outside the studio range.
uint8_t Clip255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

struct FormatEntry {
  D3DFORMAT format;
  const char* name;
  int bytes;
};
// A new row makes a format supported and parseable everywhere, but ReadPixel and WritePixel also
// need a case for it, or it reads as opaque black and writes nothing.
constexpr FormatEntry kFormats[] = {
    {D3DFMT_X8R8G8B8, "X8R8G8B8", 4},
    {D3DFMT_A8R8G8B8, "A8R8G8B8", 4},
    {D3DFMT_R5G6B5, "R5G6B5", 2},
    {D3DFMT_R8G8B8, "R8G8B8", 3},
    {D3DFMT_YUY2, "YUY2", 2},
};

const FormatEntry* Find(D3DFORMAT format) {
  for (const auto& e : kFormats)
    if (e.format == format) return &e;
  return nullptr;
}

}  // namespace

int BytesPerPixel(D3DFORMAT format) {
  const FormatEntry* e = Find(format);
  return e ? e->bytes : 0;
}

bool IsSupportedSurfaceFormat(D3DFORMAT format) { return Find(format) != nullptr; }

bool IsRgbFormat(D3DFORMAT format) { return IsSupportedSurfaceFormat(format) && format != D3DFMT_YUY2; }

const char* FormatName(D3DFORMAT format) {
  const FormatEntry* e = Find(format);
  return e ? e->name : "?";
}

D3DFORMAT ParseFormat(const char* text) {
  if (!text || !*text) return D3DFMT_UNKNOWN;
  for (const auto& e : kFormats)
    if (std::strcmp(text, e.name) == 0) return e.format;
  // Names match exactly and case-sensitively; otherwise the whole text must be the decimal number
  // of a listed format: "22" gives X8R8G8B8, while "0", "22 " and "x" give D3DFMT_UNKNOWN.
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 10);
  if (*end != '\0' || !Find(static_cast<D3DFORMAT>(v))) return D3DFMT_UNKNOWN;
  return static_cast<D3DFORMAT>(v);
}

uint32_t YuvToXrgb(int y, int u, int v) {
  // Example: Y=235 and U=V=128 give c=219 and (298*219+128)>>8 = 255 in every channel, which is
  // white; Y=16 gives black.
  const int c = y - 16, d = u - 128, e = v - 128;
  const uint32_t r = Clip255((298 * c + 409 * e + 128) >> 8);
  const uint32_t g = Clip255((298 * c - 100 * d - 208 * e + 128) >> 8);
  const uint32_t b = Clip255((298 * c + 516 * d + 128) >> 8);
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

Yuv ArgbToYuv(uint32_t argb) {
  // Alpha is dropped; white (255,255,255) maps to Y=235 and U=V=128, the inverse of the example
  // above.
  const int r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
  return Yuv{Clip255(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16),
             Clip255(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
             Clip255(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)};
}

uint32_t ReadPixel(const uint8_t* row, int x, D3DFORMAT format) {
  switch (format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8: {
      uint32_t v;
      // memcpy keeps the read free of alignment needs; the value comes in host byte order, and the
      // top byte of X8R8G8B8 comes back as stored.
      std::memcpy(&v, row + 4 * x, 4);
      return v;
    }
    case D3DFMT_R5G6B5: {
      uint16_t v;
      std::memcpy(&v, row + 2 * x, 2);
      return Rgb565ToXrgb(v);
    }
    case D3DFMT_R8G8B8: {
      const uint8_t* p = row + 3 * x;
      // Bytes are stored blue, green, red.
      return 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
    case D3DFMT_YUY2: {
      // Each pair of pixels shares four bytes laid out Y0 U Y1 V: pixel 5 reads pair bytes 8 to
      // 11, its luma at byte 10.
      const uint8_t* pair = row + 4 * (x / 2);
      return YuvToXrgb(pair[(x & 1) ? 2 : 0], pair[1], pair[3]);
    }
    default:
      // Formats not stored read as opaque black.
      return 0xFF000000u;
  }
}

void WritePixel(uint8_t* row, int x, D3DFORMAT format, uint32_t argb) {
  switch (format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
      std::memcpy(row + 4 * x, &argb, 4);
      break;
    case D3DFMT_R5G6B5: {
      const uint16_t v = ArgbToRgb565(argb);
      std::memcpy(row + 2 * x, &v, 2);
      break;
    }
    case D3DFMT_R8G8B8: {
      uint8_t* p = row + 3 * x;
      p[0] = argb & 255;
      p[1] = (argb >> 8) & 255;
      p[2] = (argb >> 16) & 255;
      break;
    }
    case D3DFMT_YUY2: {
      const Yuv yuv = ArgbToYuv(argb);
      uint8_t* pair = row + 4 * (x / 2);
      // Setting the pair's chroma also recolours the neighbouring pixel, so a pair keeps the
      // chroma of whichever of its pixels was written last.
      pair[(x & 1) ? 2 : 0] = yuv.y;
      pair[1] = yuv.u;
      pair[3] = yuv.v;
      break;
    }
    default:
      break;
  }
}

}  // namespace gfx

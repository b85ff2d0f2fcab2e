/*
 * Turns a 4:2:0 planar picture into packed BGRA, BGR, RGB 565 or YUY2 bytes, one pixel at a time,
 * as the expected output for the image tests. ConvertReference takes fixed-point coefficients from
 * FixedPoint and each row's chroma row from ChromaRow. For the RGB layouts it passes the samples
 * through ToRgb before clamping and packing, while YUY2 copies the samples unchanged.
 */
#include "tests/videoctrl/xvid/reference_convert.h"

#include <cmath>

namespace {

struct Coefficients {
  int luma, blue_u, green_u, green_v, red_v, shift;
};

Coefficients FixedPoint(int fraction_bits) {
  const double scale = std::ldexp(1.0, fraction_bits);
  auto fix = [scale](double x) { return static_cast<int>(std::lround(x * scale)); };
  // With 13 fraction bits the scale is 8192, so 1.164 becomes lround(9535.488) = 9535; with 6 bits
  // it becomes 74.
  return {fix(1.164), fix(2.018), fix(0.391), fix(0.813), fix(1.596), fraction_bits};
}

int Clamp(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

// Row 5 gives 5 / 4 * 2 + 1 = 3 when interlaced and 2 when progressive.
int ChromaRow(int row, bool interlaced) { return interlaced ? row / 4 * 2 + (row & 1) : row / 2; }

struct Rgb {
  int r, g, b;  // not clamped
};

Rgb ToRgb(const Coefficients& c, int y, int u, int v) {
  // White, Y = 235 with U = V = 128, gives 9535 * 219 >> 13 = 254 at 13 bits but 74 * 219 >> 6 =
  // 253 at 6 bits.
  const int luma = c.luma * (y - 16);
  return {(luma + c.red_v * (v - 128)) >> c.shift, (luma - c.green_u * (u - 128) - c.green_v * (v - 128)) >> c.shift,
          (luma + c.blue_u * (u - 128)) >> c.shift};
}

}  // namespace

int BytesPerPixel(PackedLayout layout) {
  switch (layout) {
    case PackedLayout::kBgra:
      return 4;
    case PackedLayout::kBgr:
      return 3;
    default:
      return 2;
  }
}

std::vector<uint8_t> ConvertReference(const PlanarPicture& p, PackedLayout layout, bool interlaced,
                                      int fraction_bits) {
  const Coefficients c = FixedPoint(fraction_bits);
  const int bpp = BytesPerPixel(layout);
  const int chroma_stride = p.width / 2;
  std::vector<uint8_t> out(static_cast<size_t>(p.width) * p.height * bpp);
  for (int row = 0; row < p.height; ++row) {
    const int chroma_row = ChromaRow(row, interlaced);
    // The carries restart at zero on each row, so no bits pass from one row's end to the next.
    int carry_r = 0, carry_g = 0, carry_b = 0;
    for (int x = 0; x < p.width; ++x) {
      const int y = p.y[static_cast<size_t>(row) * p.width + x];
      const int u = p.u[static_cast<size_t>(chroma_row) * chroma_stride + x / 2];
      const int v = p.v[static_cast<size_t>(chroma_row) * chroma_stride + x / 2];
      uint8_t* pixel = &out[(static_cast<size_t>(row) * p.width + x) * bpp];
      if (layout == PackedLayout::kYuy2) {
        pixel[0] = static_cast<uint8_t>(y);
        // Each pair of pixels shares one chroma sample, which gives the byte order Y0 U Y1 V.
        pixel[1] = static_cast<uint8_t>(x % 2 == 0 ? u : v);
        continue;
      }
      const Rgb rgb = ToRgb(c, y, u, v);
      if (layout == PackedLayout::kRgb565) {
        // The low three bits of the previous pixel's unclamped sum are added: 13 then a red of 100
        // gives 5 + 100 = 105.
        carry_r = (carry_r & 7) + rgb.r;
        carry_g = (carry_g & 7) + rgb.g;
        carry_b = (carry_b & 7) + rgb.b;
        // Red bits 7..3 go to 15..11, green bits 7..2 to 10..5, and blue bits 7..3 to 4..0; a red
        // of 105 becomes 0x6800.
        const int packed = ((Clamp(carry_r) << 8) & 0xF800) | ((Clamp(carry_g) << 3) & 0x07E0) | (Clamp(carry_b) >> 3);
        pixel[0] = static_cast<uint8_t>(packed);
        pixel[1] = static_cast<uint8_t>(packed >> 8);
        continue;
      }
      pixel[0] = static_cast<uint8_t>(Clamp(rgb.b));
      pixel[1] = static_cast<uint8_t>(Clamp(rgb.g));
      pixel[2] = static_cast<uint8_t>(Clamp(rgb.r));
      if (layout == PackedLayout::kBgra) pixel[3] = 0;
    }
  }
  return out;
}

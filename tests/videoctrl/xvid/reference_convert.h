// A plain converter from 4:2:0 planar pictures to the packed layouts the display
// uses, written from the conversion XviD performs, as the reference for the
// image glue.
//
// Colour: b = (1.164 (Y - 16) + 2.018 (U - 128)) >> n, g = (1.164 (Y - 16) -
// 0.391 (U - 128) - 0.813 (V - 128)) >> n, r = (1.164 (Y - 16) + 1.596 (V - 128))
// >> n, clamped to 0..255, with the coefficients in fixed point of n fraction
// bits: 13 in XviD's plain converters, 6 in its SIMD progressive 32- and 24-bit
// converters. RGB 565 carries each channel's three dropped low bits into the next
// pixel of the row. Interlaced pictures take chroma row 2k for luma rows 4k and
// 4k + 2 and chroma row 2k + 1 for rows 4k + 1 and 4k + 3.
#pragma once
#include <cstdint>
#include <vector>

enum class PackedLayout { kBgra, kBgr, kRgb565, kYuy2 };

struct PlanarPicture {
  int width;
  int height;
  std::vector<uint8_t> y;  // stride width
  std::vector<uint8_t> u;  // stride width / 2
  std::vector<uint8_t> v;
};

int BytesPerPixel(PackedLayout layout);

// The picture in `layout`, rows of width x BytesPerPixel bytes, top row first.
std::vector<uint8_t> ConvertReference(const PlanarPicture& picture, PackedLayout layout, bool interlaced,
                                      int fraction_bits = 13);

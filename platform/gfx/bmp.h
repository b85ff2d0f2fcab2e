// BMP files: reading uncompressed 24- and 32-bit images (bottom-up or top-down rows)
// and writing 24-bit bottom-up ones. Headers are checked against the file's size
// before any pixel is read, so a damaged or hostile file is refused, never overrun.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace gfx {

// X8R8G8B8 pixels (0xFFRRGGBB), rows top first, no padding.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

enum class BmpError { None, Truncated, NotBmp, BadHeader, Unsupported, TooLarge, Io };
const char* BmpErrorText(BmpError error);

// Sides up to this many pixels are accepted.
constexpr int kMaxBmpSide = 16384;

std::optional<Image> DecodeBmp(const uint8_t* data, size_t size, BmpError* error = nullptr);
std::optional<Image> ReadBmpFile(const std::string& path, BmpError* error = nullptr);

// A 24-bit bottom-up file (54-byte header, rows padded to 4 bytes) of X8R8G8B8 rows
// `pitch` bytes apart, top row first.
std::vector<uint8_t> EncodeBmp24(const uint32_t* pixels, int width, int height, int pitchBytes);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Nearest-pixel resize (each destination pixel takes the source pixel under its centre).
Image ResizeNearest(const Image& source, int width, int height);

}  // namespace gfx

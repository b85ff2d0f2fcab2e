/*
 * Decodes BMP bytes into top-first 0xFFRRGGBB images, reads whole files into memory for that
 * decoder, encodes 32-bit pixel rows as 24-bit bottom-up BMP bytes, writes byte buffers to files
 * and resizes images by nearest-pixel sampling. DecodeBmp checks every header field it uses
 * against the buffer size before it reads any pixel. Each of its failures goes through Fail, which
 * stores the reason in the optional out-parameter and returns an empty optional. U16/U32 read
 * little-endian header fields and Put16/Put32 append them.
 */
#include "platform/gfx/bmp.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace gfx {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kBiRgb = 0, kBiBitfields = 3;
// Largest file ReadBmpFile will load (512 MiB), checked before the buffer is allocated.
constexpr long kMaxFileBytes = 512L * 1024 * 1024;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The top byte is widened to uint32_t first so that shifting it by 24 cannot reach the sign bit of
// an int.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(v & 255);
  out.push_back(v >> 8);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 255);
}

// Returns std::nullopt so callers can write `return Fail(...)` in a function that yields an
// optional image.
std::optional<Image> Fail(BmpError* error, BmpError why) {
  if (error) *error = why;
  return std::nullopt;
}

}  // namespace

const char* BmpErrorText(BmpError error) {
  switch (error) {
    case BmpError::None: return "no error";
    case BmpError::Truncated: return "file shorter than its headers say";
    case BmpError::NotBmp: return "not a BMP file";
    case BmpError::BadHeader: return "invalid BMP header";
    case BmpError::Unsupported: return "unsupported BMP kind (only uncompressed 24 and 32 bits)";
    case BmpError::TooLarge: return "image too large";
    case BmpError::Io: return "file cannot be read";
  }
  // Reached only for a value that is none of the enumerators.
  return "?";
}

std::optional<Image> DecodeBmp(const uint8_t* data, size_t size, BmpError* error) {
  if (error) *error = BmpError::None;
  // The buffer must hold at least both fixed headers (14 + 40 = 54 bytes) before any field is
  // read.
  if (!data || size < kFileHeaderSize + kInfoHeaderSize) return Fail(error, BmpError::Truncated);
  if (data[0] != 'B' || data[1] != 'M') return Fail(error, BmpError::NotBmp);
  const uint32_t bitsOffset = U32(data + 10);
  const uint8_t* info = data + kFileHeaderSize;
  const uint32_t headerSize = U32(info);
  // Larger info headers are accepted but only their first 40 bytes are parsed; the size must still
  // fit inside the buffer after the file header.
  if (headerSize < kInfoHeaderSize || headerSize > size - kFileHeaderSize) return Fail(error, BmpError::BadHeader);
  // The fields are sign-extended through int32_t so a negative height marks top-down rows, and
  // widened to int64_t so negating INT32_MIN cannot overflow.
  const int64_t width = static_cast<int32_t>(U32(info + 4));
  const int64_t rawHeight = static_cast<int32_t>(U32(info + 8));
  const uint16_t planes = U16(info + 12), bitCount = U16(info + 14);
  const uint32_t compression = U32(info + 16);
  if (planes != 1 || width <= 0 || rawHeight == 0) return Fail(error, BmpError::BadHeader);
  const bool topDown = rawHeight < 0;
  const int64_t height = topDown ? -rawHeight : rawHeight;
  // The side limit is checked before rowBytes is computed, which keeps the row and image products
  // small.
  if (width > kMaxBmpSide || height > kMaxBmpSide) return Fail(error, BmpError::TooLarge);
  if (bitCount != 24 && bitCount != 32) return Fail(error, BmpError::Unsupported);
  // BI_BITFIELDS is accepted only for 32 bits with the plain red, green, blue masks; 24-bit
  // bitfields fall to the else branch and are refused.
  if (compression == kBiBitfields && bitCount == 32) {
    // Only the usual layout is accepted: masks after a plain header or inside a larger one.
    const size_t maskAt = kFileHeaderSize + kInfoHeaderSize;
    if (size < maskAt + 12) return Fail(error, BmpError::Truncated);
    if (U32(data + maskAt) != 0x00FF0000u || U32(data + maskAt + 4) != 0x0000FF00u ||
        U32(data + maskAt + 8) != 0x000000FFu)
      return Fail(error, BmpError::Unsupported);
  } else if (compression != kBiRgb) {
    return Fail(error, BmpError::Unsupported);
  }
  // Rows are padded to 4 bytes; for example, width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12
  // bytes, which is 9 of pixels and 3 of padding.
  const uint64_t rowBytes = ((static_cast<uint64_t>(width) * bitCount + 31) / 32) * 4;
  const uint64_t needed = rowBytes * static_cast<uint64_t>(height);
  // bitsOffset > size is tested before size - bitsOffset so the subtraction cannot wrap.
  if (bitsOffset < kFileHeaderSize + headerSize || bitsOffset > size || needed > size - bitsOffset)
    return Fail(error, BmpError::Truncated);

  Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  const int bytes = bitCount / 8;
  for (int y = 0; y < image.height; ++y) {
    // Bottom-up files store the last image row first.
    const int fileRow = topDown ? y : image.height - 1 - y;
    const uint8_t* src = data + bitsOffset + rowBytes * static_cast<uint64_t>(fileRow);
    uint32_t* dst = image.pixels.data() + static_cast<size_t>(y) * image.width;
    // Pixels are stored blue, green, red, so src[2] is red; alpha is forced to 0xFF and the fourth
    // byte of 32-bit pixels is ignored.
    for (int x = 0; x < image.width; ++x, src += bytes)
      dst[x] = 0xFF000000u | (uint32_t(src[2]) << 16) | (uint32_t(src[1]) << 8) | src[0];
  }
  return image;
}

std::optional<Image> ReadBmpFile(const std::string& path, BmpError* error) {
  // The deleter closes the file on every return path.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return Fail(error, BmpError::Io);
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return Fail(error, BmpError::Io);
  const long length = std::ftell(file.get());
  if (length < 0) return Fail(error, BmpError::Io);
  if (length > kMaxFileBytes) return Fail(error, BmpError::TooLarge);
  std::rewind(file.get());
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  // An empty file skips fread, and DecodeBmp then reports Truncated.
  if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
    return Fail(error, BmpError::Io);
  return DecodeBmp(bytes.data(), bytes.size(), error);
}

std::vector<uint8_t> EncodeBmp24(const uint32_t* pixels, int width, int height, int pitchBytes) {
  std::vector<uint8_t> out;
  // Invalid arguments give an empty vector rather than a partial file.
  if (!pixels || width <= 0 || height <= 0 || width > kMaxBmpSide || height > kMaxBmpSide) return out;
  // Rounds 3 bytes per pixel up to a multiple of 4; width 3 gives 9 + 3 = 12 with the low bits
  // cleared, so 12.
  const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t imageSize = rowBytes * static_cast<uint32_t>(height);
  // 54 is the 14-byte file header plus the 40-byte info header.
  out.reserve(54 + imageSize);
  out.push_back('B');
  out.push_back('M');
  Put32(out, 54 + imageSize);
  Put16(out, 0);
  Put16(out, 0);
  // Pixel data starts right after the two headers.
  Put32(out, 54);
  Put32(out, kInfoHeaderSize);
  Put32(out, static_cast<uint32_t>(width));
  // A positive height declares bottom-up rows, matching the loop below.
  Put32(out, static_cast<uint32_t>(height));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, kBiRgb);
  Put32(out, imageSize);
  // Resolutions and palette counts are all written as zero.
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  const auto* base = reinterpret_cast<const uint8_t*>(pixels);
  // The bottom source row is written first; pitchBytes may exceed width * 4.
  for (int y = height - 1; y >= 0; --y) {
    const uint8_t* row = base + static_cast<ptrdiff_t>(y) * pitchBytes;
    for (int x = 0; x < width; ++x) {
      uint32_t p;
      // memcpy reads each pixel without assuming the row start is 4-byte aligned.
      std::memcpy(&p, row + 4 * static_cast<ptrdiff_t>(x), 4);
      out.push_back(p & 255);
      out.push_back((p >> 8) & 255);
      out.push_back((p >> 16) & 255);
    }
    // Zero bytes pad the row from width * 3 up to rowBytes.
    for (uint32_t pad = static_cast<uint32_t>(width) * 3; pad < rowBytes; ++pad) out.push_back(0);
  }
  return out;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) return false;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return false;
  // Flushing makes a buffered write failure show up in the result.
  return std::fflush(file.get()) == 0;
}

Image ResizeNearest(const Image& source, int width, int height) {
  Image out;
  if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0) return out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    // The centre of destination row y is mapped back: sy = (2y + 1) * srcH / (2 * dstH). With
    // source height 4 and destination height 2, y = 0 gives 4 / 4 = 1 and y = 1 gives 12 / 4 = 3.
    // Because 2y + 1 never exceeds 2 * dstH - 1, sy stays below srcH.
    const int sy = static_cast<int>(((2 * int64_t(y) + 1) * source.height) / (2 * int64_t(height)));
    for (int x = 0; x < width; ++x) {
      const int sx = static_cast<int>(((2 * int64_t(x) + 1) * source.width) / (2 * int64_t(width)));
      out.pixels[static_cast<size_t>(y) * width + x] = source.pixels[static_cast<size_t>(sy) * source.width + sx];
    }
  }
  return out;
}

}  // namespace gfx

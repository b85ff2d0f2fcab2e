/*
 * Turns a Direct3D surface into a BMP file. ReadTargetAsDib copies the surface through GDI into a
 * compatible bitmap and reads its rows with GetDIBits; DibImageSize supplies the byte count when
 * GDI reports none. BmpFileBytes serialises the headers and rows little-endian, and WriteBmpFile
 * puts those bytes on disk. The header that ReadTargetAsDib fills is the one the other two take,
 * and its biSizeImage bounds how many bits are written.
 */
#include "videoctrl/control/capture_bitmap.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "platform/gfx/gdi.h"
#include "platform/win/file_api.h"

namespace vidrack {
namespace {

constexpr uint32_t kFileHeaderBytes = 14;
// 14 + 40 = 54 bytes: the rows start right after the two headers, with no colour table between.
constexpr uint32_t kBitsOffset = kFileHeaderBytes + sizeof(BITMAPINFOHEADER);

void Put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, value & 0xFFFFu);
  Put16(out, value >> 16);
}

}  // namespace

int32_t SnapshotBitsPerPixel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R5G6B5: case D3DFMT_YUY2: return 16;
    case D3DFMT_R8G8B8: return 24;
    // Any format not listed is counted as 32 bits.
    default: return 32;
  }
}

uint32_t DibImageSize(const BITMAPINFOHEADER& header) {
  if (header.biWidth <= 0 || header.biBitCount == 0) return 0;
  // Example, width 3 at 24 bits: (72 + 31) / 32 × 4 = 12 bytes per row, 9 of them pixels.
  const uint64_t rowBytes = (static_cast<uint64_t>(header.biWidth) * header.biBitCount + 31) / 32 * 4;
  // The absolute value makes top-down headers, whose height is negative, count their rows too.
  const uint64_t rows = static_cast<uint64_t>(std::llabs(static_cast<long long>(header.biHeight)));
  const uint64_t size = rowBytes * rows;
  // Refused when adding the 54 header bytes would overflow the 32-bit file-size field that
  // BmpFileBytes writes.
  return size > 0xFFFFFFFFull - kBitsOffset ? 0 : static_cast<uint32_t>(size);
}

bool ReadTargetAsDib(IDirect3DSurface9* target, BITMAPINFOHEADER* header, std::vector<uint8_t>* bits) {
  D3DSURFACE_DESC desc{};
  if (target == nullptr || target->GetDesc(&desc) != D3D_OK) return false;
  const int width = static_cast<int>(desc.Width);
  const int height = static_cast<int>(desc.Height);
  HDC targetDc = nullptr;
  if (target->GetDC(&targetDc) != D3D_OK) return false;
  HDC memory = CreateCompatibleDC(targetDc);
  HBITMAP bitmap = memory != nullptr ? CreateCompatibleBitmap(targetDc, width, height) : nullptr;
  bool ok = false;
  if (bitmap != nullptr) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, targetDc, 0, 0, SRCCOPY);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // With no bits pointer, this call only fills info.bmiHeader with the bitmap's size and bit
    // count.
    if (GetDIBits(memory, bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS) != 0) {
      if (info.bmiHeader.biSizeImage == 0) info.bmiHeader.biSizeImage = DibImageSize(info.bmiHeader);
      // Makes the second call ask for uncompressed rows.
      info.bmiHeader.biCompression = BI_RGB;
      // A size smaller than the computed rows would let GetDIBits write past the end of bits.
      if (info.bmiHeader.biSizeImage != 0 && info.bmiHeader.biSizeImage >= DibImageSize(info.bmiHeader)) {
        bits->assign(info.bmiHeader.biSizeImage, 0);
        const int rows = std::abs(info.bmiHeader.biHeight);
        // GetDIBits needs the bitmap out of any device context; clearing previous stops the
        // cleanup below from selecting it a second time.
        if (previous != nullptr) SelectObject(memory, previous);
        previous = nullptr;
        // Success only when every row was copied; the header is stored even when it was not.
        ok = GetDIBits(memory, bitmap, 0, static_cast<UINT>(rows), bits->data(), &info, DIB_RGB_COLORS) == rows;
        *header = info.bmiHeader;
      }
    }
    if (previous != nullptr) SelectObject(memory, previous);
    DeleteObject(bitmap);
  }
  if (memory != nullptr) DeleteDC(memory);
  // Released on every path once GetDC has succeeded, including a failed bitmap creation.
  target->ReleaseDC(targetDc);
  return ok;
}

std::vector<uint8_t> BmpFileBytes(const BITMAPINFOHEADER& header, const std::vector<uint8_t>& bits) {
  std::vector<uint8_t> out;
  out.reserve(kBitsOffset + bits.size());
  out.push_back('B');
  out.push_back('M');
  // The file-size field is the bits plus the 54 header bytes.
  Put32(out, header.biSizeImage + kBitsOffset);
  Put16(out, 0);
  Put16(out, 0);
  Put32(out, kBitsOffset);
  Put32(out, header.biSize);
  Put32(out, static_cast<uint32_t>(header.biWidth));
  Put32(out, static_cast<uint32_t>(header.biHeight));
  Put16(out, header.biPlanes);
  Put16(out, header.biBitCount);
  Put32(out, header.biCompression);
  Put32(out, header.biSizeImage);
  Put32(out, static_cast<uint32_t>(header.biXPelsPerMeter));
  Put32(out, static_cast<uint32_t>(header.biYPelsPerMeter));
  Put32(out, header.biClrUsed);
  Put32(out, header.biClrImportant);
  // At most biSizeImage bytes are appended, even when bits holds more.
  out.insert(out.end(), bits.begin(), bits.begin() + std::min<size_t>(bits.size(), header.biSizeImage));
  return out;
}

bool WriteBmpFile(const WCHAR* path, const BITMAPINFOHEADER& header, const std::vector<uint8_t>& bits) {
  if (path == nullptr || path[0] == 0) return false;
  // Share mode 0 with CREATE_ALWAYS opens the file exclusively and truncates an existing one.
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::vector<uint8_t> bytes = BmpFileBytes(header, bits);
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(file);
  return ok;
}

}  // namespace vidrack

// A snapshot as a device-independent bitmap and as a BMP file.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/gfx/gdi_types.h"
#include "platform/gfx/gfx.h"

namespace vidrack {

// Bits per pixel of a surface's rows as a snapshot buffer holds them: 32 for X8R8G8B8
// (and any 4-byte format), 24 for R8G8B8, 16 for R5G6B5 and YUY2.
int32_t SnapshotBitsPerPixel(D3DFORMAT format);

// Bytes of the pixel rows a header describes: rows of width x bit count rounded up to whole
// 32-bit words, times the absolute height; 0 for a non-positive width or bit count.
uint32_t DibImageSize(const BITMAPINFOHEADER& header);

// The target's pixels as a bottom-up DIB at the device's bit count (through a memory
// context and a compatible bitmap); an image size the device reports as 0 is computed
// from the header. False when the target gives no drawing context or no bits.
bool ReadTargetAsDib(IDirect3DSurface9* target, BITMAPINFOHEADER* header, std::vector<uint8_t>* bits);

// The 14-byte file header, the information header and the bits, little-endian.
std::vector<uint8_t> BmpFileBytes(const BITMAPINFOHEADER& header, const std::vector<uint8_t>& bits);

// Writes the file at a system path; false when it cannot be opened or written.
bool WriteBmpFile(const WCHAR* path, const BITMAPINFOHEADER& header, const std::vector<uint8_t>& bits);

}  // namespace vidrack

// Row kernels of the point-sampled stretch: gathering the sampled pixels of one source
// row, converting a row between a stored format and 32-bit ARGB, and the YUY2 to
// X8R8G8B8 conversions, which have a plain and an SSE2 form chosen by the processor.
//
// The YUY2 conversion uses the BT.601 studio-range matrix of pixel_format.h; both forms
// give exactly YuvToXrgb's value for every (Y, U, V): the SSE2 form multiplies and adds
// in 32-bit lanes (pmaddwd), shifts arithmetically and clips with saturating packs.
#pragma once
#include <cstdint>

#include "platform/gfx/gfx_types.h"

namespace gfx {

// n pixels of separate Y, U and V bytes to 0xFFRRGGBB.
using YuvToXrgbRowFn = void (*)(const uint8_t* y, const uint8_t* u, const uint8_t* v, int n, uint32_t* out);
void YuvToXrgbRowPlain(const uint8_t* y, const uint8_t* u, const uint8_t* v, int n, uint32_t* out);
#if defined(__x86_64__) || defined(__i386__)
#define GFX_HAVE_SSE2_ROWS 1
void YuvToXrgbRowSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int n, uint32_t* out);
#else
#define GFX_HAVE_SSE2_ROWS 0
#endif

// Source pixel xs[i] of a YUY2 row (its own luma, the chroma of its pair) to 0xFFRRGGBB
// in out[i], for i in [0, n): the sampling and the conversion in one pass over the row.
using Yuy2ToXrgbRowFn = void (*)(const uint8_t* row, const int* xs, int n, uint32_t* out);
void Yuy2ToXrgbRowPlain(const uint8_t* row, const int* xs, int n, uint32_t* out);
#if GFX_HAVE_SSE2_ROWS
void Yuy2ToXrgbRowSse2(const uint8_t* row, const int* xs, int n, uint32_t* out);
#endif

enum class RowKernels { Plain, Sse2 };
// The set the stretch uses: SSE2 when the processor has it, unless a test chose otherwise.
RowKernels ActiveRowKernels();
YuvToXrgbRowFn ActiveYuvToXrgbRow();
Yuy2ToXrgbRowFn ActiveYuy2ToXrgbRow();
// Chooses the set for the stretch (tests compare the two); SSE2 without the processor's
// support falls back to plain. Not for use while other threads stretch.
void SelectRowKernels(RowKernels kernels);

// Pixel xs[i] of a row of `bytes`-byte pixels into pixel i of out, for i in [0, n).
void GatherPixels(const uint8_t* row, const int* xs, int n, int bytes, uint8_t* out);

// Pixels xs[i] of a row in an RGB format (not YUY2) as 0xFFRRGGBB, or as stored for
// X8R8G8B8 and A8R8G8B8 (the top byte kept), as ReadPixel reads them.
void ReadRgbRow(const uint8_t* row, const int* xs, int n, D3DFORMAT format, uint32_t* out);
// n ARGB values into the first n pixels of a row in an RGB format, as WritePixel writes them.
void WriteRgbRow(const uint32_t* argb, int n, D3DFORMAT format, uint8_t* row);

}  // namespace gfx

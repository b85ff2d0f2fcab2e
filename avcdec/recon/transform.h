// Inverse 4x4 and 8x8 integer transforms: scaled coefficients in, 16-bit residual out,
// written into the work area's residual arrays (rows of 8 values).
//
// Every form, plain and SSE2, computes in 16-bit lanes that wrap, and rounds the final
// (h + 32) >> 6 as ((h >> 1) + 16) >> 5, which is the same value for every 16-bit h but
// cannot overflow. Plain and SSE2 forms therefore agree on every input, and both give
// the standard's result whenever the intermediate values stay within 16 bits, as they do
// for every conforming stream.
#pragma once
#include <cstdint>

#include "avcdec/recon/dsp.h"

// coefficients: 16 values in raster order; residual: first value of the 4x4 destination
// block, rows of 8 values.
void avcdec_itrans4x4(const int16_t* coefficients, int16_t* residual);
// coefficients: 64 values, rows of 8; residual: a quadrant of 8 rows of 8 values.
void avcdec_itrans8x8(const int16_t* coefficients, int16_t* residual);

// Residual of a 4x4 block whose only coefficient is the DC at its first value: every
// one of the 16 values (rows of 8) becomes (DC + 32) >> 6, as the transform would give.
void avcdec_fill_dc_block(int16_t* block);

#if AVCDEC_HAVE_SSE2
// The 4x4 form holds two rows of the block in each register; the 8x8 destination must lie
// on a 16-byte boundary.
void avcdec_itrans4x4_sse2(const int16_t* coefficients, int16_t* residual);
void avcdec_itrans8x8_sse2(const int16_t* coefficients, int16_t* residual);
#endif

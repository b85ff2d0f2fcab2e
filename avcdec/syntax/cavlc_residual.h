// CAVLC residual: residual_block_cavlc for every block kind, fused with the
// inverse scan, the scaling and the inverse transforms, so that every block
// leaves as 16-bit residual samples in the work area. Also keeps the
// per-block coefficient counts (for later nC) and the coded flags (for the
// boundary strengths).
#pragma once
#include <cstdint>

#include "avcdec/syntax/bit_reader.h"
#include "avcdec/syntax/mb_work.h"

struct AvcContext;

// Failure values of a residual block, ORed by the macroblock steps.
enum : int {
  kAvcResidualSyntax = 1,  // TotalCoeff, total_zeros, run_before or a level out of range
  kAvcResidualToken = 128, // coeff_token code that does not exist
};

// Highest level_prefix that can still give a level representable in 16 bits;
// anything above cannot come from a conforming 8-bit stream.
inline constexpr int kAvcMaxLevelPrefix = 19;

// Decodes one residual_block_cavlc: levels in level[0..TotalCoeff-1] (level[0]
// the lowest frequency), run[i] the zeros before level[i] in scan order.
// nc is -1 for chroma DC. *total_coeff receives TotalCoeff (0 on a failure).
// Returns 0 or the failure values above; on a failure the block is unusable.
int avcdec_residual_block_cavlc(AvcBitReader* reader, int nc, int max_coeff, int16_t* level, uint8_t* run,
                                int* total_coeff);

// Residual of a macroblock that is not Intra_16x16 (I_NxN and inter types).
int avcdec_residual_cavlc(AvcContext* ctx, AvcSliceState* s);
// Residual of an Intra_16x16 macroblock (DC, AC, chroma).
int avcdec_residual_i16x16_cavlc(AvcContext* ctx, AvcSliceState* s);

// Intra macroblock drivers (Intra_4x4, Intra_8x8, Intra_16x16) and I_PCM, for
// both entropy coders. The macroblock layer calls a driver after the residual
// of the macroblock has been decoded.
#pragma once
#include <cstdint>

#include "avcdec/syntax/mb_work.h"

struct AvcContext;

// Intra drivers: predict and reconstruct into the sample area, set the
// boundary strengths. 1 when a mode needs a neighbour that is not available.
int avcdec_mb_intra4x4(AvcContext* ctx, AvcSliceState* s);
int avcdec_mb_intra8x8(AvcContext* ctx, AvcSliceState* s);
int avcdec_mb_intra16x16(AvcContext* ctx, AvcSliceState* s);
// I_PCM of a CAVLC slice: skips the alignment bits, reads the samples and
// sets the records. 0, or AVCDEC_SLICE_DATA_RESIDUAL when the samples run past
// the slice data.
int32_t avcdec_mb_pcm(AvcContext* ctx, AvcSliceState* s);
// What every I_PCM macroblock sets once its samples are in the sample area:
// counts 16, every coded flag, QP_Y 0 with its chroma QPs, the intra strengths.
void avcdec_mb_pcm_records(AvcContext* ctx, AvcSliceState* s);

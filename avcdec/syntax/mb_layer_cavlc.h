// The CAVLC macroblock layer's prediction syntax steps. Each reads its part of
// the macroblock and the common tail (coded_block_pattern, the 8x8 transform
// flag where it applies, mb_qp_delta) and returns 0, or 1 when a value is out
// of range (the slice then stops at this macroblock).
#pragma once
#include <cstdint>

#include "avcdec/syntax/mb_work.h"

// I_NxN: transform_size_8x8_flag, the 16 (or 4) intra modes, the chroma mode.
int avcdec_parse_mb_pred_inxn(AvcContext* ctx, AvcSliceState* s);
// Intra_16x16: mode and pattern from the type code, chroma mode, mb_qp_delta.
int avcdec_parse_mb_pred_i16x16(AvcContext* ctx, AvcSliceState* s);
// P_L0_16x16: one ref_idx (beyond the active references is a failure), one mvd.
int avcdec_parse_mb_pred_p16x16(int8_t* ref_idx, int16_t* mvd_x, int16_t* mvd_y, AvcContext* ctx,
                                AvcSliceState* s);
// P_L0_L0_16x8 and P_L0_L0_8x16: two ref_idx, then two mvd.
int avcdec_parse_mb_pred_p2(int8_t* ref_idx, int16_t* mvd_x, int16_t* mvd_y, AvcContext* ctx, AvcSliceState* s);
// P_8x8 and P_8x8ref0: four sub_mb_type, four ref_idx, the mvd of every
// sub-partition at 4 x quadrant + part.
int avcdec_parse_sub_mb_pred(int8_t* ref_idx, int16_t* mvd_x, int16_t* mvd_y, AvcContext* ctx, AvcSliceState* s);

// One intra macroblock of type code 23..48 after its mb_type; 0 or failure bits.
int32_t avcdec_macroblock_intra_cavlc(AvcContext* ctx, AvcSliceState* s, int32_t code);

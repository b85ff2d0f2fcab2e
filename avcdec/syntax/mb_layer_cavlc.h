// The CAVLC macroblock layer: the slice-data loop of I and P slices and the
// prediction syntax steps it runs. Each step reads its part of the macroblock
// and the common tail (coded_block_pattern, the 8x8 transform flag where it
// applies, mb_qp_delta) and returns 0, or 1 when a value is out of range (the
// slice then stops at this macroblock).
#pragma once
#include <cstdint>

#include "avcdec/syntax/inter_mb.h"
#include "avcdec/syntax/mb_work.h"

struct AvcContext;

// The CAVLC slice-data loop from the reader's position (I and P slices); 0
// when the slice ended normally, else the failure bits of slice_data.h.
int32_t avcdec_slice_data_cavlc(AvcContext* ctx);

// I_NxN: transform_size_8x8_flag, the 16 (or 4) intra modes, the chroma mode.
int avcdec_parse_mb_pred_inxn(AvcContext* ctx, AvcSliceState* s);
// Intra_16x16: mode and pattern from the type code, chroma mode, mb_qp_delta.
int avcdec_parse_mb_pred_i16x16(AvcContext* ctx, AvcSliceState* s);
// The inter steps fill *syntax (see inter_mb.h).
// P_L0_16x16: one ref_idx (beyond the active references is a failure), one mvd.
int avcdec_parse_mb_pred_p16x16(AvcContext* ctx, AvcSliceState* s, AvcInterMbSyntax* syntax);
// P_L0_L0_16x8 and P_L0_L0_8x16: two ref_idx, then two mvd.
int avcdec_parse_mb_pred_p2(AvcContext* ctx, AvcSliceState* s, AvcInterMbSyntax* syntax);
// P_8x8 and P_8x8ref0 (type code in the current AvcMbMotion): four
// sub_mb_type, four ref_idx, the mvd of every sub-partition at
// 4 x quadrant + part.
int avcdec_parse_sub_mb_pred(AvcContext* ctx, AvcSliceState* s, AvcInterMbSyntax* syntax);

// One intra macroblock of type code 23..48 after its mb_type; 0 or failure bits.
int32_t avcdec_macroblock_intra_cavlc(AvcContext* ctx, AvcSliceState* s, int32_t code);

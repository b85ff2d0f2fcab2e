// The walk over a slice's macroblocks, shared by both entropy coders: where the
// slice starts, each macroblock's QP and neighbours, and the end-of-macroblock step
// that stores the macroblock into the picture and moves to the next.
#pragma once
#include <cstdint>

#include "avcdec/syntax/mb_work.h"

struct AvcContext;

// Slice set-up: position of first_mb_in_slice, availability cleared, neighbour
// pointers, slice QP. 0, or AVCDEC_SLICE_DATA_OUTSIDE when the slice starts past
// the picture.
int32_t avcdec_slice_data_init(AvcContext* ctx, AvcSliceState* s);

// Sets QP_Y of the current macroblock and its chroma QPs.
void avcdec_set_mb_qp(const AvcContext* ctx, AvcMbContext* mb, int qp_y);

// End of macroblock: saves the unfiltered edges, deblocks or stores the
// macroblock into the picture, advances to the next one. 1 after the last
// macroblock of the picture, else 0; kAvcMbNotOwned, with nothing stored, when
// the slice runs on a worker and the macroblock belongs to another slice.
constexpr int kAvcMbNotOwned = -1;
int avcdec_mb_finish(AvcContext* ctx, AvcSliceState* s);

// What a P_Skip macroblock sets before its driver runs: type code, no coded
// blocks (coded flags and counts 0), coded_block_pattern 0, the running QP.
void avcdec_mb_skipped_records(AvcContext* ctx, AvcSliceState* s);

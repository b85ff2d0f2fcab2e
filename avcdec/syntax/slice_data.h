// Slice-data entry: positions the reader after the slice header and runs the
// CAVLC or the CABAC loop; then adds what the loop counted to its picture.
#pragma once
#include <cstdint>

struct AvcContext;

// Failure bits of one macroblock, as the CAVLC and CABAC slice-data loops
// return them.
enum : int32_t {
  AVCDEC_SLICE_DATA_OUTSIDE = 1,      // slice starts or skips past the picture
  AVCDEC_SLICE_DATA_INTRA_EDGE = 4,   // an intra mode needs a neighbour that is not available
  AVCDEC_SLICE_DATA_RESIDUAL = 16,    // residual syntax out of range
  AVCDEC_SLICE_DATA_PRED = 256,       // prediction syntax out of range
  AVCDEC_SLICE_DATA_TOKEN = 512,      // coeff_token code that does not exist
  AVCDEC_SLICE_DATA_BAD_P_TYPE = -1,  // P-slice mb_type above 30
};

// Runs the CAVLC or CABAC slice-data loop from ctx->slice.header_bits (the
// reference lists are built before it, avcdec_build_ref_lists). Counts the
// macroblocks into ctx->mbs_decoded and ctx->mb_counts. Returns 0 or
// AVCDEC_ERR_SLICE_DATA + the loop's nonzero result.
int32_t avcdec_slice_data(AvcContext* ctx);

// Adds the macroblock kinds counted by the context `ran` (ctx itself, or a
// slice worker's copy) to the statistics of the picture it decoded into and
// clears them; a worker's decoded macroblocks are added to ctx->mbs_decoded.
void avcdec_collect_slice_counts(AvcContext* ctx, AvcContext* ran);

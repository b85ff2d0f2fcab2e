// Entry points where the picture buffer, reference lists, slice data and slice
// worker stages join the syntax front end.
#pragma once
#include <cstdint>

struct AvcContext;
struct AvcPicture;

// Picture buffer: prepares its state at creation (false on allocation failure),
// frees it, and puts it into the initial state on reset.
bool avcdec_create_picture_state(AvcContext* ctx);
void avcdec_free_picture_state(AvcContext* ctx);
void avcdec_reset_picture_state(AvcContext* ctx);

// Picture buffer: starts the picture of the slice in ctx->slice (0, or -1 when no
// frame store is free); sets ctx->current_picture, ctx->current_store and
// ctx->picture_started on success.
int avcdec_start_picture(AvcContext* ctx);

// Picture buffer: adds a slice NAL unit's size to the current picture's counters.
void avcdec_count_slice_bytes(AvcContext* ctx, uint32_t nal_size);

// Slice data: runs the CAVLC or CABAC slice-data loop from ctx->slice.header_bits
// (the reference lists are built before it, avcdec_build_ref_lists). Counts
// the macroblocks into ctx->mbs_decoded and ctx->mb_counts. Returns 0 or
// AVCDEC_ERR_SLICE_DATA + the loop's nonzero result.
int32_t avcdec_slice_data(AvcContext* ctx);

// Slice data: adds the macroblock kinds counted by the context `ran` (ctx itself,
// or a slice worker's copy) to the statistics of the picture it decoded into and
// clears them; a worker's decoded macroblocks are added to ctx->mbs_decoded.
void avcdec_collect_slice_counts(AvcContext* ctx, AvcContext* ran);

// Slice workers: waits until every worker is idle and collects their results
// (nothing without workers).
void avcdec_wait_workers(AvcContext* ctx);

// Picture buffer: fills *pic from the current picture at the end of a decode
// call (incomplete flag, record fields, field-pair output). AVCDEC_OK or
// AVCDEC_NO_PICTURE.
int32_t avcdec_output_current_picture(AvcContext* ctx, AvcPicture* pic);

// Picture buffer: a store released by the output ring becomes free.
void avcdec_release_frame_store(AvcContext* ctx, uint32_t store_index);

// Slice-data entry: positions the reader after the slice header and runs the
// CAVLC or the CABAC loop; then adds what the loop counted to its picture.
// The reference lists are built before, by the thread that parsed the header,
// so the loop can run on that thread or on a slice worker's copy alike.
#include "avcdec/syntax/slice_data.h"

#include "avcdec/syntax/context.h"
#include "avcdec/syntax/mb_layer_cabac.h"
#include "avcdec/syntax/mb_layer_cavlc.h"
#include "avcdec/syntax/picture_buffer.h"
#include "avcdec/syntax/result_codes.h"

namespace {

void add_counts(AvcPictureStats* to, const AvcPictureStats& from) {
  to->intra4x4 += from.intra4x4;
  to->intra8x8 += from.intra8x8;
  to->intra16x16 += from.intra16x16;
  to->p16x16 += from.p16x16;
  to->p16x8 += from.p16x8;
  to->p8x16 += from.p8x16;
  to->p8x8 += from.p8x8;
  to->p_skip += from.p_skip;
  to->i_pcm += from.i_pcm;
}

}  // namespace

int32_t avcdec_slice_data(AvcContext* ctx) {
  ctx->reader.bit_pos = ctx->slice.header_bits;
  const int32_t result =
      ctx->active_pps.entropy_coding_mode_flag ? avcdec_slice_data_cabac(ctx) : avcdec_slice_data_cavlc(ctx);
  return result == 0 ? 0 : int32_t(AVCDEC_ERR_SLICE_DATA) + result;
}

void avcdec_collect_slice_counts(AvcContext* ctx, AvcContext* ran) {
  if (ran != ctx) ctx->mbs_decoded += ran->mbs_decoded;
  // The counters of the picture the slice went into (those of its frame for a field).
  AvcPictureRecord* view = ran->current_picture;
  if (view != nullptr) add_counts(view->frame != nullptr ? &view->frame->stats : &view->stats, ran->mb_counts);
  ran->mb_counts = AvcPictureStats{};
}

// Slice-data entry of the NAL layer: positions the reader after the slice
// header, builds the slice's reference list and runs the CAVLC or the CABAC loop.
#include "avcdec/syntax/context.h"
#include "avcdec/syntax/mb_layer_cabac.h"
#include "avcdec/syntax/mb_work.h"
#include "avcdec/syntax/next_stages.h"
#include "avcdec/syntax/ref_lists.h"
#include "avcdec/syntax/result_codes.h"

int32_t avcdec_slice_data(AvcContext* ctx) {
  const int32_t lists = avcdec_build_ref_lists(ctx);
  if (lists != 0) return lists;
  ctx->reader.bit_pos = ctx->slice.header_bits;
  const int32_t result =
      ctx->active_pps.entropy_coding_mode_flag ? avcdec_slice_data_cabac(ctx) : avcdec_slice_data_cavlc(ctx);
  return result == 0 ? 0 : int32_t(AVCDEC_ERR_SLICE_DATA) + result;
}

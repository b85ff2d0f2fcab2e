// NAL dispatch: reads the NAL unit header, enforces the start-up order of
// parameter sets and slices (SPS, then PPS, then an IDR or I slice) and hands
// each NAL unit to its parser. Slices whose header parsed go on to the picture
// buffer, the reference lists and the slice data.
#include "avcdec/syntax/context.h"
#include "avcdec/syntax/picture_buffer.h"
#include "avcdec/syntax/ref_lists.h"
#include "avcdec/syntax/slice_data.h"
#include "avcdec/syntax/result_codes.h"
#include "avcdec/syntax/slice_workers.h"

namespace {

int32_t dispatch_slice(AvcContext* ctx, uint32_t nal_unit_type, uint32_t nal_size) {
  if (ctx->startup_state == AVCDEC_STARTUP_PPS && nal_unit_type == 5) ctx->startup_state = AVCDEC_STARTUP_DECODING;
  if (ctx->startup_state < AVCDEC_STARTUP_PPS) return AVCDEC_ERR_NAL_NOT_READY;
  const int32_t header = avcdec_parse_slice_header(ctx);
  if (header != 0) return header;
  if (ctx->startup_state < AVCDEC_STARTUP_DECODING && ctx->slice.slice_type != AVCDEC_SLICE_I) {
    return AVCDEC_ERR_NAL_NOT_READY;
  }
  ctx->startup_state = AVCDEC_STARTUP_DECODING;
  // The new-picture test reads the macroblocks decoded so far, which for slices
  // on workers are known only once the barrier has collected them.
  if (ctx->slice.first_mb_in_slice == 0) avcdec_wait_workers(ctx);
  int32_t result = AVCDEC_NAL_SLICE;
  if (avcdec_is_new_picture(ctx)) {
    avcdec_wait_workers(ctx);
    if (avcdec_start_picture(ctx) != 0) {
      ctx->startup_state = AVCDEC_STARTUP_PPS;
      return AVCDEC_ERR_SLICE_NEW_PICTURE;
    }
    avcdec_workers_new_picture(ctx);
    result = AVCDEC_NAL_NEW_PICTURE;
  }
  // The slice belongs to the current picture from here on, whatever its slice
  // data gives: save its fields now so that the next slice of the same picture
  // is not taken for a new one.
  avcdec_save_slice_state(ctx);
  avcdec_count_slice_bytes(ctx, nal_size);
  const int32_t lists = avcdec_build_ref_lists(ctx);
  if (lists != 0) return lists;
  // A slice handed to a worker reaches the observer from the barrier, with its
  // slice-data result; a slice refused for overlapping another now.
  if (ctx->workers != nullptr) {
    const int32_t refused = avcdec_dispatch_slice(ctx, result);
    return refused != 0 ? refused : result;
  }
  const int32_t data = avcdec_slice_data(ctx);
  avcdec_collect_slice_counts(ctx, ctx);
  return data != 0 ? data : result;
}

}  // namespace

int32_t avcdec_decode_nal(AvcContext* ctx, uint32_t nal_size) {
  AvcBitReader* reader = &ctx->reader;
  avcdec_read_bits(1, reader);  // forbidden_zero_bit, not checked
  const uint32_t nal_ref_idc = avcdec_read_bits(2, reader);
  const uint32_t nal_unit_type = avcdec_read_bits(5, reader);
  switch (nal_unit_type) {
    case 1:
    case 5:
      ctx->nal_ref_idc = nal_ref_idc;
      ctx->nal_unit_type = nal_unit_type;
      return dispatch_slice(ctx, nal_unit_type, nal_size);
    case 6:
      avcdec_wait_workers(ctx);
      avcdec_parse_sei(ctx);
      return AVCDEC_NAL_NEW_PICTURE;
    case 7: {
      avcdec_wait_workers(ctx);
      const int32_t error = avcdec_parse_sps(ctx);
      if (error != 0) return error;
      if (ctx->startup_state == AVCDEC_STARTUP_NOTHING) ctx->startup_state = AVCDEC_STARTUP_SPS;
      return AVCDEC_NAL_SPS;
    }
    case 8: {
      avcdec_wait_workers(ctx);
      const int32_t error = avcdec_parse_pps(ctx);
      if (error != 0) return error;
      if (ctx->startup_state == AVCDEC_STARTUP_SPS) ctx->startup_state = AVCDEC_STARTUP_PPS;
      return AVCDEC_NAL_PPS;
    }
    case 9:
    case 10:
    case 12:
      return AVCDEC_NAL_IGNORED;
    case 11:
      return AVCDEC_NAL_END_OF_STREAM;
    default:
      return AVCDEC_ERR_NAL_UNSUPPORTED;
  }
}

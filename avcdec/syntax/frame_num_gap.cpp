// frame_num gaps. A gap is measured from the frame_num of the previous
// reference picture (the standard's PrevRefFrameNum), not of the previous
// slice: after a non-reference picture the two differ, and only the former
// fills the frames the encoder really skipped.
#include <initializer_list>

#include "avcdec/syntax/picture_buffer.h"

namespace {

void describe_non_existing(AvcContext* ctx, AvcPictureRecord* frame, uint32_t frame_num, int32_t top, int32_t bottom) {
  AvcPictureRecord* top_view = frame->top;
  AvcPictureRecord* bottom_view = frame->bottom;
  for (AvcPictureRecord* view : {frame, top_view, bottom_view}) {
    view->non_existing = 1;
    view->is_reference = 1;
    view->nal_unit_type = 1;
    view->idr = 0;
    view->adaptive_ref_pic_marking_mode_flag = 0;
    view->long_term_reference_flag = 0;
    view->no_output_of_prior_pics_flag = 0;
    view->frame_num = frame_num;
    view->pic_num = int32_t(frame_num);
    view->long_term = 0;
    view->top_poc = top;
    view->bottom_poc = bottom;
    view->user1 = ctx->user1;
    view->user2 = ctx->user2;
  }
  frame->structure = kAvcStructFrame;
  frame->poc = top < bottom ? top : bottom;
  top_view->poc = top;
  bottom_view->poc = bottom;
}

void fill_gap(AvcContext* ctx, uint32_t first, uint32_t end, uint32_t max_frame_num) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  const AvcSliceHeader saved = ctx->slice;
  const uint32_t saved_ref_idc = ctx->nal_ref_idc;
  const uint32_t saved_unit_type = ctx->nal_unit_type;
  ctx->slice.structure = kAvcStructFrame;
  ctx->slice.field_pic_flag = 0;
  ctx->slice.bottom_field_flag = 0;
  ctx->slice.delta_pic_order_cnt[0] = 0;
  ctx->slice.delta_pic_order_cnt[1] = 0;
  ctx->nal_ref_idc = 1;
  ctx->nal_unit_type = 1;
  for (uint32_t frame_num = first; frame_num != end; frame_num = (frame_num + 1) % max_frame_num) {
    const int32_t store = avcdec_find_free_store(ctx);
    if (store < 0) break;  // filling stops; the picture itself may still start
    // Type 0 has no count of its own for a missing frame: it keeps the last one.
    int32_t top = buffer->poc.prev_poc_msb + buffer->poc.prev_poc_lsb;
    int32_t bottom = top;
    if (ctx->active_sps.pic_order_cnt_type != 0) {
      ctx->slice.frame_num = frame_num;
      avcdec_decode_poc(ctx, &top, &bottom);
    }
    describe_non_existing(ctx, avcdec_frame_view(ctx, uint32_t(store)), frame_num, top, bottom);
    avcdec_store_picture(ctx, avcdec_frame_view(ctx, uint32_t(store)));
    buffer->poc.prev_ref_frame_num = frame_num;
  }
  ctx->slice = saved;
  ctx->nal_ref_idc = saved_ref_idc;
  ctx->nal_unit_type = saved_unit_type;
}

}  // namespace

int32_t avcdec_handle_frame_num_gap(AvcContext* ctx) {
  if (ctx->nal_unit_type == 5) return 0;
  const uint32_t max_frame_num = ctx->active_sps.max_frame_num ? ctx->active_sps.max_frame_num : 16;
  const uint32_t previous = ctx->picture_buffer->poc.prev_ref_frame_num % max_frame_num;
  const uint32_t frame_num = ctx->slice.frame_num;
  const uint32_t expected = (previous + 1) % max_frame_num;
  if (frame_num == previous || frame_num == expected) return 0;
  if (!ctx->active_sps.gaps_in_frame_num_value_allowed_flag) return frame_num < expected ? -1 : 0;
  fill_gap(ctx, expected, frame_num, max_frame_num);
  return 0;
}

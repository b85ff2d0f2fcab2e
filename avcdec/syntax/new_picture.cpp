// First slice of a new picture: the slice is compared with the saved fields
// of the previous slice of the current picture.
#include "avcdec/syntax/context.h"

int avcdec_is_new_picture(const AvcContext* ctx) {
  const AvcSliceHeader& s = ctx->slice;
  const AvcSavedSlice& p = ctx->saved;
  // With no current picture, any slice starts a new one.
  if (ctx->current_picture == nullptr) return 1;
  if (s.pic_parameter_set_id != p.pic_parameter_set_id || s.frame_num != p.frame_num ||
      s.field_pic_flag != p.field_pic_flag) {
    return 1;
  }
  // bottom_field_flag counts only when both slices are fields.
  if (s.field_pic_flag && p.field_pic_flag && s.bottom_field_flag != p.bottom_field_flag) return 1;
  // Only a change between zero and nonzero counts. For example, 1 against 3 keeps the picture,
  // while 0 against 2 starts a new one.
  if (ctx->nal_ref_idc != p.nal_ref_idc && (ctx->nal_ref_idc == 0 || p.nal_ref_idc == 0)) return 1;
  if (ctx->nal_unit_type != p.nal_unit_type) return 1;
  // The saved idr_pic_id is refreshed only by IDR slices, so it is compared only between two IDR
  // slices.
  if (ctx->nal_unit_type == 5 && p.nal_unit_type == 5 && s.idr_pic_id != p.idr_pic_id) return 1;
  // Which order-count fields are compared follows the active SPS. Type 2 compares none of them.
  const uint32_t poc_type = ctx->active_sps.pic_order_cnt_type;
  if (poc_type == 0 &&
      (s.pic_order_cnt_lsb != p.pic_order_cnt_lsb || s.delta_pic_order_cnt_bottom != p.delta_pic_order_cnt_bottom)) {
    return 1;
  }
  if (poc_type == 1 &&
      (s.delta_pic_order_cnt[0] != p.delta_pic_order_cnt[0] || s.delta_pic_order_cnt[1] != p.delta_pic_order_cnt[1])) {
    return 1;
  }
  // Even when every field matches, a slice starting at macroblock 0 after the whole picture was
  // decoded begins a new picture.
  if (s.first_mb_in_slice == 0 && ctx->mbs_decoded == s.pic_size_in_mbs) return 1;
  return 0;
}

// This saves exactly the fields that avcdec_is_new_picture compares, under the same conditions.
void avcdec_save_slice_state(AvcContext* ctx) {
  const AvcSliceHeader& s = ctx->slice;
  AvcSavedSlice& p = ctx->saved;
  p.pic_parameter_set_id = s.pic_parameter_set_id;
  p.nal_ref_idc = ctx->nal_ref_idc;
  p.frame_num = s.frame_num;
  p.nal_unit_type = ctx->nal_unit_type;
  p.field_pic_flag = s.field_pic_flag;
  if (s.field_pic_flag) p.bottom_field_flag = s.bottom_field_flag;
  if (ctx->nal_unit_type == 5) p.idr_pic_id = s.idr_pic_id;
  const uint32_t poc_type = ctx->active_sps.pic_order_cnt_type;
  if (poc_type == 0) {
    p.pic_order_cnt_lsb = s.pic_order_cnt_lsb;
    p.delta_pic_order_cnt_bottom = s.delta_pic_order_cnt_bottom;
  } else if (poc_type == 1) {
    p.delta_pic_order_cnt[0] = s.delta_pic_order_cnt[0];
    p.delta_pic_order_cnt[1] = s.delta_pic_order_cnt[1];
  }
}

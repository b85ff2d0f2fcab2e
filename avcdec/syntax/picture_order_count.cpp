// Picture order count of the picture being started (or of a non-existing frame
// of a frame_num gap), types 0, 1 and 2. The arithmetic wraps in 32 bits so
// that hostile parameter sets cannot cause overflow; conforming streams stay
// far inside the range.
#include "avcdec/syntax/picture_buffer.h"

namespace {

// Per-picture inputs for the POC derivations: `idr` is true when nal_unit_type is 5, and
// `reference` is true when nal_ref_idc is non-zero.
struct PocInput {
  const AvcSps* sps;
  const AvcSliceHeader* slice;
  bool idr;
  bool reference;
};

// Writes only the counts the picture has. A top field leaves *out_bottom as it was, a bottom field
// leaves *out_top, and a frame writes both; the casts turn the wrapped unsigned sums back into
// signed counts.
void store_counts(const PocInput& in, uint32_t top, uint32_t bottom, int32_t* out_top, int32_t* out_bottom) {
  if (in.slice->structure != kAvcStructBottom) *out_top = int32_t(top);
  if (in.slice->structure != kAvcStructTop) *out_bottom = int32_t(bottom);
}

void poc_type0(AvcPocState* state, const PocInput& in, int32_t* top, int32_t* bottom) {
  if (in.idr) {
    state->prev_poc_msb = 0;
    state->prev_poc_lsb = 0;
  }
  // The LSB range is 2^(log2_max_pic_order_cnt_lsb_minus4 + 4), e.g. 16 when the syntax element is
  // 0.
  const int32_t max_lsb = int32_t(1u << (in.sps->log2_max_pic_order_cnt_lsb_minus4 + 4));
  const int32_t lsb = int32_t(in.slice->pic_order_cnt_lsb);
  const int32_t prev_lsb = state->prev_poc_lsb;
  uint32_t msb = uint32_t(state->prev_poc_msb);
  // Detects LSB wrap. With max_lsb 16, prev_lsb 14 and lsb 2, the gap of 12 is at least 8, so msb
  // advances by 16 and the count is msb + 2. With prev_lsb 2 and lsb 14, the gap of 12 exceeds 8,
  // so msb steps back by 16.
  if (lsb < prev_lsb && prev_lsb - lsb >= max_lsb / 2) {
    msb += uint32_t(max_lsb);
  } else if (lsb > prev_lsb && lsb - prev_lsb > max_lsb / 2) {
    msb -= uint32_t(max_lsb);
  }
  state->poc_msb = int32_t(msb);
  const uint32_t first = msb + uint32_t(lsb);
  // Only a frame adds delta_pic_order_cnt_bottom; a field gets `first` in its own slot.
  if (in.slice->structure == kAvcStructFrame) {
    store_counts(in, first, first + uint32_t(in.slice->delta_pic_order_cnt_bottom), top, bottom);
  } else {
    store_counts(in, first, first, top, bottom);
  }
  // Non-reference pictures do not move the base that the next picture's LSB is compared against.
  if (in.reference) {
    state->prev_poc_msb = int32_t(msb);
    state->prev_poc_lsb = lsb;
  }
}

// A frame_num lower than the previous one means frame_num wrapped, so the offset grows by
// max_frame_num: with max 16, previous 15 and current 1, the offset rises by 16.
uint32_t frame_num_offset(const AvcPocState* state, const PocInput& in, uint32_t max_frame_num) {
  if (in.idr) return 0;
  if (state->prev_frame_num > in.slice->frame_num) return state->prev_frame_num_offset + max_frame_num;
  return state->prev_frame_num_offset;
}

void poc_type1(AvcPocState* state, const PocInput& in, int32_t* top, int32_t* bottom) {
  const AvcSps* sps = in.sps;
  const uint32_t cycle = sps->num_ref_frames_in_pic_order_cnt_cycle;
  // With an empty cycle, abs_frame_num stays 0, so the division and modulo below are never reached
  // with cycle 0.
  uint32_t abs_frame_num = cycle != 0 ? state->frame_num_offset + in.slice->frame_num : 0;
  if (!in.reference && abs_frame_num > 0) abs_frame_num -= 1;
  uint32_t expected = 0;
  if (abs_frame_num > 0) {
    uint32_t delta_per_cycle = 0;
    // Sums the offsets of one whole cycle, taking at most 256 entries.
    for (uint32_t i = 0; i < cycle && i < 256; ++i) delta_per_cycle += uint32_t(sps->offset_for_ref_frame[i]);
    // With cycle 2, offsets {4, 2} and abs_frame_num 4: delta_per_cycle is 6, cycle_count 1 and
    // in_cycle 1, so expected is 6 + 4 + 2 = 12.
    const uint32_t cycle_count = (abs_frame_num - 1) / cycle;
    const uint32_t in_cycle = (abs_frame_num - 1) % cycle;
    expected = cycle_count * delta_per_cycle;
    for (uint32_t i = 0; i <= in_cycle; ++i) expected += uint32_t(sps->offset_for_ref_frame[i]);
  }
  if (!in.reference) expected += uint32_t(sps->offset_for_non_ref_pic);
  const uint32_t delta0 = uint32_t(in.slice->delta_pic_order_cnt[0]);
  const uint32_t top_to_bottom = uint32_t(sps->offset_for_top_to_bottom_field);
  if (in.slice->structure == kAvcStructFrame) {
    const uint32_t first = expected + delta0;
    store_counts(in, first, first + top_to_bottom + uint32_t(in.slice->delta_pic_order_cnt[1]), top, bottom);
  } else {
    // For a field, both counts are built from delta_pic_order_cnt[0]; store_counts keeps only the
    // one for the field's parity.
    store_counts(in, expected + delta0, expected + top_to_bottom + delta0, top, bottom);
  }
}

void poc_type2(const AvcPocState* state, const PocInput& in, int32_t* top, int32_t* bottom) {
  uint32_t count = 0;
  if (!in.idr) {
    // Twice the absolute frame number, one less for a non-reference picture: offset 16 and
    // frame_num 3 give 38, or 37.
    count = 2 * (state->frame_num_offset + in.slice->frame_num);
    if (!in.reference) count -= 1;
  }
  store_counts(in, count, count, top, bottom);
}

}  // namespace

void avcdec_decode_poc(AvcContext* ctx, int32_t* top, int32_t* bottom) {
  AvcPocState* state = &ctx->picture_buffer->poc;
  const PocInput in{&ctx->active_sps, &ctx->slice, ctx->nal_unit_type == 5, ctx->nal_ref_idc != 0};
  switch (in.sps->pic_order_cnt_type) {
    case 0:
      poc_type0(state, in, top, bottom);
      break;
    case 1:
      // The offset must be stored before poc_type1 and poc_type2 read it from the state; type 0
      // leaves it untouched.
      state->frame_num_offset = frame_num_offset(state, in, in.sps->max_frame_num);
      poc_type1(state, in, top, bottom);
      break;
    default:
      state->frame_num_offset = frame_num_offset(state, in, in.sps->max_frame_num);
      poc_type2(state, in, top, bottom);
      break;
  }
  // Types 1 and 2 compare with the frame_num of the previous picture, whatever
  // its reference-ness; the offset always follows.
  state->prev_frame_num = in.slice->frame_num;
  state->prev_frame_num_offset = state->frame_num_offset;
}

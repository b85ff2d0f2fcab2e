// Starting a picture: the previous picture is stored, frame_num gaps are
// filled, the POC is derived and a frame store is taken (for a second field,
// the store of its first field).
#include <initializer_list>

#include "avcdec/syntax/picture_buffer.h"

namespace {

// The store of the first field when the new field completes it, else -1.
int32_t partner_store(AvcContext* ctx) {
  const AvcPictureBuffer* buffer = ctx->picture_buffer;
  const AvcSliceHeader& slice = ctx->slice;
  // Frame pictures have no partner, and neither does a field when no first field is pending.
  if (!slice.field_pic_flag || buffer->last_field_store < 0) return -1;
  AvcDpbEntry* entry = avcdec_entry_of_store(ctx, uint32_t(buffer->last_field_store));
  if (entry == nullptr) return -1;
  const uint32_t parity = slice.bottom_field_flag ? kAvcBottomBit : kAvcTopBit;
  const AvcPictureRecord* first = slice.bottom_field_flag ? entry->frame->top : entry->frame->bottom;
  // The entry must hold exactly the opposite field. A new bottom field pairs only with an entry
  // whose used is the top bit alone.
  if (entry->used != (kAvcBothBits & ~parity)) return -1;
  // A differing frame_num or reference-ness makes the new field start a store of its own.
  if (entry->frame_num != slice.frame_num) return -1;
  if ((first->is_reference != 0) != (ctx->nal_ref_idc != 0)) return -1;
  // An IDR field never completes a non-IDR first field (it would flush it).
  if (ctx->nal_unit_type == 5 && !first->idr) return -1;
  return buffer->last_field_store;
}

// Resets the per-store data. It is called only for a fresh store, so a second field keeps what its
// first field set.
void stamp_new_store(AvcContext* ctx, AvcPictureRecord* frame) {
  const AvcSps& sps = ctx->active_sps;
  frame->store_state = kAvcStoreInUse;
  frame->stats = AvcPictureStats{};
  frame->non_existing = frame->top->non_existing = frame->bottom->non_existing = 0;
  frame->user1 = ctx->user1;
  frame->user2 = ctx->user2;
  frame->slice_type = ctx->slice.slice_type;
  frame->width = sps.frame_width;
  frame->height = sps.frame_height;
  frame->luma_stride = sps.frame_width;
  frame->chroma_stride = sps.frame_width / 2;
  frame->crop_left = sps.crop_left;
  frame->crop_right = sps.crop_right;
  frame->crop_top = sps.crop_top;
  frame->crop_bottom = sps.crop_bottom;
  // Yields 0 for a frame_mbs_only frame, 1 for a frame of an interlaced sequence and 2 for a field
  // picture; the output side routes modes 1 and 2 through the field-pair frame output.
  frame->interlace_mode = (1 - sps.frame_mbs_only_flag) + ctx->slice.field_pic_flag;
  // When the flag is set, the attribute is 1 for an even frame_num and 2 for an odd one.
  frame->private_attribute = ctx->sei_private_flag ? int32_t(1 + (ctx->slice.frame_num & 1)) : 0;
  frame->sei_private = ctx->sei_private.payload_type == 240 ? &ctx->sei_private : nullptr;
  frame->idr = 0;
  frame->incomplete = 0;
  // Stays kAvcNoPoc until describe_frame or describe_field sets it.
  frame->poc = kAvcNoPoc;
}

void describe_picture(AvcContext* ctx, AvcPictureRecord* view, int32_t top, int32_t bottom) {
  const AvcSliceHeader& slice = ctx->slice;
  view->structure = slice.structure;
  view->nal_unit_type = ctx->nal_unit_type;
  view->slice_type = slice.slice_type;
  view->frame_num = slice.frame_num;
  view->pic_num = int32_t(slice.frame_num);
  view->long_term_pic_num = 0;
  view->long_term_frame_idx = 0;
  view->long_term = 0;
  view->no_output_of_prior_pics_flag = slice.no_output_of_prior_pics_flag;
  view->long_term_reference_flag = slice.long_term_reference_flag;
  view->adaptive_ref_pic_marking_mode_flag = slice.adaptive_ref_pic_marking_mode_flag;
  view->is_reference = ctx->nal_ref_idc != 0;
  view->non_existing = 0;
  view->incomplete = 0;
  view->idr = ctx->nal_unit_type == 5;
  view->pic_size_in_mbs = slice.pic_size_in_mbs;
  view->top_poc = top;
  view->bottom_poc = bottom;
  view->user1 = ctx->user1;
  view->user2 = ctx->user2;
}

void describe_frame(AvcContext* ctx, AvcPictureRecord* frame, int32_t top, int32_t bottom) {
  // The field views carry the frame's values too, so later field pictures can
  // refer to either field of it.
  for (AvcPictureRecord* view : {frame, frame->top, frame->bottom}) describe_picture(ctx, view, top, bottom);
  // The frame's POC is the smaller field count: top 4 and bottom 5 give 4.
  frame->poc = top < bottom ? top : bottom;
  frame->top->structure = kAvcStructTop;
  frame->top->poc = top;
  frame->bottom->structure = kAvcStructBottom;
  frame->bottom->poc = bottom;
}

void describe_field(AvcContext* ctx, AvcPictureRecord* field, int32_t top, int32_t bottom, bool second) {
  AvcPictureRecord* frame = field->frame;
  describe_picture(ctx, field, top, bottom);
  // Only the count of the field's own parity was written by avcdec_decode_poc; the other stays at
  // the 0 it was initialized to.
  field->poc = ctx->slice.bottom_field_flag ? bottom : top;
  if (ctx->slice.bottom_field_flag) {
    frame->bottom_poc = bottom;
  } else {
    frame->top_poc = top;
  }
  // A second field keeps the smaller of the two: first 6 and second 7 leave 6. A first field
  // overwrites the kAvcNoPoc left by stamp_new_store.
  frame->poc = (second && frame->poc < field->poc) ? frame->poc : field->poc;
  frame->structure = kAvcStructFieldPair;
  frame->idr |= field->idr;
  // Frame-level values come from the first field; the frame covers twice the field's macroblocks,
  // e.g. 99 gives 198.
  if (!second) {
    frame->frame_num = field->frame_num;
    frame->is_reference = field->is_reference;
    frame->nal_unit_type = field->nal_unit_type;
    frame->pic_size_in_mbs = field->pic_size_in_mbs * 2;
  }
}

}  // namespace

int avcdec_start_picture(AvcContext* ctx) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  if (buffer == nullptr) return -1;
  // The previous picture is stored before the gap handling and POC derivation, because its marking
  // (operation 5) resets the POC state those steps read.
  if (ctx->current_picture != nullptr) {
    AvcPictureRecord* previous = ctx->current_picture;
    if (ctx->mbs_decoded != previous->pic_size_in_mbs) previous->incomplete = 1;
    previous->frame->incomplete |= previous->incomplete;
    ctx->current_picture = nullptr;
    // Clearing current_store lets remove_entry free the previous picture's store if it is dropped
    // during storing.
    ctx->current_store = -1;
    avcdec_store_picture(ctx, previous);
  }
  ctx->mbs_decoded = 0;
  if (avcdec_handle_frame_num_gap(ctx) != 0) return -1;
  int32_t top = 0;
  int32_t bottom = 0;
  avcdec_decode_poc(ctx, &top, &bottom);

  // A completing second field reuses its first field's store instead of taking a free one.
  const int32_t partner = partner_store(ctx);
  const int32_t store = partner >= 0 ? partner : avcdec_find_free_store(ctx);
  if (store < 0) return -1;
  AvcPictureRecord* frame = avcdec_frame_view(ctx, uint32_t(store));
  if (partner < 0) stamp_new_store(ctx, frame);
  frame->store_state = kAvcStoreInUse;
  AvcPictureRecord* picture = frame;
  if (ctx->slice.field_pic_flag) {
    picture = ctx->slice.bottom_field_flag ? frame->bottom : frame->top;
    describe_field(ctx, picture, top, bottom, partner >= 0);
  } else {
    describe_frame(ctx, frame, top, bottom);
  }
  // Only reference pictures update prev_ref_frame_num.
  if (ctx->nal_ref_idc != 0) buffer->poc.prev_ref_frame_num = ctx->slice.frame_num;
  ctx->current_picture = picture;
  ctx->current_store = store;
  ctx->picture_started = 1;
  return 0;
}

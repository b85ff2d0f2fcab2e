// The picture returned by a decode call: the current picture, read from the
// frame view of its store. A store holding a field pair is returned as one
// frame: the fields are interleaved over the frame's rows, so the picture has
// the frame height and the frame width as stride.
//
// Through the field-pair frame output a frame coded as two fields comes out
// once, when its second field has been decoded: a call that ends on the first
// field of a pair returns no picture and leaves the filter's history alone, so
// that the history only ever holds whole frames.
#include "avcdec/syntax/field_pair_output.h"
#include "avcdec/syntax/picture_buffer.h"

namespace {

// A field whose store does not hold the opposite field yet (the first field of
// a pair, or a field that stays unpaired).
bool unpaired_field(AvcContext* ctx, const AvcPictureRecord* picture) {
  if (picture->structure != kAvcStructTop && picture->structure != kAvcStructBottom) return false;
  const AvcDpbEntry* entry = avcdec_entry_of_store(ctx, picture->store_index);
  const uint32_t opposite = picture->structure == kAvcStructTop ? kAvcBottomBit : kAvcTopBit;
  return entry == nullptr || (entry->used & opposite) == 0;
}

bool through_field_pair_output(const AvcContext* ctx, const AvcPictureRecord* frame) {
  return ctx->field_pair_frame && (frame->interlace_mode == 1 || frame->interlace_mode == 2);
}

}  // namespace

int32_t avcdec_output_current_picture(AvcContext* ctx, AvcPicture* pic) {
  AvcPictureRecord* picture = ctx->current_picture;
  if (picture == nullptr || ctx->picture_buffer == nullptr) return AVCDEC_NO_PICTURE;
  if (ctx->mbs_decoded != picture->pic_size_in_mbs) picture->incomplete = 1;
  AvcPictureRecord* frame = picture->frame;
  if (through_field_pair_output(ctx, frame) && unpaired_field(ctx, picture)) return AVCDEC_NO_PICTURE;
  const uint32_t store = frame->store_index;
  pic->y = ctx->store_y[store];
  pic->cb = ctx->store_cb[store];
  pic->cr = ctx->store_cr[store];
  pic->width = int32_t(frame->width);
  pic->height = int32_t(frame->height);
  pic->luma_stride = int32_t(frame->luma_stride);
  pic->chroma_stride = int32_t(frame->chroma_stride);
  pic->crop_left = int32_t(frame->crop_left);
  pic->crop_right = int32_t(frame->crop_right);
  pic->crop_top = int32_t(frame->crop_top);
  pic->crop_bottom = int32_t(frame->crop_bottom);
  pic->store_index = int32_t(store);
  pic->private_attribute = frame->private_attribute;
  // A second field settles the pair now: smallest POC, flags ORed.
  pic->incomplete = int32_t(frame->incomplete | picture->incomplete);
  pic->idr = int32_t(frame->idr | picture->idr);
  pic->user1 = frame->user1;
  pic->user2 = frame->user2;
  pic->pic_order_cnt = frame->poc;
  pic->sei_private = frame->sei_private;
  pic->stats = &frame->stats;
  if (through_field_pair_output(ctx, frame)) avcdec_output_field_pair(ctx, pic, frame->interlace_mode);
  return AVCDEC_OK;
}

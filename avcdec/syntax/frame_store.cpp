// Frame stores: creation and reset of the picture buffer block, the search for
// a free store, hand-over to the output ring and release from it.
#include <cstring>

#include "avcdec/syntax/output_ring.h"
#include "avcdec/syntax/picture_buffer.h"

namespace {

void link_views(AvcPictureBuffer* buffer, uint32_t store) {
  AvcPictureRecord* views = buffer->views[store];
  for (uint32_t v = 0; v < 3; ++v) {
    // The whole record is cleared first, so no flag survives from an earlier stream.
    views[v] = AvcPictureRecord{};
    // The three records of a store (frame, top, bottom) point at each other, and structure takes
    // the index v.
    views[v].frame = &views[0];
    views[v].top = &views[1];
    views[v].bottom = &views[2];
    views[v].store_index = store;
    views[v].structure = v;
    views[v].poc = kAvcNoPoc;
  }
  // Only the frame record's store_state is read by the search and by release.
  views[0].store_state = kAvcStoreFree;
}

uint32_t pending_in_ring(const AvcContext* ctx) {
  // Adding the ring size before subtracting keeps the unsigned value from wrapping; with size 8,
  // write 2 and read 6, it gives 4.
  return (ctx->ring_write + kAvcOutputRingSize - ctx->ring_read) % kAvcOutputRingSize;
}

}  // namespace

bool avcdec_create_picture_state(AvcContext* ctx) {
  // The block's contents are not set here; avcdec_reset_picture_state sets them up.
  ctx->picture_buffer = static_cast<AvcPictureBuffer*>(avcdec_aligned_alloc(sizeof(AvcPictureBuffer)));
  return ctx->picture_buffer != nullptr;
}

void avcdec_free_picture_state(AvcContext* ctx) {
  avcdec_aligned_free(ctx->picture_buffer);
  // Set to null so that a later reset returns at once.
  ctx->picture_buffer = nullptr;
}

void avcdec_reset_picture_state(AvcContext* ctx) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  if (buffer == nullptr) return;
  for (uint32_t store = 0; store < kAvcMaxFrameStores; ++store) link_views(buffer, store);
  for (AvcDpbEntry& entry : buffer->entries) entry = AvcDpbEntry{};
  buffer->count = 0;
  buffer->max_long_term_frame_idx = -1;
  buffer->last_field_store = -1;
  buffer->last_output_poc = kAvcNoPoc;
  buffer->last_had_mmco5 = 0;
  buffer->current_long_term_idx = -1;
  buffer->poc = AvcPocState{};
  for (uint32_t i = 0; i < kAvcRefListSize; ++i) {
    ctx->ref_list0[i] = nullptr;
    ctx->ref_list1[i] = nullptr;
  }
  ctx->ref_list0_length = 0;
  ctx->ref_list1_length = 0;
}

// The store must be below kAvcMaxFrameStores.
AvcPictureRecord* avcdec_frame_view(AvcContext* ctx, uint32_t store) { return &ctx->picture_buffer->views[store][0]; }

int32_t avcdec_find_free_store(AvcContext* ctx) {
  // First fit, bounded by both the configured count and the array size.
  for (uint32_t store = 0; store < ctx->frame_store_count && store < kAvcMaxFrameStores; ++store) {
    const AvcPictureRecord* frame = avcdec_frame_view(ctx, store);
    // A held store or the one being decoded is skipped even when marked free.
    if (frame->store_state == kAvcStoreFree && !frame->held && int32_t(store) != ctx->current_store) {
      return int32_t(store);
    }
  }
  // fill_gap stops filling on -1.
  return -1;
}

void avcdec_queue_output(AvcContext* ctx, AvcPictureRecord* frame_view) {
  if (frame_view->non_existing) return;  // never shown; its store is free already
  // A full ring would overwrite a waiting store, which then never came back:
  // release the oldest first.
  if (pending_in_ring(ctx) >= kAvcOutputRingSize - 1) {
    AvcPicture unused{};
    avcdec_release_output(ctx, &unused);
  }
  // Marked before the push; avcdec_release_frame_store frees only Waiting stores.
  frame_view->store_state = kAvcStoreWaiting;
  avcdec_ring_push(ctx, frame_view->store_index);
}

void avcdec_release_frame_store(AvcContext* ctx, uint32_t store_index) {
  if (ctx->picture_buffer == nullptr || store_index >= kAvcMaxFrameStores) return;
  AvcPictureRecord* frame = avcdec_frame_view(ctx, store_index);
  // A second release finds Free and changes nothing.
  if (frame->store_state == kAvcStoreWaiting) frame->store_state = kAvcStoreFree;
}

void avcdec_count_slice_bytes(AvcContext* ctx, uint32_t nal_size) {
  if (ctx->current_picture == nullptr) return;
  // Bytes go to the frame record, so both fields of a pair add to one total.
  ctx->current_picture->frame->stats.coded_bytes += nal_size;
}

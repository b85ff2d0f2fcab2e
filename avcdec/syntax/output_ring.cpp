// Output ring of frame-store indices (see output_ring.h).
#include "avcdec/syntax/output_ring.h"

#include "avcdec/syntax/context.h"
#include "avcdec/syntax/picture_buffer.h"

void avcdec_ring_push(AvcContext* ctx, uint32_t store_index) {
  ctx->ring[ctx->ring_write] = store_index;
  ctx->ring_write = (ctx->ring_write + 1) % kAvcOutputRingSize;
}

// Starting at ring_read, the scan releases the first entry that holds a valid store index.
// ring_read then moves just past that entry.
int32_t avcdec_release_output(AvcContext* ctx, AvcPicture* pic) {
  if (ctx == nullptr || pic == nullptr) return AVCDEC_BAD_ARGUMENT;
  // Entries at or above the frame-store count were consumed already.
  for (uint32_t index = ctx->ring_read; index != ctx->ring_write; index = (index + 1) % kAvcOutputRingSize) {
    const uint32_t store = ctx->ring[index];
    if (store >= ctx->frame_store_count) continue;
    avcdec_release_frame_store(ctx, store);
    // Writing frame_store_count marks the entry as consumed, so later scans skip it.
    ctx->ring[index] = ctx->frame_store_count;
    ctx->ring_read = (index + 1) % kAvcOutputRingSize;
    return AVCDEC_OK;
  }
  // When nothing is left to release, the read index catches up with the write index.
  ctx->ring_read = ctx->ring_write;
  return AVCDEC_NO_PICTURE;
}

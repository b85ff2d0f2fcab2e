// The output ring: frame stores handed to output wait here for one NAL unit
// before avcdec_release_output frees them, so a picture handed to output stays
// intact at least until the end of the NAL unit in which it was queued.
#pragma once
#include <cstdint>

struct AvcContext;

// Appends a frame-store index (the picture buffer's avcdec_queue_output calls it
// after marking the store as waiting).
void avcdec_ring_push(AvcContext* ctx, uint32_t store_index);

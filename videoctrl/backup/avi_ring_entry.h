// The header of one entry of a channel writer's queue (the entry's data follows
// it directly in the queue), and the record that pairs such a header with a
// data buffer outside the queue.
#pragma once
#include <cstdint>

#include "platform/win/types.h"

struct AviRingEntry {
  int32_t audio;        // 1 for audio, 0 for video
  int32_t channel;      // backup channel 0..15 (0 for audio)
  int32_t time;         // seconds since 1970 (0 for audio)
  int32_t key;          // 1 for a key frame (0 for audio)
  int32_t size;         // bytes of data that follow
  SYSTEMTIME datetime;  // the frame's date and time; wMilliseconds holds its milliseconds
};
static_assert(sizeof(AviRingEntry) == 36, "queue entries carry a 36-byte header");

struct AviFrameRecord {
  AviRingEntry entry;
  uint8_t* data;
};

// Largest data of one entry: what fits below the queue's mark for pending video
// (0x300000) together with its header. The writer's buffers grow to it.
inline constexpr int32_t kAviEntryDataMax = 0x300000 - static_cast<int32_t>(sizeof(AviRingEntry));

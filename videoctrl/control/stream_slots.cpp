#include "videoctrl/control/stream_slots.h"

#include <cstdlib>
#include <cstring>

namespace vidrack {

class StreamSlots::Guard {
 public:
  explicit Guard(Slot& slot) : lock_(&slot.lock) { EnterCriticalSection(lock_); }
  ~Guard() { LeaveCriticalSection(lock_); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  CRITICAL_SECTION* lock_;
};

StreamSlots::StreamSlots() {
  for (Slot& slot : slots_) InitializeCriticalSection(&slot.lock);
}

StreamSlots::~StreamSlots() {
  for (Slot& slot : slots_) {
    std::free(slot.buffer);
    slot.buffer = nullptr;
    DeleteCriticalSection(&slot.lock);
  }
}

int StreamSlots::Push(int index, const StreamEntryHeader& header, const void* data) {
  if (!ValidSlot(index)) return kRefused;
  const int32_t size = header.size;
  if (size < 0 || size > kMaxEntryData || (size > 0 && !data)) return kRefused;

  Slot& slot = slots_[index];
  Guard guard(slot);
  if (!slot.buffer) {
    slot.buffer = static_cast<uint8_t*>(std::malloc(kBufferSize));
    if (!slot.buffer) return kNoMemory;
    Empty(slot);
  }
  const int32_t mode = mode_.load();
  if (mode == 0 && slot.write - slot.read > kRefuseLimit) return kRefused;

  const int32_t entry_size = static_cast<int32_t>(sizeof(StreamEntryHeader)) + size;
  if (slot.write + entry_size > kBufferSize) {
    // No room left: mode 1 drops the queue with this frame, as an overflow would have.
    if (mode != 1) return kRefused;
    Empty(slot);
    slot.need_key = 1;
    return kPushed;
  }
  std::memcpy(slot.buffer + slot.write, &header, sizeof header);
  if (size > 0) std::memcpy(slot.buffer + slot.write + sizeof header, data, static_cast<size_t>(size));
  slot.write += entry_size;

  if (mode == 1 && slot.write > kResetLimit) {
    Empty(slot);
    slot.need_key = 1;
  }
  return kPushed;
}

int StreamSlots::Pop(int index, StreamEntryHeader* header, uint8_t* data, int32_t capacity) {
  if (!ValidSlot(index) || !header || !data) return -1;
  Slot& slot = slots_[index];
  Guard guard(slot);
  if (!slot.buffer || slot.write - slot.read <= 0) return -1;

  std::memcpy(header, slot.buffer + slot.read, sizeof *header);
  const int32_t size = header->size;
  const int32_t entry_size = static_cast<int32_t>(sizeof *header) + size;
  const bool fits = size <= capacity;
  if (fits && size > 0) std::memcpy(data, slot.buffer + slot.read + sizeof *header, static_cast<size_t>(size));

  const int32_t next = slot.read + entry_size;
  const int32_t rest = slot.write - next;
  if (rest > 0) std::memmove(slot.buffer, slot.buffer + next, static_cast<size_t>(rest));
  slot.write = rest;
  slot.read = 0;

  if (!fits) return -1;
  if (slot.need_key) {
    int32_t key = 0;
    ProbeResyncPoint(data, size, &key);
    if (!key) return -1;
    slot.need_key = 0;
  }
  return 0;
}

int StreamSlots::ProbeResyncPoint(const uint8_t* b, int32_t length, int32_t* key) {
  if (!b || length < 4 || b[0] != 0) return -1;
  if (b[1] == 0 && b[2] == 0 && b[3] == 1) {
    if (length < 5) return -1;
    const int nal_type = b[4] & 0x1F;
    *key = (nal_type == 7 || nal_type == 6) ? 1 : 0;
    return 2;
  }
  if (b[1] == 0 && b[2] == 1) {
    if (b[3] == 0xB0) {
      *key = 1;
      return 0;
    }
    if (b[3] == 0xB2 || b[3] == 0xB3 || b[3] == 0xB6) {
      *key = 0;
      return 0;
    }
  }
  return -1;
}

void StreamSlots::SetBufferMode(int32_t mode) {
  if (mode == mode_.load()) return;
  Slot& slot = slots_[0];
  Guard guard(slot);
  Empty(slot);
  slot.need_key = 1;
  mode_.store(mode);
}

void StreamSlots::Clear(int index, void (*under_lock)(void*, int), void* context) {
  if (!ValidSlot(index)) return;
  Slot& slot = slots_[index];
  Guard guard(slot);
  if (under_lock) under_lock(context, index);
  Empty(slot);
  slot.need_key = 1;
}

void StreamSlots::FreeBuffers() {
  for (Slot& slot : slots_) {
    Guard guard(slot);
    std::free(slot.buffer);
    slot.buffer = nullptr;
    Empty(slot);
  }
}

int32_t StreamSlots::Pending(int index) {
  if (!ValidSlot(index)) return 0;
  Guard guard(slots_[index]);
  return slots_[index].write - slots_[index].read;
}

bool StreamSlots::NeedsKey(int index) {
  if (!ValidSlot(index)) return false;
  Guard guard(slots_[index]);
  return slots_[index].need_key != 0;
}

bool StreamSlots::HasBuffer(int index) {
  if (!ValidSlot(index)) return false;
  Guard guard(slots_[index]);
  return slots_[index].buffer != nullptr;
}

}  // namespace vidrack

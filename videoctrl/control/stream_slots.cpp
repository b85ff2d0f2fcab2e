/*
 * Per-slot ring queues of header-prefixed video frames, filled by the host's thread through Push
 * and drained by the decode threads through Pop. Each Slot's critical section is made in the
 * constructor and deleted in the destructor, and Guard holds it for one scope around every touch
 * of that slot's buffer, offsets, pending count and need_key. Push and Pop move bytes with CopyIn
 * and CopyOut, which split a copy at the buffer's end. An overflow in mode 1, Clear and a mode
 * change empty a slot and set need_key, so Pop drops entries until ProbeResyncPoint reports a key.
 */
#include "videoctrl/control/stream_slots.h"

#include <cstdlib>
#include <cstring>

namespace vidrack {

// Enters the slot's lock for its scope and leaves it on destruction; it cannot be copied, so each
// entry into the lock is left exactly once.
class StreamSlots::Guard {
 public:
  explicit Guard(Slot& slot) : m_lock(&slot.lock) { EnterCriticalSection(m_lock); }
  ~Guard() { LeaveCriticalSection(m_lock); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  CRITICAL_SECTION* m_lock;
};

StreamSlots::StreamSlots() {
  for (Slot& slot : m_slots) InitializeCriticalSection(&slot.lock);
}

StreamSlots::~StreamSlots() {
  for (Slot& slot : m_slots) {
    std::free(slot.buffer);
    slot.buffer = nullptr;
    DeleteCriticalSection(&slot.lock);
  }
}

int StreamSlots::Push(int index, const StreamEntryHeader& header, const void* data) {
  if (!ValidSlot(index)) return kRefused;
  const int32_t size = header.size;
  if (size < 0 || size > kMaxEntryData || (size > 0 && !data)) return kRefused;

  Slot& slot = m_slots[index];
  Guard guard(slot);
  // The buffer is allocated on the first push and again after FreeBuffers; Empty sets the fresh
  // ring's offsets and count to 0.
  if (!slot.buffer) {
    slot.buffer = static_cast<uint8_t*>(std::malloc(kBufferSize));
    if (!slot.buffer) return kNoMemory;
    Empty(slot);
  }
  const int32_t mode = m_mode.load();
  // Mode 0 refuses once more than 1048576 bytes are pending, even when the frame would still fit.
  if (mode == 0 && slot.pending > kRefuseLimit) return kRefused;

  const int32_t entrySize = static_cast<int32_t>(sizeof(StreamEntryHeader)) + size;
  // Equality is allowed: pending may reach all 1572864 bytes, with write back at read.
  if (slot.pending + entrySize > kBufferSize) {
    // No room left: mode 1 drops the queue with this frame, as an overflow would have.
    if (mode != 1) return kRefused;
    Empty(slot);
    slot.need_key = 1;
    return kPushed;
  }
  const int32_t dataAt = CopyIn(slot, slot.write, &header, static_cast<int32_t>(sizeof header));
  slot.write = CopyIn(slot, dataAt, data, size);
  slot.pending += entrySize;

  // The reset runs after queuing, so the frame just pushed is dropped too: pending 1179600 plus a
  // 100-byte entry gives 1179700, above 1179648.
  if (mode == 1 && slot.pending > kResetLimit) {
    Empty(slot);
    slot.need_key = 1;
  }
  return kPushed;
}

int StreamSlots::Pop(int index, StreamEntryHeader* header, uint8_t* data, int32_t capacity) {
  if (!ValidSlot(index) || !header || !data) return -1;
  Slot& slot = m_slots[index];
  Guard guard(slot);
  if (!slot.buffer || slot.pending <= 0) return -1;

  // The header is read first because its size field tells how many data bytes follow.
  const int32_t dataAt = CopyOut(slot, slot.read, header, static_cast<int32_t>(sizeof *header));
  const int32_t size = header->size;
  const int32_t entrySize = static_cast<int32_t>(sizeof *header) + size;
  const bool fits = size <= capacity;
  if (fits) CopyOut(slot, dataAt, data, size);

  // Only this entry leaves the queue; an emptied ring starts again at the front.
  slot.read = (dataAt + size) % kBufferSize;
  slot.pending -= entrySize;
  if (slot.pending == 0) Empty(slot);

  if (!fits) return -1;
  // While a key is awaited, each entry without one is taken and answered as -1; key stays 0 when
  // the probe matches nothing.
  if (slot.need_key) {
    int32_t key = 0;
    ProbeResyncPoint(data, size, &key);
    if (!key) return -1;
    slot.need_key = 0;
  }
  return 0;
}

int32_t StreamSlots::CopyIn(Slot& slot, int32_t offset, const void* bytes, int32_t size) {
  // With offset kBufferSize - 10 and size 32, first is 10: ten bytes go at the end, 22 at the
  // front, and 22 is returned.
  const int32_t first = size < kBufferSize - offset ? size : kBufferSize - offset;
  const auto* from = static_cast<const uint8_t*>(bytes);
  if (first > 0) std::memcpy(slot.buffer + offset, from, static_cast<size_t>(first));
  if (size > first) std::memcpy(slot.buffer, from + first, static_cast<size_t>(size - first));
  return (offset + size) % kBufferSize;
}

int32_t StreamSlots::CopyOut(const Slot& slot, int32_t offset, void* bytes, int32_t size) {
  const int32_t first = size < kBufferSize - offset ? size : kBufferSize - offset;
  auto* to = static_cast<uint8_t*>(bytes);
  if (first > 0) std::memcpy(to, slot.buffer + offset, static_cast<size_t>(first));
  if (size > first) std::memcpy(to + first, slot.buffer, static_cast<size_t>(size - first));
  return (offset + size) % kBufferSize;
}

int StreamSlots::ProbeResyncPoint(const uint8_t* b, int32_t length, int32_t* key) {
  // b[0..3] are read only after length is at least 4, and b[4] only after it is at least 5.
  if (!b || length < 4 || b[0] != 0) return -1;
  if (b[1] == 0 && b[2] == 0 && b[3] == 1) {
    if (length < 5) return -1;
    const int nalType = b[4] & 0x1F;
    *key = (nalType == 7 || nalType == 6) ? 1 : 0;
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
  if (mode == m_mode.load()) return;
  Slot& slot = m_slots[0];
  Guard guard(slot);
  Empty(slot);
  slot.need_key = 1;
  m_mode.store(mode);
}

void StreamSlots::Clear(int index, void (*underLock)(void*, int), void* context) {
  if (!ValidSlot(index)) return;
  Slot& slot = m_slots[index];
  Guard guard(slot);
  // The callback and the emptying both run under the slot's lock, so no Pop on this slot comes
  // between them.
  if (underLock) underLock(context, index);
  Empty(slot);
  slot.need_key = 1;
}

void StreamSlots::FreeBuffers() {
  for (Slot& slot : m_slots) {
    Guard guard(slot);
    std::free(slot.buffer);
    slot.buffer = nullptr;
    // need_key keeps its value; only the buffer and the offsets are reset.
    Empty(slot);
  }
}

int32_t StreamSlots::Pending(int index) {
  if (!ValidSlot(index)) return 0;
  Guard guard(m_slots[index]);
  return m_slots[index].pending;
}

bool StreamSlots::NeedsKey(int index) {
  if (!ValidSlot(index)) return false;
  Guard guard(m_slots[index]);
  return m_slots[index].need_key != 0;
}

bool StreamSlots::HasBuffer(int index) {
  if (!ValidSlot(index)) return false;
  Guard guard(m_slots[index]);
  return m_slots[index].buffer != nullptr;
}

}  // namespace vidrack

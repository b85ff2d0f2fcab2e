// The four stream slots: per-slot queues of compressed video frames between the host's
// thread (which pushes one frame per call) and the decode threads (which take them).
//
// A slot is a ring buffer of entries, each a 32-byte StreamEntryHeader followed by the
// frame's bytes, wrapping at the buffer's end where it must. Taking an entry copies out
// only that entry; the rest of the queue stays where it is. The limits below count the
// pending bytes, so they hold as for a buffer emptied from the front. The buffer is
// allocated on the first push and bounded:
//   - buffer mode 1 (the default): when the queue passes kResetLimit bytes, or a frame would
//     not fit, the slot is emptied and waits for the next resync point (an entry that
//     starts with a sequence parameter set or SEI, or an MPEG-4 visual object sequence);
//   - buffer mode 0: a push is refused while more than kRefuseLimit bytes are pending, or
//     when the frame would not fit.
// A frame above kMaxEntryData bytes (the decode threads' entry buffer) or of negative size
// is refused in every mode.
//
// Each slot's lock lives as long as this object, so pushes stay safe whether or not the
// control has a window. Everything of a slot (buffer, positions, need-key flag) is touched
// only under its lock; the buffer mode is an atomic word.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "platform/win/synch.h"

namespace vidrack {

// Written in front of each queued frame; eight 32-bit words.
struct StreamEntryHeader {
  int32_t time = 0;       // seconds since 1970, as the host gave them
  int32_t msec = 0;       // milliseconds
  int32_t reserved0 = 0;
  int32_t size = 0;       // data bytes that follow the header
  int32_t slot = 0;       // the slot index it was pushed to
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
  uint32_t data_tag = 0;  // low 32 bits of the caller's data address; informative only
};
static_assert(sizeof(StreamEntryHeader) == 32);

class StreamSlots {
 public:
  static constexpr int kSlotCount = 4;
  static constexpr int32_t kBufferSize = 0x180000;
  static constexpr int32_t kRefuseLimit = 0x100000;
  static constexpr int32_t kResetLimit = 0x120000;
  static constexpr int32_t kMaxEntryData = 0x80000;

  // Push results.
  static constexpr int kPushed = 0;
  static constexpr int kRefused = -1;
  static constexpr int kNoMemory = -28;

  StreamSlots();
  ~StreamSlots();
  StreamSlots(const StreamSlots&) = delete;
  StreamSlots& operator=(const StreamSlots&) = delete;

  // Appends header and header.size bytes of data to `slot`. kPushed (also when mode 1
  // dropped the slot's queue), kRefused (bad slot or size, mode 0 full, no room) or
  // kNoMemory (the slot's buffer could not be allocated; the next push tries again).
  int Push(int slot, const StreamEntryHeader& header, const void* data);

  // Takes the oldest entry of `slot`: its header into *header and its data into `data`
  // (capacity bytes). 0 when an entry was taken; -1 when the slot is empty, has no
  // buffer, or the entry taken was dropped (no resync point while one is awaited, or
  // larger than capacity).
  int Pop(int slot, StreamEntryHeader* header, uint8_t* data, int32_t capacity);

  // Classifies the start of an entry: 2 for an H.264 start code (*key 1 for NAL type 7
  // or 6), 0 for an MPEG-4 part 2 start code (*key 1 for a visual object sequence start),
  // -1 otherwise (key untouched). Reads no byte at or past `length`.
  static int ProbeResyncPoint(const uint8_t* bytes, int32_t length, int32_t* key);

  // Mode 1 resyncs on overflow, 0 refuses; any other value refuses only what does not fit.
  // A change of mode empties slot 0 and makes it wait for a resync point; setting the
  // current mode again changes nothing.
  void SetBufferMode(int32_t mode);
  int32_t BufferMode() const { return m_mode.load(); }

  // Empties `slot` and makes it wait for a resync point; `underLock` (may be null) runs
  // while the slot's lock is held, with `context`.
  void Clear(int slot, void (*underLock)(void* context, int slot) = nullptr, void* context = nullptr);

  // Frees every slot's buffer (pending entries are lost); the next push allocates again.
  void FreeBuffers();

  // Observers for the owner and for tests.
  int32_t Pending(int slot);
  bool NeedsKey(int slot);
  bool HasBuffer(int slot);

  static bool ValidSlot(int slot) { return slot >= 0 && slot < kSlotCount; }

 private:
  struct Slot {
    uint8_t* buffer = nullptr;
    int32_t read = 0;     // offset of the oldest entry
    int32_t write = 0;    // offset just past the newest entry
    int32_t pending = 0;  // bytes queued from read to write (the whole buffer when full)
    int32_t need_key = 0;
    CRITICAL_SECTION lock{};
  };

  class Guard;
  static void Empty(Slot& slot) { slot.read = slot.write = slot.pending = 0; }
  // Copies `size` bytes into the ring at `offset`, or out of it, wrapping at the end;
  // answer the offset past them.
  static int32_t CopyIn(Slot& slot, int32_t offset, const void* bytes, int32_t size);
  static int32_t CopyOut(const Slot& slot, int32_t offset, void* bytes, int32_t size);

  std::array<Slot, kSlotCount> m_slots;
  std::atomic<int32_t> m_mode{1};
};

}  // namespace vidrack

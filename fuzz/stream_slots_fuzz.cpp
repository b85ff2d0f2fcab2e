// The stream slots' push and take with arbitrary slots, sizes, capacities and buffer modes.
// What is taken is always a whole entry that was pushed to that slot, in order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "videoctrl/control/stream_slots.h"

using vidrack::StreamEntryHeader;
using vidrack::StreamSlots;

namespace {

// The largest frame pushed: small enough for many pushes per input, large enough that some
// dozens of them reach the slots' reset and refusal limits.
constexpr int32_t kMaxFrame = 0x10000;

// Frames carry their push number in their last four bytes, so a taken frame names its origin.
std::vector<uint8_t> MakeFrame(FuzzedDataProvider& input, uint32_t number, int32_t size) {
  std::vector<uint8_t> frame(static_cast<size_t>(size), static_cast<uint8_t>(number));
  // A chosen start: a resync point (SPS, SEI, visual object sequence) or anything.
  static constexpr uint8_t kStarts[][5] = {
      {0, 0, 0, 1, 0x67}, {0, 0, 0, 1, 0x06}, {0, 0, 1, 0xB0, 0}, {0, 0, 0, 1, 0x41}, {0, 0, 1, 0xB6, 0}};
  const size_t start = input.ConsumeIntegralInRange<size_t>(0, 5);
  if (start < 5 && !frame.empty()) std::memcpy(frame.data(), kStarts[start], std::min<size_t>(5, frame.size()));
  // The number goes in last: in a frame of 5 to 8 bytes the start and the number overlap.
  if (size >= 4) std::memcpy(frame.data() + size - 4, &number, 4);
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  auto slots = std::make_unique<StreamSlots>();
  static std::vector<uint8_t> taken(StreamSlots::kMaxEntryData);
  uint32_t pushes = 0;
  std::deque<uint32_t> order[StreamSlots::kSlotCount];  // push numbers per slot, oldest first
  int operations = 0;
  while (input.remaining_bytes() > 0 && ++operations < 150) {
    const int slot = input.ConsumeIntegralInRange<int>(-1, StreamSlots::kSlotCount);
    switch (input.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:
      case 1: {
        int32_t frameSize = input.ConsumeIntegralInRange<int32_t>(-2, kMaxFrame);
        if (input.ConsumeBool()) frameSize = input.ConsumeIntegral<int32_t>();  // any size at all
        const uint32_t number = ++pushes;
        const std::vector<uint8_t> frame = MakeFrame(input, number, std::clamp(frameSize, 0, kMaxFrame));
        StreamEntryHeader header;
        header.size = frameSize;
        header.slot = slot;
        header.time = static_cast<int32_t>(number);
        if (frameSize > kMaxFrame) continue;  // the header claims more than the caller holds
        if (slots->Push(slot, header, frame.data()) == StreamSlots::kPushed && StreamSlots::ValidSlot(slot))
          order[slot].push_back(number);
        break;
      }
      case 2: {
        const int32_t capacity = input.ConsumeIntegralInRange<int32_t>(0, StreamSlots::kMaxEntryData);
        StreamEntryHeader header;
        if (slots->Pop(slot, &header, taken.data(), capacity) == 0) {
          if (header.size < 0 || header.size > capacity || !StreamSlots::ValidSlot(slot)) std::abort();
          // Entries come out in push order, some perhaps dropped before them.
          const auto number = static_cast<uint32_t>(header.time);
          auto& pending = order[slot];
          while (!pending.empty() && pending.front() != number) pending.pop_front();
          if (pending.empty()) std::abort();
          pending.pop_front();
          if (header.size >= 5 && std::memcmp(taken.data() + header.size - 4, &number, 4) != 0) std::abort();
        }
        break;
      }
      case 3: slots->SetBufferMode(input.ConsumeIntegralInRange<int32_t>(-1, 2)); break;
      case 4: slots->Clear(slot); break;
      case 5: slots->FreeBuffers(); break;
    }
    if (StreamSlots::ValidSlot(slot)) {
      const int32_t pending = slots->Pending(slot);
      if (pending < 0 || pending > StreamSlots::kBufferSize) std::abort();
    }
  }
  return 0;
}

/*
 * Drives StreamSlots only through its public calls and checks it as a set of per-slot byte queues:
 * Push appends a header and its data, Pop hands back the oldest entry, and Pending counts the
 * header and data bytes still waiting. The helpers Frame, Push, Pop and FillTo build entries whose
 * bytes can be recognised and bring a slot to an exact pending count, so the tests can probe each
 * buffer mode's limits byte for byte. Mode 0 refuses what would pass its limit or the buffer's
 * end. Mode 1 empties the slot instead and then drops entries until a resync point comes. Other
 * modes fill past both limits. The last tests wrap the queue round the buffer and run takers
 * against a pusher on every slot.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "videoctrl/control/stream_slots.h"

namespace {

using vidrack::StreamEntryHeader;
using vidrack::StreamSlots;

// Every entry costs this many bytes of the slot's buffer on top of its data, so Pending grows by
// kHeader + size per push; the tests' own comments put it at 32.
constexpr int32_t kHeader = sizeof(StreamEntryHeader);

// An entry of `size` bytes that starts with `prefix` and then counts up from `seed`.
std::vector<uint8_t> Frame(int32_t size, std::vector<uint8_t> prefix = {}, uint8_t seed = 0) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // Bytes past the prefix keep counting by position and not from the prefix's end: with a 5-byte
  // prefix and seed 0, byte 5 holds 5. seed + i wraps modulo 256 through the cast.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = i < prefix.size() ? prefix[i] : static_cast<uint8_t>(seed + i);
  return bytes;
}

const std::vector<uint8_t> kSps = {0, 0, 0, 1, 0x67};
const std::vector<uint8_t> kSei = {0, 0, 0, 1, 0x06};
const std::vector<uint8_t> kIdr = {0, 0, 0, 1, 0x65};
const std::vector<uint8_t> kVos = {0, 0, 1, 0xB0};
const std::vector<uint8_t> kVop = {0, 0, 1, 0xB6};

int Push(StreamSlots& slots, int slot, const std::vector<uint8_t>& data, int32_t time = 0) {
  // The header's size always matches the data, and the slot is stamped in so the popped header can
  // be checked against the slot it came from.
  StreamEntryHeader header;
  header.time = time;
  header.size = static_cast<int32_t>(data.size());
  header.slot = slot;
  return slots.Push(slot, header, data.data());
}

struct Popped {
  int result;
  StreamEntryHeader header;
  std::vector<uint8_t> data;
};

Popped Pop(StreamSlots& slots, int slot) {
  // Offers the largest buffer Pop could need, then trims it to the popped header's size, or to
  // nothing when Pop fails, so a failed pop carries empty data.
  Popped popped{};
  popped.data.resize(StreamSlots::kMaxEntryData);
  popped.result = slots.Pop(slot, &popped.header, popped.data.data(), StreamSlots::kMaxEntryData);
  popped.data.resize(popped.result == 0 ? static_cast<size_t>(popped.header.size) : 0);
  return popped;
}

// Fills `slot` until exactly `pending` bytes wait in it.
void FillTo(StreamSlots& slots, int slot, int32_t pending) {
  // Each pass pushes at most 0x40000 data bytes. From 0 to 0x100000, three entries of 0x40020
  // bytes reach 0xC0060, and a last one of 0x3FF80 data bytes lands exactly on the target. A gap
  // smaller than kHeader cannot be closed and fails the assertion.
  while (slots.Pending(slot) < pending) {
    const int32_t room = pending - slots.Pending(slot) - kHeader;
    ASSERT_GE(room, 0);
    ASSERT_EQ(Push(slots, slot, Frame(std::min(room, 0x40000))), 0);
  }
  ASSERT_EQ(slots.Pending(slot), pending);
}

TEST(StreamSlots, EntriesComeOutInOrderWithTheirHeaders) {
  StreamSlots slots;
  // A slot's buffer exists only after its first push.
  EXPECT_FALSE(slots.HasBuffer(2));
  ASSERT_EQ(Push(slots, 2, Frame(100, {}, 1), 11), 0);
  ASSERT_EQ(Push(slots, 2, Frame(0), 12), 0);
  ASSERT_EQ(Push(slots, 2, Frame(7, {}, 3), 13), 0);
  EXPECT_TRUE(slots.HasBuffer(2));
  // Three headers plus 100 + 0 + 7 data bytes: the empty entry still costs a header.
  EXPECT_EQ(slots.Pending(2), 3 * kHeader + 107);

  for (auto [time, expected] : {std::pair{11, Frame(100, {}, 1)}, {12, Frame(0)}, {13, Frame(7, {}, 3)}}) {
    const Popped popped = Pop(slots, 2);
    ASSERT_EQ(popped.result, 0);
    EXPECT_EQ(popped.header.time, time);
    EXPECT_EQ(popped.header.slot, 2);
    EXPECT_EQ(popped.data, expected);
  }
  // Once the slot is drained, Pop reports -1 rather than an empty entry.
  EXPECT_EQ(Pop(slots, 2).result, -1);
  EXPECT_EQ(Pop(slots, 1).result, -1);  // never pushed: no buffer
}

TEST(StreamSlots, RefusesBadSlotsAndSizes) {
  StreamSlots slots;
  const std::vector<uint8_t> data = Frame(16);
  StreamEntryHeader header;
  header.size = 16;
  // Only slots 0 to 3 are accepted.
  for (int slot : {-1, 4, 1000}) EXPECT_EQ(slots.Push(slot, header, data.data()), -1) << slot;

  // A negative size and a null data pointer are each refused.
  header.size = -1;
  EXPECT_EQ(slots.Push(0, header, data.data()), -1);
  header.size = 16;
  EXPECT_EQ(slots.Push(0, header, nullptr), -1);

  // kMaxEntryData is the largest data size accepted. One byte more is refused and leaves the slot
  // empty, and exactly that many bytes go through and come back unchanged.
  const std::vector<uint8_t> biggest = Frame(StreamSlots::kMaxEntryData);
  header.size = StreamSlots::kMaxEntryData + 1;
  std::vector<uint8_t> too_big(static_cast<size_t>(header.size));
  EXPECT_EQ(slots.Push(0, header, too_big.data()), -1);
  EXPECT_EQ(slots.Pending(0), 0);
  EXPECT_EQ(Push(slots, 0, biggest), 0);
  EXPECT_EQ(Pop(slots, 0).data, biggest);
}

TEST(StreamSlots, ModeZeroAcceptsAtTheLimitAndRefusesPastIt) {
  StreamSlots slots;
  slots.SetBufferMode(0);
  FillTo(slots, 1, 0x100000);
  EXPECT_EQ(Push(slots, 1, Frame(1)), 0);  // 0x100000 pending: accepted
  EXPECT_EQ(slots.Pending(1), 0x100000 + kHeader + 1);
  EXPECT_EQ(Push(slots, 1, Frame(1)), -1);  // 0x100021 pending: refused, nothing appended
  EXPECT_EQ(slots.Pending(1), 0x100000 + kHeader + 1);

  // A slot one byte past the limit refuses even a 1-byte entry, and in mode 0 the refusal does not
  // start the wait for a resync point.
  StreamSlots exact;
  exact.SetBufferMode(0);
  FillTo(exact, 3, 0x100001);
  EXPECT_EQ(Push(exact, 3, Frame(1)), -1);
  EXPECT_FALSE(exact.NeedsKey(3));
}

TEST(StreamSlots, ModeZeroRefusesAFrameThatDoesNotFit) {
  StreamSlots slots;
  slots.SetBufferMode(0);
  FillTo(slots, 0, 0x100000);
  // 0x100000 + 32 + 0x80000 passes the 0x180000-byte buffer.
  EXPECT_EQ(Push(slots, 0, Frame(StreamSlots::kMaxEntryData)), -1);
  EXPECT_EQ(slots.Pending(0), 0x100000);
  // This is room for one more entry ending exactly at the buffer's end: 0x180000 - 0x100000 - 32 =
  // 0x7FFE0 data bytes. It is accepted although pending already stands at the mode's limit.
  const int32_t room = StreamSlots::kBufferSize - 0x100000 - kHeader;
  EXPECT_EQ(Push(slots, 0, Frame(room)), 0);
  EXPECT_EQ(slots.Pending(0), StreamSlots::kBufferSize);
}

TEST(StreamSlots, ModeOneOverflowEmptiesTheSlotAndResyncs) {
  StreamSlots slots;
  // A new StreamSlots starts in mode 1.
  ASSERT_EQ(slots.BufferMode(), 1);
  // Leaves room for exactly one empty entry, so the next push ends at 0x120000.
  FillTo(slots, 0, 0x120000 - kHeader);
  EXPECT_EQ(Push(slots, 0, Frame(0)), 0);  // write at exactly 0x120000: kept
  EXPECT_EQ(slots.Pending(0), 0x120000);
  EXPECT_FALSE(slots.NeedsKey(0));
  EXPECT_EQ(Push(slots, 0, Frame(1)), 0);  // past 0x120000: everything dropped, success
  EXPECT_EQ(slots.Pending(0), 0);
  EXPECT_TRUE(slots.NeedsKey(0));

  // While waiting, entries that are no resync point are dropped on taking.
  for (const auto& prefix : {kIdr, kVop, std::vector<uint8_t>{1, 2, 3, 4, 5}}) {
    ASSERT_EQ(Push(slots, 0, Frame(40, prefix)), 0);
    EXPECT_EQ(Pop(slots, 0).result, -1);
    EXPECT_TRUE(slots.NeedsKey(0));
  }
  // An entry that starts like kSps ends the wait and is handed out, and the kIdr entry behind it
  // then comes out normally.
  ASSERT_EQ(Push(slots, 0, Frame(40, kSps)), 0);
  ASSERT_EQ(Push(slots, 0, Frame(40, kIdr)), 0);
  EXPECT_EQ(Pop(slots, 0).data, Frame(40, kSps));
  EXPECT_FALSE(slots.NeedsKey(0));
  EXPECT_EQ(Pop(slots, 0).data, Frame(40, kIdr));
}

TEST(StreamSlots, ModeOneFrameWithoutRoomDropsTheSlot) {
  StreamSlots slots;
  // 0x110000 is under mode 1's 0x120000 limit, but 0x110000 + 32 + 0x80000 passes the
  // 0x180000-byte buffer. The push therefore still empties the slot and reports success.
  FillTo(slots, 2, 0x110000);
  EXPECT_EQ(Push(slots, 2, Frame(StreamSlots::kMaxEntryData, kSps)), 0);
  EXPECT_EQ(slots.Pending(2), 0);
  EXPECT_TRUE(slots.NeedsKey(2));
}

TEST(StreamSlots, ResyncPointsEndTheWait) {
  // Each of these prefixes is a resync point: Clear puts a fresh slot into the wait, and the first
  // entry pushed ends it.
  for (const auto& prefix : {kSps, kSei, kVos, std::vector<uint8_t>{0, 0, 0, 1, 0xE7}}) {
    StreamSlots slots;
    slots.Clear(1);
    ASSERT_TRUE(slots.NeedsKey(1));
    ASSERT_EQ(Push(slots, 1, Frame(8, prefix)), 0);
    EXPECT_EQ(Pop(slots, 1).result, 0);
    EXPECT_FALSE(slots.NeedsKey(1));
  }
}

TEST(StreamSlots, ProbeReadsNoByteOfAShortEntry) {
  struct Case {
    std::vector<uint8_t> bytes;
    int result;
    int32_t key;
  };
  // Matching four-byte prefixes yield 2 and three-byte ones yield 0, each setting key to 1 or 0. A
  // wrong first byte, an unmatched byte after the prefix (0xB1), or an entry that is only a prefix
  // or empty yields -1 and leaves key at 7.
  const Case cases[] = {
      {{0, 0, 0, 1, 0x67}, 2, 1}, {{0, 0, 0, 1, 0x26}, 2, 1}, {{0, 0, 0, 1, 0x65}, 2, 0},
      {{0, 0, 1, 0xB0}, 0, 1},    {{0, 0, 1, 0xB3}, 0, 0},    {{0, 0, 1, 0xB6}, 0, 0},
      {{0, 0, 1, 0xB1}, -1, 7},   {{1, 0, 0, 1, 0x67}, -1, 7}, {{0, 0, 0, 1}, -1, 7},
      {{0, 0, 1}, -1, 7},         {{}, -1, 7},
  };
  for (const Case& c : cases) {
    // An exact-size heap copy lets ASan catch a read past the entry.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[c.bytes.size()]);
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.get());
    int32_t key = 7;
    EXPECT_EQ(StreamSlots::ProbeResyncPoint(bytes.get(), static_cast<int32_t>(c.bytes.size()), &key), c.result)
        << c.bytes.size();
    EXPECT_EQ(key, c.key) << c.bytes.size();
  }
}

TEST(StreamSlots, ShortEntriesWhileWaitingAreDropped) {
  StreamSlots slots;
  slots.Clear(0);
  // Entries too short to hold a prefix and the byte after it are pushed normally, but while the
  // slot waits Pop drops each of them and the wait goes on.
  ASSERT_EQ(Push(slots, 0, {0, 0, 0, 1}), 0);
  ASSERT_EQ(Push(slots, 0, {}), 0);
  EXPECT_EQ(Pop(slots, 0).result, -1);
  EXPECT_EQ(Pop(slots, 0).result, -1);
  EXPECT_TRUE(slots.NeedsKey(0));
}

TEST(StreamSlots, ChangingTheModeEmptiesSlotZeroOnly) {
  StreamSlots slots;
  for (int slot = 0; slot < 4; ++slot) ASSERT_EQ(Push(slots, slot, Frame(10)), 0);
  slots.SetBufferMode(1);  // the current mode: nothing happens
  EXPECT_EQ(slots.Pending(0), kHeader + 10);
  EXPECT_FALSE(slots.NeedsKey(0));

  // A real change of mode empties slot 0 and starts its wait, and leaves slots 1 to 3 as they
  // were.
  slots.SetBufferMode(0);
  EXPECT_EQ(slots.BufferMode(), 0);
  EXPECT_EQ(slots.Pending(0), 0);
  EXPECT_TRUE(slots.NeedsKey(0));
  for (int slot = 1; slot < 4; ++slot) {
    EXPECT_EQ(slots.Pending(slot), kHeader + 10);
    EXPECT_FALSE(slots.NeedsKey(slot));
  }
}

TEST(StreamSlots, OtherModesNeitherRefuseNorResetButStayInTheBuffer) {
  StreamSlots slots;
  // 7 is neither 0 nor 1, so the slot fills past both of their limits without resetting. An entry
  // that would pass the buffer's end is refused, and nothing is dropped.
  slots.SetBufferMode(7);
  FillTo(slots, 1, 0x140000);
  EXPECT_FALSE(slots.NeedsKey(1));
  EXPECT_EQ(Push(slots, 1, Frame(StreamSlots::kMaxEntryData)), -1);
  EXPECT_EQ(slots.Pending(1), 0x140000);
}

TEST(StreamSlots, FreedBuffersAreAllocatedAgainByTheNextPush) {
  StreamSlots slots;
  ASSERT_EQ(Push(slots, 3, Frame(10)), 0);
  // FreeBuffers drops the buffers along with their entries, and a later push allocates the slot's
  // buffer again.
  slots.FreeBuffers();
  EXPECT_FALSE(slots.HasBuffer(3));
  EXPECT_EQ(Pop(slots, 3).result, -1);
  ASSERT_EQ(Push(slots, 3, Frame(12)), 0);
  EXPECT_EQ(Pop(slots, 3).data, Frame(12));
}

// Entries whose header or data cross the end of the buffer come out whole: the queue is
// brought to `left` bytes before the end, with one entry still waiting in front of it.
TEST(StreamSlots, EntriesAcrossTheBufferEndComeOutWhole) {
  for (const int32_t left : {0, 1, 10, 31, 32, 40, 200}) {
    SCOPED_TRACE(left);
    StreamSlots slots;
    slots.SetBufferMode(2);  // neither refuses nor resets: the buffer can be filled
    // largest + kHeader = kMaxEntryData, so each of the first two entries takes exactly
    // kMaxEntryData bytes.
    const int32_t largest = StreamSlots::kMaxEntryData - kHeader;
    // The third entry takes the rest of the buffer except `left` bytes. With left under 32 the
    // next header crosses the end, and from 32 to 131 the 100 data bytes after it do. At 0 the
    // entry starts at the buffer's start, and at 200 both later entries fit before the end.
    const int32_t second = StreamSlots::kBufferSize - left - 2 * StreamSlots::kMaxEntryData - kHeader;
    ASSERT_EQ(Push(slots, 1, Frame(largest, {}, 1), 0), 0);
    ASSERT_EQ(Push(slots, 1, Frame(largest, {}, 1), 1), 0);
    ASSERT_EQ(Push(slots, 1, Frame(second, {}, 2), 2), 0);
    // Taking the first two entries frees 2 * kMaxEntryData bytes for the entries pushed next.
    ASSERT_EQ(Pop(slots, 1).header.time, 0);
    ASSERT_EQ(Pop(slots, 1).header.time, 1);
    ASSERT_EQ(Push(slots, 1, Frame(100, {}, 3), 3), 0);
    ASSERT_EQ(Push(slots, 1, Frame(7, {}, 4), 4), 0);
    // Only the third entry and the two new ones remain.
    EXPECT_EQ(slots.Pending(1), second + 100 + 7 + 3 * kHeader);
    for (auto [time, expected] : {std::pair{2, Frame(second, {}, 2)}, {3, Frame(100, {}, 3)}, {4, Frame(7, {}, 4)}}) {
      const Popped popped = Pop(slots, 1);
      ASSERT_EQ(popped.result, 0);
      EXPECT_EQ(popped.header.time, time);
      EXPECT_EQ(popped.header.size, static_cast<int32_t>(expected.size()));
      EXPECT_EQ(popped.data, expected);
    }
    EXPECT_EQ(slots.Pending(1), 0);
  }
}

// Long runs of pushes and takes in every buffer mode, the queue wrapping round the buffer
// many times: what comes out, and what is pending, follow a plain queue of the entries.
TEST(StreamSlots, WrappingQueueFollowsAPlainQueueInEveryMode) {
  for (const int32_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    StreamSlots slots;
    slots.SetBufferMode(mode);
    std::vector<std::pair<int32_t, int32_t>> queue;  // (time, size) of the entries pushed
    size_t front = 0;
    int32_t pending = 0;
    uint32_t random = 12345;
    std::vector<uint8_t> taken(StreamSlots::kMaxEntryData);
    StreamEntryHeader header;
    // Pops slot 3 and checks the entry against the front of the model queue: same time, same size,
    // and data counting up from the time's low byte.
    const auto take_front = [&] {
      ASSERT_EQ(slots.Pop(3, &header, taken.data(), StreamSlots::kMaxEntryData), 0);
      const auto [time, size] = queue[front++];
      ASSERT_EQ(header.time, time);
      ASSERT_EQ(header.size, size);
      ASSERT_TRUE(std::equal(taken.begin(), taken.begin() + size, Frame(size, {}, static_cast<uint8_t>(time)).begin()));
      pending -= kHeader + size;
    };
    for (int32_t time = 0; time < 200; ++time) {
      // A linear congruential step from a fixed seed, so every run pushes the same 200 sizes, each
      // under 0x18000 bytes.
      random = random * 1103515245u + 12345u;
      const int32_t size = static_cast<int32_t>((random >> 8) % 0x18000);
      ASSERT_EQ(Push(slots, 3, Frame(size, {}, static_cast<uint8_t>(time)), time), 0);
      queue.emplace_back(time, size);
      pending += kHeader + size;
      ASSERT_EQ(slots.Pending(3), pending);
      // Take none, one or two, and more while the queue is near both modes' limits, so it
      // neither empties often nor overflows.
      const int takes = static_cast<int>((random >> 4) % 3);
      // Extra takes while pending exceeds 0xA0000 keep it under 0xA0000 + 32 + 0x18000 after any
      // push. That is below mode 0's 0x100000 and mode 1's 0x120000, so no push is refused or
      // reset.
      for (int take = 0; (take < takes || pending > 0xA0000) && front < queue.size(); ++take) {
        take_front();
        ASSERT_EQ(slots.Pending(3), pending);
      }
    }
    while (front < queue.size()) take_front();
    EXPECT_EQ(slots.Pending(3), 0);
    // No push passed a limit, so the slot never started waiting.
    EXPECT_FALSE(slots.NeedsKey(3));
  }
}

// A pusher and a taker on every slot at once: every entry taken is whole and in order.
TEST(StreamSlots, ConcurrentPushAndTakeKeepEntriesWhole) {
  StreamSlots slots;
  // Mode 0 refuses a push into a full slot instead of emptying it, so a taker loses no entries
  // already queued.
  slots.SetBufferMode(0);
  std::atomic<bool> done{false};
  std::vector<std::thread> takers;
  std::atomic<int> bad{0};
  for (int slot = 0; slot < 4; ++slot) {
    takers.emplace_back([&, slot] {
      std::vector<uint8_t> data(StreamSlots::kMaxEntryData);
      StreamEntryHeader header;
      int32_t last = -1;
      // Keeps taking after done is set until the slot is empty, so entries pushed just before the
      // flag are still checked.
      while (!done.load() || slots.Pending(slot) > 0) {
        if (slots.Pop(slot, &header, data.data(), StreamSlots::kMaxEntryData) != 0) continue;
        // Times must rise strictly, and the first data byte must be the time's low byte set as
        // Frame's prefix. Refused pushes leave gaps in the times but cannot reorder them.
        if (header.time <= last || data[0] != static_cast<uint8_t>(header.time)) ++bad;
        last = header.time;
      }
    });
  }
  for (int i = 0; i < 2000; ++i)
    for (int slot = 0; slot < 4; ++slot) Push(slots, slot, Frame(100 + i % 50, {static_cast<uint8_t>(i)}), i);
  done.store(true);
  for (auto& taker : takers) taker.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace

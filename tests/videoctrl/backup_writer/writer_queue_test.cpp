// The channel writer's 4 MB queue, filled while its thread is not yet started.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/videoctrl/backup_support/avi_test_support.h"
#include "videoctrl/backup/avi_file.h"

namespace {

// Builds a video record stamped at second 1000 whose size field is set apart from the buffer's
// length, so the tests can claim sizes the buffer does not hold; the buffer must outlive the
// record, which only points into it.
AviFrameRecord Frame(std::vector<uint8_t>& data, int32_t size) {
  AviFrameRecord record{};
  record.entry.time = 1000;
  record.entry.size = size;
  record.data = data.data();
  return record;
}

// Each test gets a writer opened on its own temporary directory with the thread not started, so
// pushed entries stay queued until the test pops them.
class QueueFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(writer_.Open(SystemPathOf(dir_.path()) + u"/q.", 0, 0, 0), 1); }
  TempDir dir_;
  CAVIFile writer_;
};

// Each size is refused by both push calls and nothing enters the queue: -36 makes size plus the
// 36-byte entry header come to zero, 0x7FFFFFFF would overflow a 32-bit int once the header is
// added, and 0x80000000 is the most negative int32.
TEST_F(QueueFixture, HostileSizesAreRefusedWithoutTouchingTheQueue) {
  std::vector<uint8_t> data(kAviEntryDataMax + 64, 0xAB);
  for (int32_t size : {-1, -36, kAviEntryDataMax + 1, kAviQueueBytes, 0x7FFFFFFF, static_cast<int32_t>(0x80000000)}) {
    SCOPED_TRACE(size);
    AviFrameRecord record = Frame(data, size);
    EXPECT_EQ(writer_.PushFrame(&record), 0);
    EXPECT_EQ(writer_.PushAudio(data.data(), size, SYSTEMTIME{}), 0);
  }
  // A record with a valid size but no data pointer, a null record and null audio data are refused
  // as well, and the queue stays empty.
  AviFrameRecord noData = Frame(data, 10);
  noData.data = nullptr;
  EXPECT_EQ(writer_.PushFrame(&noData), 0);
  EXPECT_EQ(writer_.PushFrame(nullptr), 0);
  EXPECT_EQ(writer_.PushAudio(nullptr, 10, SYSTEMTIME{}), 0);
  EXPECT_EQ(writer_.QueuePendingBytes(), 0);
}

// With its 36-byte header a kAviEntryDataMax entry comes to exactly 0x300000, the mark video may
// not pass, and 0x100000 more (audio of 0x100000 - 36 bytes plus header) reaches kAviQueueBytes,
// after which even one byte of audio is refused.
TEST_F(QueueFixture, VideoThatWouldPassThreeMegabytesIsRefusedAndTheQueueKept) {
  std::vector<uint8_t> data(kAviEntryDataMax, 0x5A);
  AviFrameRecord lone = Frame(data, kAviEntryDataMax);
  EXPECT_EQ(writer_.PushFrame(&lone), 1) << "a lone entry may use the whole mark";
  EXPECT_EQ(writer_.QueuePendingBytes(), 0x300000);
  std::vector<uint8_t> one(1, 1);
  AviFrameRecord small = Frame(one, 1);
  EXPECT_EQ(writer_.PushFrame(&small), 0);
  EXPECT_EQ(writer_.QueuePendingBytes(), 0x300000) << "what was queued stays";
  // Audio may still use the rest of the 4 MB.
  EXPECT_EQ(writer_.PushAudio(data.data(), 0x100000 - 36, SYSTEMTIME{}), 1);
  EXPECT_EQ(writer_.QueuePendingBytes(), kAviQueueBytes);
  EXPECT_EQ(writer_.PushAudio(data.data(), 1, SYSTEMTIME{}), 0);
}

// Each 1000000-byte frame takes 1000036 bytes, so three hold 3000108; a fourth would reach
// 4000144, past 0x300000 (3145728), while a frame of 3145728 - 3000108 - 36 = 145584 bytes lands
// exactly on it.
TEST_F(QueueFixture, VideoFillsUpToTheMarkEntryByEntry) {
  std::vector<uint8_t> data(1000000, 0x5A);
  AviFrameRecord record = Frame(data, 1000000);
  EXPECT_EQ(writer_.PushFrame(&record), 1);
  EXPECT_EQ(writer_.PushFrame(&record), 1);
  EXPECT_EQ(writer_.PushFrame(&record), 1);
  EXPECT_EQ(writer_.PushFrame(&record), 0) << "past 0x300000 pending";
  EXPECT_EQ(writer_.QueuePendingBytes(), 3 * (1000000 + 36));
  AviFrameRecord rest = Frame(data, 0x300000 - 3 * (1000000 + 36) - 36);
  EXPECT_EQ(writer_.PushFrame(&rest), 1) << "exactly up to the mark";
  EXPECT_EQ(writer_.QueuePendingBytes(), 0x300000);
}

// A key video frame, then audio, then a nearly maximal frame come out in push order with their
// sizes, key and audio flags; the check at kAviEntryDataMax - 101 reads the last byte of the large
// frame.
TEST_F(QueueFixture, EntriesComeOutWholeAndInOrder) {
  std::vector<uint8_t> a(5, 1), b(kAviEntryDataMax - 100, 2);
  AviFrameRecord ra = Frame(a, 5), rb = Frame(b, kAviEntryDataMax - 100);
  ra.entry.key = 1;
  ASSERT_EQ(writer_.PushFrame(&ra), 1);
  ASSERT_EQ(writer_.PushAudio(a.data(), 3, SYSTEMTIME{}), 1);
  ASSERT_EQ(writer_.PushFrame(&rb), 1);
  std::vector<uint8_t> buffer(kAviEntryDataMax);
  AviFrameRecord out{};
  out.data = buffer.data();
  ASSERT_EQ(writer_.PopEntry(&out), 1);
  EXPECT_EQ(out.entry.size, 5);
  EXPECT_EQ(out.entry.key, 1);
  EXPECT_EQ(out.entry.audio, 0);
  ASSERT_EQ(writer_.PopEntry(&out), 1);
  EXPECT_EQ(out.entry.audio, 1);
  EXPECT_EQ(out.entry.size, 3);
  ASSERT_EQ(writer_.PopEntry(&out), 1);
  EXPECT_EQ(out.entry.size, kAviEntryDataMax - 100);
  EXPECT_EQ(buffer[kAviEntryDataMax - 101], 2);
  // An empty queue pops nothing, and a record with no buffer is refused as well.
  EXPECT_EQ(writer_.PopEntry(&out), 0);
  out.data = nullptr;
  EXPECT_EQ(writer_.PopEntry(&out), 0);
}

// The queue is a ring: after entries were taken out, later ones run past the buffer's end and
// on from its start, an entry's header or its data split there.

// Entry n's bytes, so an entry that comes out torn, or out of turn, shows.
std::vector<uint8_t> Pattern(int n, int32_t size) {
  // Byte i is n * 31 + i % 251, cut to 8 bits: the 251-byte period does not line up with
  // power-of-two offsets, and the 31 shift sets one entry's bytes apart from its neighbours'.
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(n * 31 + static_cast<int>(i % 251));
  return bytes;
}

// Takes `bytes` (at least 37) of audio through the empty queue, which then starts that far into its ring.
void MoveQueueStart(CAVIFile& writer, int32_t bytes) {
  // Each round pushes one audio entry of step - 36 data bytes and pops it at once, which leaves
  // the queue empty but moves its start forward by step bytes.
  std::vector<uint8_t> data(kAviEntryDataMax, 0), out(kAviEntryDataMax);
  AviFrameRecord pop{};
  pop.data = out.data();
  while (bytes > 0) {
    // Steps stay at most 0x200000 so their data fits the kAviEntryDataMax pop buffer; a remainder
    // of 1 to 36 is avoided by taking 37 less now, e.g. 0x200000 + 10 becomes 0x200000 - 37 and
    // then 47, so every entry keeps at least one data byte.
    int32_t step = std::min(bytes, 0x200000);
    if (bytes - step > 0 && bytes - step < 37) step -= 37;
    ASSERT_EQ(writer.PushAudio(data.data(), step - 36, SYSTEMTIME{}), 1);
    ASSERT_EQ(writer.PopEntry(&pop), 1);
    bytes -= step;
  }
  ASSERT_EQ(writer.QueuePendingBytes(), 0);
}

// Every case gets a fresh writer whose queue start has been moved, then repeats the limit checks
// and the whole-entry checks; the first data bytes are compared byte for byte, so an entry torn at
// the ring's end shows.
TEST(WriterQueueRing, TheLimitsHoldAndEntriesComeOutWholeWhereverTheQueueStarts) {
  struct Case {
    const char* what;
    int32_t start;  // bytes into the ring
  } cases[] = {
      {"early in the ring", 37},
      {"in its middle", kAviQueueBytes / 2},
      {"the first header split at the end", kAviQueueBytes - 20},
      {"the first entry's data split at the end", kAviQueueBytes - 40},
      {"the second header split at the end", 0x100000 + 10},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CAVIFile writer;
    // Each case opens its own file name (ringa., ringb., ...) in the shared directory.
    ASSERT_EQ(writer.Open(SystemPathOf(dir.path()) + u"/ring" + std::u16string(1, u'a' + n++) + u".", 0, 0, 0), 1);
    MoveQueueStart(writer, c.start);
    // A lone video entry may use the whole mark, video past it is refused, audio fills the rest.
    std::vector<uint8_t> video = Pattern(1, kAviEntryDataMax), audio = Pattern(2, 0x100000 - 36), one(1, 1);
    AviFrameRecord lone = Frame(video, kAviEntryDataMax);
    lone.entry.key = 1;
    EXPECT_EQ(writer.PushFrame(&lone), 1);
    AviFrameRecord small = Frame(one, 1);
    EXPECT_EQ(writer.PushFrame(&small), 0);
    EXPECT_EQ(writer.QueuePendingBytes(), 0x300000);
    EXPECT_EQ(writer.PushAudio(audio.data(), 0x100000 - 36, SYSTEMTIME{}), 1);
    EXPECT_EQ(writer.QueuePendingBytes(), kAviQueueBytes);
    EXPECT_EQ(writer.PushAudio(one.data(), 1, SYSTEMTIME{}), 0);

    std::vector<uint8_t> buffer(kAviEntryDataMax);
    AviFrameRecord out{};
    out.data = buffer.data();
    ASSERT_EQ(writer.PopEntry(&out), 1);
    EXPECT_EQ(out.entry.audio, 0);
    EXPECT_EQ(out.entry.key, 1);
    EXPECT_EQ(out.entry.time, 1000);
    ASSERT_EQ(out.entry.size, kAviEntryDataMax);
    EXPECT_TRUE(std::equal(video.begin(), video.end(), buffer.begin()));
    ASSERT_EQ(writer.PopEntry(&out), 1);
    EXPECT_EQ(out.entry.audio, 1);
    ASSERT_EQ(out.entry.size, 0x100000 - 36);
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), buffer.begin()));
    EXPECT_EQ(writer.PopEntry(&out), 0);
    EXPECT_EQ(writer.QueuePendingBytes(), 0);
  }
}

TEST_F(QueueFixture, EntriesComeOutWholeAndInOrderLapAfterLap) {
  // Sizes of every sort, video and audio by turns, kept some entries deep, for several laps of
  // the ring: its end falls at a different place in an entry each lap.
  std::mt19937 random(40);
  // The fixed seed 40 makes the sizes the same on every run; every fifth entry is up to 200000
  // bytes, the rest up to 3000, and zero sizes occur.
  std::vector<int32_t> sizes;
  std::uniform_int_distribution<int32_t> small(0, 3000), large(0, 200000);
  for (int n = 0; n < 4000; ++n) sizes.push_back(n % 5 == 0 ? large(random) : small(random));
  // Odd-numbered entries are audio unless their size is zero; those zero-sized ones are pushed as
  // video instead.
  const auto isAudio = [&](int n) { return n % 2 == 1 && sizes[n] > 0; };
  constexpr int kDepth = 12;
  std::vector<uint8_t> buffer(kAviEntryDataMax);
  AviFrameRecord out{};
  out.data = buffer.data();
  // Pushing runs up to kDepth entries ahead of popping, so the queue is never drained and its
  // contents move steadily around the ring over the 4000 entries.
  int pushed = 0;
  for (int popped = 0; popped < static_cast<int>(sizes.size()); ++popped) {
    for (; pushed < static_cast<int>(sizes.size()) && pushed - popped < kDepth; ++pushed) {
      std::vector<uint8_t> data = Pattern(pushed, sizes[pushed]);
      if (isAudio(pushed)) {
        ASSERT_EQ(writer_.PushAudio(data.data(), sizes[pushed], SYSTEMTIME{}), 1);
      } else {
        AviFrameRecord record = Frame(data, sizes[pushed]);
        // Only video records carry a time, set to the entry's number so that order shows when it
        // comes out; audio is checked by its flag, size and bytes.
        record.entry.time = pushed;
        ASSERT_EQ(writer_.PushFrame(&record), 1);
      }
    }
    SCOPED_TRACE(popped);
    ASSERT_EQ(writer_.PopEntry(&out), 1);
    EXPECT_EQ(out.entry.audio, isAudio(popped) ? 1 : 0);
    if (!isAudio(popped)) {
      EXPECT_EQ(out.entry.time, popped);
    }
    ASSERT_EQ(out.entry.size, sizes[popped]);
    const std::vector<uint8_t> expected = Pattern(popped, sizes[popped]);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
  }
  EXPECT_EQ(writer_.PopEntry(&out), 0);
  EXPECT_EQ(writer_.QueuePendingBytes(), 0);
}

}  // namespace

// The channel writer's 4 MB queue, filled while its thread is not yet started.
#include <gtest/gtest.h>

#include <vector>

#include "videoctrl/backup/avi_file.h"
#include "tests/videoctrl/backup_support/avi_test_support.h"

namespace {

AviFrameRecord Frame(std::vector<uint8_t>& data, int32_t size) {
  AviFrameRecord record{};
  record.entry.time = 1000;
  record.entry.size = size;
  record.data = data.data();
  return record;
}

class QueueFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(writer_.Open(SystemPathOf(dir_.path()) + u"/q.", 0, 0, 0), 1); }
  TempDir dir_;
  CAVIFile writer_;
};

TEST_F(QueueFixture, HostileSizesAreRefusedWithoutTouchingTheQueue) {
  std::vector<uint8_t> data(kAviEntryDataMax + 64, 0xAB);
  for (int32_t size : {-1, -36, kAviEntryDataMax + 1, kAviQueueBytes, 0x7FFFFFFF, static_cast<int32_t>(0x80000000)}) {
    SCOPED_TRACE(size);
    AviFrameRecord record = Frame(data, size);
    EXPECT_EQ(writer_.PushFrame(&record), 0);
    EXPECT_EQ(writer_.PushAudio(data.data(), size, SYSTEMTIME{}), 0);
  }
  AviFrameRecord noData = Frame(data, 10);
  noData.data = nullptr;
  EXPECT_EQ(writer_.PushFrame(&noData), 0);
  EXPECT_EQ(writer_.PushFrame(nullptr), 0);
  EXPECT_EQ(writer_.PushAudio(nullptr, 10, SYSTEMTIME{}), 0);
  EXPECT_EQ(writer_.QueuePendingBytes(), 0);
}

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
  EXPECT_EQ(writer_.PopEntry(&out), 0);
  out.data = nullptr;
  EXPECT_EQ(writer_.PopEntry(&out), 0);
}

}  // namespace

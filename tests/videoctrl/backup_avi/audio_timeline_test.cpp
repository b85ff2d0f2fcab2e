// Audio placed by its time into three-second blocks.
#include <gtest/gtest.h>

#include <vector>

#include "videoctrl/backup/audio_timeline.h"

namespace {

std::vector<uint8_t> Bytes(size_t n, uint8_t value) { return std::vector<uint8_t>(n, value); }

TEST(AudioTimeline, PiecesGoWhereTheirTimeSaysAndContinueWithinTolerance) {
  AudioTimeline t;
  const std::vector<uint8_t> a = Bytes(1000, 0xA1), b = Bytes(1000, 0xB2), c = Bytes(100, 0xC3);
  t.Place(0, 100, a.data(), 1000);  // byte 1600
  t.Place(0, 162, b.data(), 1000);  // 2 ms past the end of a: goes right behind it
  t.Place(1, 0, c.data(), 100);     // far from the end of b: by its time, byte 16000
  const uint8_t* block = t.OldestBlock();
  EXPECT_EQ(block[1599], AudioTimeline::kSilence);
  EXPECT_EQ(block[1600], 0xA1);
  EXPECT_EQ(block[2599], 0xA1);
  EXPECT_EQ(block[2600], 0xB2);
  EXPECT_EQ(block[3599], 0xB2);
  EXPECT_EQ(block[3600], AudioTimeline::kSilence);
  EXPECT_EQ(block[16000], 0xC3);
  EXPECT_EQ(t.PlacedInOldestBlock(), 16100);
  EXPECT_EQ(t.DroppedBytes(), 0);
}

TEST(AudioTimeline, BlocksAreDueOneSecondAfterTheirEndAndMoveTheWindow) {
  AudioTimeline t;
  EXPECT_FALSE(t.BlockEndsBefore(2));
  EXPECT_TRUE(t.BlockEndsBefore(3));
  const std::vector<uint8_t> late = Bytes(16, 0x55);
  t.Place(2, 999, late.data(), 16);  // the last millisecond of block 0
  EXPECT_EQ(t.OldestBlock()[AudioTimeline::kBlockBytes - 16], 0x55);
  t.AdvanceBlock();
  EXPECT_FALSE(t.BlockEndsBefore(5));
  EXPECT_TRUE(t.BlockEndsBefore(6));
  EXPECT_EQ(t.PlacedInOldestBlock(), 0);
  t.Place(2, 0, late.data(), 16);  // before the written block: dropped
  EXPECT_EQ(t.DroppedBytes(), 16);
  t.Place(12, 0, late.data(), 16);  // beyond the window of three blocks: dropped
  EXPECT_EQ(t.DroppedBytes(), 32);
  t.Place(-5, 0, late.data(), 16);
  t.Place(INT32_MAX, 999, late.data(), 16);
  EXPECT_EQ(t.DroppedBytes(), 64);
  t.Place(11, 999, late.data(), 32);  // straddles the window's end: the part inside stays
  EXPECT_EQ(t.DroppedBytes(), 80);
}

TEST(AudioTimeline, APieceWhosePlaceIsTakenContinuesBehindTheFurthestPieceAndOverwritesNothing) {
  AudioTimeline t;
  const std::vector<uint8_t> a = Bytes(1000, 0xA1), b = Bytes(1000, 0xB2), c = Bytes(100, 0xC3), d = Bytes(10, 0xD4);
  t.Place(0, 0, a.data(), 1000);
  t.Place(0, 0, b.data(), 1000);   // the same stamp: behind a
  t.Place(0, 10, c.data(), 100);   // inside a: behind b
  t.Place(1, 0, d.data(), 10);     // far ahead: by its time
  const uint8_t* block = t.OldestBlock();
  EXPECT_EQ(block[0], 0xA1);
  EXPECT_EQ(block[999], 0xA1);
  EXPECT_EQ(block[1000], 0xB2);
  EXPECT_EQ(block[1999], 0xB2);
  EXPECT_EQ(block[2000], 0xC3);
  EXPECT_EQ(block[2099], 0xC3);
  EXPECT_EQ(block[2100], AudioTimeline::kSilence);
  EXPECT_EQ(block[16000], 0xD4);
  EXPECT_EQ(t.DroppedBytes(), 0);
  EXPECT_EQ(t.OldestBlockBytesUpTo(0), 16010);
  EXPECT_EQ(t.OldestBlockBytesUpTo(2), 32000) << "silence up to the end of the video";
  EXPECT_EQ(t.OldestBlockBytesUpTo(5), AudioTimeline::kBlockBytes);
}

}  // namespace

// Audio placed by its time into three-second blocks.
#include <gtest/gtest.h>

#include <string>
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

TEST(AudioTimeline, APieceWhosePlaceIsTakenContinuesBehindThePiecesThatHoldItAndOverwritesNothing) {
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

// The whole window, block after block (the timeline moves on).
std::vector<uint8_t> WholeWindow(AudioTimeline& t) {
  std::vector<uint8_t> all;
  for (int b = 0; b < AudioTimeline::kWindowBlocks; ++b) {
    all.insert(all.end(), t.OldestBlock(), t.OldestBlock() + AudioTimeline::kBlockBytes);
    t.AdvanceBlock();
  }
  return all;
}

TEST(AudioTimeline, OnlyBytesAlreadyWrittenMoveAPieceAndItGoesRightBehindThem) {
  struct Piece {
    int64_t second;
    int32_t ms;
    int32_t size;
    int64_t expectedAt;  // first byte in the window
  };
  struct Case {
    const char* what;
    std::vector<Piece> pieces;  // placed in this order
  } cases[] = {
      {"a piece stamped seconds ahead leaves the places before it free",
       {{0, 0, 960, 0}, {5, 0, 960, 80000}, {0, 60, 960, 960}, {0, 120, 960, 1920}}},
      {"a piece whose end runs into a written piece goes right behind that piece",
       {{0, 100, 960, 1600}, {0, 50, 960, 2560}}},
      {"a piece pushed behind one piece into the next goes behind that one too",
       {{0, 0, 960, 0}, {0, 110, 960, 1760}, {0, 40, 960, 2720}}},
      {"a piece fits a gap of its own length exactly", {{0, 0, 960, 0}, {0, 120, 960, 1920}, {0, 60, 960, 960}}},
      {"a piece continuing the one before it goes behind the piece that took its continuation",
       {{0, 60, 960, 960}, {0, 0, 960, 0}, {0, 60, 960, 1920}}},
      {"pieces stamped with one whole second follow one another",
       {{1, 0, 960, 16000}, {1, 0, 960, 16960}, {1, 0, 960, 17920}}},
      {"a piece stamped ahead moves only the pieces that meet its place",
       {{0, 0, 960, 0},
        {0, 300, 960, 4800},
        {0, 60, 960, 960},
        {0, 120, 960, 1920},
        {0, 180, 960, 2880},
        {0, 240, 960, 3840},
        {0, 300, 960, 5760},
        {0, 360, 960, 6720}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioTimeline t;
    std::vector<uint8_t> expected(static_cast<size_t>(AudioTimeline::kBlockBytes) * AudioTimeline::kWindowBlocks,
                                  AudioTimeline::kSilence);
    for (size_t k = 0; k < c.pieces.size(); ++k) {
      const Piece& p = c.pieces[k];
      std::vector<uint8_t> bytes(static_cast<size_t>(p.size));
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(k * 53 + i * 7 + i / 256);
      t.Place(p.second, p.ms, bytes.data(), p.size);
      std::copy(bytes.begin(), bytes.end(), expected.begin() + p.expectedAt);
    }
    EXPECT_EQ(t.DroppedBytes(), 0);
    const std::vector<uint8_t> window = WholeWindow(t);
    for (size_t k = 0; k < c.pieces.size(); ++k) {
      const auto at = expected.begin() + c.pieces[k].expectedAt;
      EXPECT_TRUE(std::equal(at, at + c.pieces[k].size, window.begin() + c.pieces[k].expectedAt))
          << "piece " << k << " not at " << c.pieces[k].expectedAt;
    }
    EXPECT_EQ(window, expected);
  }
}

TEST(AudioTimeline, TheWrittenBytesMoveOnWithTheWindow) {
  AudioTimeline t;
  const std::vector<uint8_t> a = Bytes(960, 0xA1), b = Bytes(960, 0xB2), c = Bytes(960, 0xC3), d = Bytes(100, 0xD4),
                             e = Bytes(960, 0xE5);
  t.Place(3, 0, a.data(), 960);    // the first byte of block 1
  t.Place(6, 500, e.data(), 960);  // 8000 bytes into block 2
  t.AdvanceBlock();
  t.Place(3, 0, b.data(), 960);  // its place is still taken once block 1 is the oldest
  EXPECT_EQ(t.OldestBlock()[0], 0xA1);
  EXPECT_EQ(t.OldestBlock()[960], 0xB2);
  t.Place(9, 500, c.data(), 960);  // 8000 bytes into the block that came into the window
  t.AdvanceBlock();
  t.AdvanceBlock();
  EXPECT_EQ(t.OldestBlock()[7999], AudioTimeline::kSilence);
  EXPECT_EQ(t.OldestBlock()[8000], 0xC3) << "at its time: nothing was written in the new block";
  EXPECT_EQ(t.DroppedBytes(), 0);
  t.Place(9, 500, d.data(), 100);  // the place of c: behind it
  EXPECT_EQ(t.OldestBlock()[8960], 0xD4);
  // A piece reaching back before the oldest block: its bytes there are gone,
  // the rest goes to its place, which is free.
  t.Place(8, 999, d.data(), 100);
  EXPECT_EQ(t.OldestBlock()[0], 0xD4);
  EXPECT_EQ(t.OldestBlock()[83], 0xD4);
  EXPECT_EQ(t.OldestBlock()[84], AudioTimeline::kSilence);
  EXPECT_EQ(t.DroppedBytes(), 16);
}

}  // namespace

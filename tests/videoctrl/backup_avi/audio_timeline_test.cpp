// Audio placed by its time into three-second blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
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
  EXPECT_EQ(t.OldestBlockBytesUpTo(0), 16100);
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
  EXPECT_EQ(t.OldestBlockBytesUpTo(0), 0);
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
  t.Place(0, 0, b.data(), 1000);  // the same stamp: behind a
  t.Place(0, 60, c.data(), 100);  // inside a: behind b, 65 ms after its place
  t.Place(1, 0, d.data(), 10);    // far ahead: by its time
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
       {{0, 100, 960, 1600}, {0, 70, 960, 2560}}},
      {"a piece pushed behind one piece into the next goes behind that one too",
       {{0, 100, 320, 1600}, {0, 0, 800, 0}, {0, 20, 960, 1920}}},
      {"a piece fits a gap of its own length exactly", {{0, 0, 960, 0}, {0, 180, 960, 2880}, {0, 60, 1920, 960}}},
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

TEST(AudioTimeline, PiecesContinueTheRunThroughBurstsAndLateStampsAndARunStartedFarBehindCatchesUp) {
  struct Piece {
    int32_t ms;
    int32_t size;
    int64_t from, to;  // the window bytes it takes (from == to: none)
    int32_t dropped;
  };
  struct Case {
    const char* what;
    std::vector<Piece> pieces;  // all stamped in second 0, placed in this order
  } cases[] = {
      {"a burst stamped a millisecond apart follows the run whole, however far behind its stamps it lies",
       {{0, 960, 0, 960, 0},
        {1, 960, 960, 1920, 0},
        {2, 960, 1920, 2880, 0},
        {3, 960, 2880, 3840, 0},
        {4, 960, 3840, 4800, 0},
        {5, 960, 4800, 5760, 0},
        {6, 960, 5760, 6720, 0},
        {7, 960, 6720, 7680, 0},
        {480, 960, 7680, 8640, 0}}},
      {"a piece stamped up to 100 ms late continues the run, and so does the piece after it",
       {{0, 960, 0, 960, 0}, {160, 960, 960, 1920, 0}, {120, 960, 1920, 2880, 0}}},
      {"a piece stamped more than 100 ms past the run's end starts a run at its stamp",
       {{0, 960, 0, 960, 0}, {170, 960, 2720, 3680, 0}}},
      {"a stamp running back starts a run at its stamped place; its bytes whose places are written are left out",
       {{200, 3200, 3200, 6400, 0}, {150, 4800, 2400, 3200, 4000}}},
      {"a run started more than 100 ms behind the written bytes: its head is left out, its tail goes to its "
       "stamped place right behind them, up to a piece ahead",
       {{240, 320, 3840, 4160, 0}, {0, 3200, 0, 3200, 0}, {100, 320, 3200, 3520, 0}, {50, 3200, 3520, 3840, 2880}}},
      {"a run started up to 100 ms behind the written bytes: moved whole",
       {{0, 3200, 0, 3200, 0}, {500, 320, 8000, 8320, 0}, {100, 960, 3200, 4160, 0}}},
      {"a stamp that repeats follows the piece before it however often it repeats",
       {{0, 960, 0, 960, 0}, {0, 960, 960, 1920, 0}, {0, 960, 1920, 2880, 0}, {0, 960, 2880, 3840, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioTimeline t;
    std::vector<uint8_t> expected(static_cast<size_t>(AudioTimeline::kBlockBytes) * AudioTimeline::kWindowBlocks,
                                  AudioTimeline::kSilence);
    int64_t dropped = 0;
    for (size_t k = 0; k < c.pieces.size(); ++k) {
      const Piece& p = c.pieces[k];
      std::vector<uint8_t> bytes(static_cast<size_t>(p.size));
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(k * 53 + i * 7 + i / 256);
      t.Place(0, p.ms, bytes.data(), p.size);
      dropped += p.dropped;
      EXPECT_EQ(t.DroppedBytes(), dropped) << "piece " << k;
      // What lands goes where its stamp says, or wholly right behind the run that held its place.
      const int64_t at = p.to - p.from == p.size ? p.from : p.ms * 16;
      for (int64_t b = p.from; b < p.to; ++b) expected[static_cast<size_t>(b)] = bytes[static_cast<size_t>(b - at)];
    }
    EXPECT_EQ(WholeWindow(t), expected);
  }
}

TEST(AudioTimeline, PiecesSharingAStampFollowOneAnotherAlsoWithAPieceOfAnotherStampPlacedBetween) {
  AudioTimeline t;
  const std::vector<uint8_t> a = Bytes(960, 0xA1), b = Bytes(960, 0xB2);
  for (int k = 0; k < 3; ++k) t.Place(0, 0, a.data(), 960);
  t.Place(1, 0, b.data(), 960);  // sound held for the pictures of its second comes in between
  t.Place(0, 0, a.data(), 960);
  EXPECT_EQ(t.DroppedBytes(), 0);
  EXPECT_EQ(t.OldestBlock()[3 * 960], 0xA1);
  EXPECT_EQ(t.OldestBlock()[4 * 960 - 1], 0xA1);
  EXPECT_EQ(t.OldestBlock()[4 * 960], AudioTimeline::kSilence);
  EXPECT_EQ(t.OldestBlock()[16000], 0xB2);
}

// Pieces of 960 bytes, each taken at a true time (ms) and stamped at a whole
// millisecond, placed in order as a writer places them. Every millisecond of
// sound (16 bytes) carries the number of its piece and its place in it, so
// where each landed is found in the blocks written and judged against the
// time it was taken.
struct PlacedRun {
  double worstLateMs = 0;
  double worstEarlyMs = 0;
  int64_t msOff45 = 0;  // milliseconds of sound 45 ms or more from their time
  int64_t missingBytes = 0;
  int64_t droppedBytes = 0;
};

PlacedRun PlaceRun(const std::vector<double>& takenMs, const std::vector<int64_t>& stampMs) {
  constexpr int32_t kPiece = 960, kCell = 16;
  AudioTimeline t;
  std::vector<uint8_t> track;
  const auto pieces = static_cast<int64_t>(takenMs.size());
  for (int64_t k = 0; k < pieces; ++k) {
    const int64_t ms = stampMs[static_cast<size_t>(k)];
    std::vector<uint8_t> bytes(kPiece);
    for (int32_t c = 0; c < kPiece / kCell; ++c) {
      std::memcpy(bytes.data() + c * kCell, &k, 4);
      bytes[static_cast<size_t>(c * kCell + 4)] = static_cast<uint8_t>(c);
      std::memset(bytes.data() + c * kCell + 5, 0xA5, kCell - 5);
    }
    t.Place(ms / 1000, static_cast<int32_t>(ms % 1000), bytes.data(), kPiece);
    while (t.BlockEndsBefore(ms / 1000 - 1)) {
      track.insert(track.end(), t.OldestBlock(), t.OldestBlock() + AudioTimeline::kBlockBytes);
      t.AdvanceBlock();
    }
  }
  PlacedRun run;
  run.droppedBytes = t.DroppedBytes();
  std::vector<bool> found(static_cast<size_t>(pieces) * (kPiece / kCell), false);
  for (size_t o = 0; o + kCell <= track.size(); ++o) {
    int64_t k = 0;
    std::memcpy(&k, track.data() + o, 4);
    const int c = track[o + 4];
    if (track[o + 5] != 0xA5 || track[o + kCell - 1] != 0xA5 || k < 0 || k >= pieces || c >= kPiece / kCell) continue;
    found[static_cast<size_t>(k * (kPiece / kCell) + c)] = true;
    const double late = static_cast<double>(o) / kCell - (takenMs[static_cast<size_t>(k)] + c);
    run.worstLateMs = std::max(run.worstLateMs, late);
    run.worstEarlyMs = std::max(run.worstEarlyMs, -late);
    run.msOff45 += std::fabs(late) >= 45;
    o += kCell - 1;
  }
  // Only what the written blocks could hold counts as missing.
  const auto written = static_cast<double>(track.size()) / kCell;
  for (int64_t k = 0; k < pieces; ++k)
    for (int c = 0; c < kPiece / kCell; ++c)
      if (!found[static_cast<size_t>(k * (kPiece / kCell) + c)] && takenMs[static_cast<size_t>(k)] + 100 < written)
        run.missingBytes += kCell;
  return run;
}

// 60 ms pieces taken one after another for `seconds`, stamped when taken.
std::vector<double> TakenEvery60Ms(int seconds, double rate = 1) {
  std::vector<double> taken;
  for (int64_t k = 0; k * 60 / rate < seconds * 1000.0; ++k) taken.push_back(static_cast<double>(k) * 60 / rate);
  return taken;
}
std::vector<int64_t> StampedWhenTaken(const std::vector<double>& taken) {
  std::vector<int64_t> stamps;
  for (double ms : taken) stamps.push_back(static_cast<int64_t>(std::floor(ms)));
  return stamps;
}

TEST(AudioTimeline, SoundReadInBurstsOrStampedLateNowAndThenIsKeptWholeAndReturnsToItsStampsWithinASecond) {
  const auto bursts = [](int pushes, int apartUs) {
    return [pushes, apartUs](std::vector<double>&, std::vector<int64_t>& stamps) {
      // Each burst is stamped from the time its first piece was taken, push by push.
      for (size_t k = 0; k < stamps.size(); ++k) {
        const size_t first = k / static_cast<size_t>(pushes) * static_cast<size_t>(pushes);
        stamps[k] = (stamps[first] * 1000 + static_cast<int64_t>(k - first) * apartUs) / 1000;
      }
    };
  };
  const auto onePieceLate = [](int64_t ms) {
    return [ms](std::vector<double>&, std::vector<int64_t>& stamps) { stamps[stamps.size() / 2] += ms; };
  };
  const auto onePieceMissing = [](std::vector<double>& taken, std::vector<int64_t>& stamps) {
    taken.erase(taken.begin() + static_cast<long>(taken.size() / 2));
    stamps.erase(stamps.begin() + static_cast<long>(stamps.size() / 2));
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<double>&, std::vector<int64_t>&)> feed;
    int64_t mostMsOff45;
  } cases[] = {
      {"bursts of 3 pushes 1 ms apart", bursts(3, 1000), 0},
      {"bursts of 5 pushes 1 ms apart", bursts(5, 1000), 0},
      {"bursts of 8 pushes 1 ms apart", bursts(8, 1000), 0},
      {"bursts of 3 pushes 200 us apart", bursts(3, 200), 0},
      {"bursts of 5 pushes 200 us apart", bursts(5, 200), 0},
      {"bursts of 8 pushes 200 us apart", bursts(8, 200), 0},
      {"one piece stamped 45 ms late", onePieceLate(45), 0},
      {"one piece stamped 60 ms late", onePieceLate(60), 0},
      {"one piece stamped 100 ms late", onePieceLate(100), 0},
      // It starts a run of its own: the sound after it lies late until the
      // pieces before it are a second behind, then 40 ms late.
      {"one piece stamped 150 ms late", onePieceLate(150), 1100},
      {"one piece stamped 60 ms early", onePieceLate(-60), 0},
      // The piece after the gap goes on from the one before it, as a piece
      // stamped late does; the next shows the gap, and silence fills it.
      {"one piece missing", onePieceMissing, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> taken = TakenEvery60Ms(20);
    std::vector<int64_t> stamps = StampedWhenTaken(taken);
    c.feed(taken, stamps);
    const PlacedRun run = PlaceRun(taken, stamps);
    EXPECT_EQ(run.missingBytes, run.droppedBytes) << "what is missing is counted";
    EXPECT_LE(run.msOff45, c.mostMsOff45);
    std::printf("%s: %lld ms 45 ms or more off, %.1f ms at worst, %lld bytes left out\n", c.what,
                static_cast<long long>(run.msOff45), std::max(run.worstLateMs, run.worstEarlyMs),
                static_cast<long long>(run.droppedBytes));
    EXPECT_LE(run.droppedBytes, c.mostMsOff45 > 100 ? 110 * 16 : 0) << "no more is left out than the run lay late";
  }
}

TEST(AudioTimeline, SoundFromADeviceOffItsRateIsHeldWithin40MillisecondsOfItsTimeLeavingOutOnlyItsExcess) {
  struct Case {
    const char* what;
    double rate;
    int seconds;
    double mostLateMs;
    double mostEarlyMs;
    bool drops;
  } cases[] = {// 40 ms, and the 0.1 ms the device gains over the second the run is judged by.
               {"100 ppm fast for an hour", 1.0001, 3600, 40.1, 0, true},
               // A fast device's last second runs 10 ms further than its earliest piece.
               {"1 % fast", 1.01, 120, 52, 0, true},
               // The first piece past 40 ms continues the run, as a piece stamped late does.
               {"1 % slow", 0.99, 120, 1, 42, false},
               {"exact", 1.0, 120, 1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> taken = TakenEvery60Ms(c.seconds, c.rate);
    const PlacedRun run = PlaceRun(taken, StampedWhenTaken(taken));
    std::printf("%s: %.1f ms late, %.1f ms early at worst, %lld bytes left out\n", c.what, run.worstLateMs,
                run.worstEarlyMs, static_cast<long long>(run.droppedBytes));
    EXPECT_LE(run.worstLateMs, c.mostLateMs);
    EXPECT_LE(run.worstEarlyMs, c.mostEarlyMs);
    EXPECT_LE(run.missingBytes, run.droppedBytes) << "what is missing is counted";
    EXPECT_EQ(run.droppedBytes > 0, c.drops);
    // A fast device leaves out what it brings too much, no more.
    const double excess = std::max(0.0, (c.rate - 1) * 16000 * c.seconds);
    EXPECT_LE(static_cast<double>(run.droppedBytes), excess);
  }
}

}  // namespace

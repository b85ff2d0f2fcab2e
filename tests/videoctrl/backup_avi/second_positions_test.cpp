// Which video frames of a channel are written, and at which chunks: the one rule
// the backup manager answers the host by and the channel writer writes by.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "videoctrl/backup/second_positions.h"

namespace {

// Chunk indexes of a second run from 0 to kChunks - 1, which the tables below take as 0..29.
constexpr int kChunks = kBackupChunksPerSecond;

// The wishes of frames that all belong to one second, none spilling: their
// earliest chunks packed from the second's start.
std::vector<SecondPositions::Wish> InSecond(const std::vector<uint16_t>& milliseconds) {
  std::vector<SecondPositions::Wish> wishes;
  for (size_t k = 0; k < milliseconds.size(); ++k)
    wishes.push_back({SecondPositions::ChunkOf(milliseconds[k]), static_cast<int>(k), kChunks - 1});
  return wishes;
}

std::vector<int> Placed(const std::vector<SecondPositions::Wish>& wishes) {
  std::vector<int> chunks(wishes.size(), -1);
  SecondPositions::Place(wishes.data(), static_cast<int>(wishes.size()), chunks.data());
  return chunks;
}

std::vector<uint16_t> Times(int count, uint16_t (*ms)(int)) {
  std::vector<uint16_t> out;
  for (int k = 0; k < count; ++k) out.push_back(ms(k));
  return out;
}

std::vector<int> Range(int from, int count) {
  std::vector<int> out;
  for (int k = 0; k < count; ++k) out.push_back(from + k);
  return out;
}

// The expected boundaries follow ms * 30 / 1000 rounded down: 33 gives 0.99 and chunk 0, 34 gives
// 1.02 and chunk 1; any stamp of 1000 ms or more stays at chunk 29.
TEST(BackupSecondPositions, AChunkIsAThirtiethOfASecondAsAFloatDividesIt) {
  struct Case {
    uint16_t ms;
    int chunk;
  } cases[] = {{0, 0}, {33, 0}, {34, 1}, {66, 1}, {67, 2}, {100, 3}, {899, 26}, {900, 27},
               {933, 27}, {934, 28}, {966, 28}, {967, 29}, {999, 29}, {1000, 29}, {65535, 29}};
  for (const Case& c : cases) EXPECT_EQ(SecondPositions::ChunkOf(c.ms), c.chunk) << c.ms << " ms";
}

// Chunks must rise strictly in feeding order, and within that the squared distances from own
// chunks stay least, as "two running back meet halfway" shows: own chunks 29 and 0 placed at 14
// and 15 cost 225 + 225 = 450, while 13 and 14 or 15 and 16 cost 452.
TEST(BackupSecondPositions, FramesKeepTheirOrderAsNearTheirOwnChunksAsItAllows) {
  struct Case {
    const char* what;
    std::vector<uint16_t> milliseconds;
    // On ties the earlier frame keeps its own chunk: stamps 600 and 600 both own chunk 18, and 18
    // and 19 is chosen over the equally costly 17 and 18.
    std::vector<int> chunks;
  } cases[] = {
      {"at their own chunks", {0, 40, 80, 120}, {0, 1, 2, 3}},
      {"sharing chunk 0: the second one behind it", {10, 20}, {0, 1}},
      {"a repeated stamp: the first keeps its chunk", {600, 600}, {18, 19}},
      {"three on one chunk: around it", {500, 500, 500}, {14, 15, 16}},
      {"at the end of the second: before it", {999, 999, 999}, {27, 28, 29}},
      {"a stamp of 1000 ms or more counts as the last chunk", {1000, 65535}, {28, 29}},
      {"a last frame far back pulls none of the others", {0, 0, 999}, {0, 1, 29}},
      {"two running back meet halfway", {999, 0}, {14, 15}},
      {"running back through a whole second: one chunk each",
       Times(30, [](int k) { return static_cast<uint16_t>(999 - k * 999 / 29); }), Range(0, 30)},
      {"half a second off, wrapping inside the second",
       Times(30, [](int k) { return static_cast<uint16_t>((k * 33 + 500) % 1000); }), Range(0, 30)},
      {"15 wrapping half a second off: shifted together",
       Times(15, [](int k) { return static_cast<uint16_t>((k * 1000 / 15 + 500) % 1000); }), Range(7, 15)},
      {"one frame", {65535}, {29}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Placed(InSecond(c.milliseconds)), c.chunks);
  }
}

// The least sum of squared distances any strictly increasing placement inside
// the second reaches, found by trying every chunk for every frame.
int64_t BestCost(const std::vector<int>& own) {
  // best[c] holds the least cost of the frames so far with the last one at chunk c; INT64_MAX
  // marks a chunk no placement reaches.
  const int n = static_cast<int>(own.size());
  std::vector<int64_t> best(kChunks, 0);  // frames so far, the last at chunk c
  for (int i = 0; i < n; ++i) {
    std::vector<int64_t> next(kChunks, INT64_MAX);
    int64_t before = i == 0 ? 0 : INT64_MAX;  // best with the previous frame before chunk c
    for (int c = 0; c < kChunks; ++c) {
      // before is read at chunk c before best[c] is folded in, so the previous frame sits strictly
      // below c; for the first frame it stays 0 and every chunk is open.
      if (before != INT64_MAX) next[c] = before + int64_t{c - own[i]} * (c - own[i]);
      if (i > 0) before = std::min(before, best[c]);
    }
    best = next;
  }
  // With more than 30 frames every entry would stay INT64_MAX; the random test keeps counts from 1
  // to 30.
  return n == 0 ? 0 : *std::min_element(best.begin(), best.end());
}

TEST(BackupSecondPositions, NoOtherPlacementInFeedingOrderComesCloser) {
  // A fixed seed keeps the 3000 trials the same on each run; trial % 3 picks stamps anywhere up to
  // 1099 ms, a 30-a-second run with up to 30 ms of jitter wrapping at 1000, or a run going back.
  std::mt19937 random(7);
  for (int trial = 0; trial < 3000; ++trial) {
    const int count = 1 + static_cast<int>(random() % 30);
    std::vector<uint16_t> milliseconds;
    const int start = static_cast<int>(random() % 1000);
    for (int k = 0; k < count; ++k) {
      switch (trial % 3) {
        case 0:  // anywhere in the second
          milliseconds.push_back(static_cast<uint16_t>(random() % 1100));
          break;
        case 1:  // running on from a start, with jitter, wrapping
          milliseconds.push_back(
              static_cast<uint16_t>((start + k * 33 + static_cast<int>(random() % 61) - 30 + 1000) % 1000));
          break;
        default:  // running back
          milliseconds.push_back(static_cast<uint16_t>(std::max(0, start - k * static_cast<int>(random() % 60))));
      }
    }
    SCOPED_TRACE(::testing::PrintToString(milliseconds));
    const std::vector<int> chunks = Placed(InSecond(milliseconds));
    std::vector<int> own;
    int64_t cost = 0;
    for (int k = 0; k < count; ++k) {
      own.push_back(SecondPositions::ChunkOf(milliseconds[static_cast<size_t>(k)]));
      cost += int64_t{chunks[static_cast<size_t>(k)] - own.back()} * (chunks[static_cast<size_t>(k)] - own.back());
    }
    // The placement must stay inside the second, rise strictly, and reach exactly the brute-force
    // least cost.
    ASSERT_GE(chunks.front(), 0);
    ASSERT_LT(chunks.back(), kChunks);
    for (size_t k = 1; k < chunks.size(); ++k) ASSERT_LT(chunks[k - 1], chunks[k]);
    ASSERT_EQ(cost, BestCost(own));
  }
}

// Here the wishes are written out directly, so own chunks can lie outside 0..29 and latest bounds
// can be tight: in "three spilled" latest 0, 1 and 2 force the spilled frames onto the first
// chunks and push the second's own frames to 3 and 4.
TEST(BackupSecondPositions, FramesSpilledInOrLateByJitterStayWithinTheirBounds) {
  struct Case {
    const char* what;
    std::vector<SecondPositions::Wish> wishes;  // {chunk, earliest, latest}
    std::vector<int> chunks;
  } cases[] = {
      {"a frame spilled from the second before takes the first chunk; the rest at their own",
       {{-1, 0, 2}, {1, 1, 29}, {2, 2, 29}, {3, 3, 29}}, {0, 1, 2, 3}},
      {"three spilled: the second's own frames move behind them",
       {{-3, 0, 0}, {-2, 1, 1}, {-1, 2, 2}, {0, 3, 29}, {1, 4, 29}}, {0, 1, 2, 3, 4}},
      {"a late frame after the second's first frames goes no further than its bound",
       {{0, 0, 29}, {-1, 1, 2}, {2, 2, 29}}, {0, 1, 2}},
      {"frames wishing the start of the second that a late frame follows: packed before it",
       {{0, 0, 29}, {0, 1, 29}, {-2, 2, 2}, {5, 3, 29}}, {0, 1, 2, 5}},
      {"a frame left out by the writer leaves its earliest chunk to no one",
       {{0, 0, 29}, {5, 2, 29}, {6, 3, 29}}, {0, 5, 6}},
      {"the second's last frames wished past its end stay inside it",
       {{27, 27, 30}, {29, 28, 32}, {29, 29, 32}}, {27, 28, 29}},
  };
  // In "a frame left out by the writer" earliest jumps from 0 to 2, so chunk 1 stays empty and the
  // later frames keep their own chunks 5 and 6.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Placed(c.wishes), c.chunks);
  }
}

// One frame fed to the rule, and what it should decide.
struct Fed {
  int32_t seconds;
  uint16_t ms;
  bool startsRun;
  bool reference;
  bool begins;   // the frame begins the file's next second
  bool written;
  int earliest;  // in the second it is collected in (-1: not checked)
};

void Feed(SecondPositions& rule, const std::vector<Fed>& frames) {
  for (size_t i = 0; i < frames.size(); ++i) {
    const Fed& f = frames[i];
    // All frames go through one rule in order, so each outcome depends on every frame fed before
    // it, including those from earlier calls on the same rule.
    const SecondPositions::Outcome o = rule.Take(f.seconds, f.ms, f.startsRun, f.reference);
    EXPECT_EQ(o.beginsSecond, f.begins) << "frame " << i;
    EXPECT_EQ(o.written, f.written) << "frame " << i;
    // The test checks a wish only where the frame was written.
    if (f.earliest >= 0 && o.written) {
      EXPECT_EQ(o.wish.earliest, f.earliest) << "frame " << i;
    }
  }
}

// Thirty frames of second 100 as a counter stamps them: 0, 33, 67, ... 967 ms,
// a key frame first; or `spacing` ms apart.
void FullSecond(SecondPositions& rule, int spacing = 0) {
  for (int k = 0; k < kChunks; ++k) {
    // The default rounds k * 1000 / 30 to the nearest ms: 33, 67, and so on up to 967 for k = 29;
    // with spacing 29 the last frame falls at 841 ms.
    const auto ms = static_cast<uint16_t>(spacing > 0 ? k * spacing : (k * 1000 + 15) / 30);
    const SecondPositions::Outcome o = rule.Take(100, ms, k == 0, true);
    // Each of the thirty must be written with earliest chunk k, so the second is full before any
    // case's frames come.
    ASSERT_TRUE(o.written) << k;
    ASSERT_EQ(o.wish.earliest, k);
  }
}

// After a second ending at 841 ms, further frames of second 100 get earliest 30, 31 and 32, chunks
// of the next second, and only while stamped in its last 100 ms; a fourth at 995 ms is left out,
// and in "up to three" the run start at 101/40 then gets earliest 3, behind the three spilled
// frames.
TEST(BackupSecondPositions, FramesBeyondThirtySpillIntoTheNextSecondWithin100Milliseconds) {
  struct Case {
    const char* what;
    std::vector<Fed> frames;  // after a full second 100
  } cases[] = {
      {"a frame stamped a little early ends the second: it takes the next second's first chunk",
       {{100, 998, false, true, false, true, 30},
        {101, 33, false, true, true, true, 1},
        {101, 67, false, true, false, true, 2}}},
      {"up to three at the end of the second, each within 3 chunks of its own",
       {{100, 970, false, true, false, true, 30},
        {100, 980, false, true, false, true, 31},
        {100, 990, false, true, false, true, 32},
        {100, 995, false, true, false, false, -1},
        {101, 10, false, true, true, false, -1},
        {101, 40, true, true, false, true, 3}}},
      {"a 31st frame stamped before the second's last 100 ms has no chunk within its bound: it is left out",
       {{100, 899, false, true, false, false, -1}, {101, 0, false, true, true, false, -1}}},
      {"a 31st frame no later frame refers to: only it is left out",
       {{100, 899, false, false, false, false, -1}, {101, 0, false, true, true, true, 0}}},
      {"frames spilled after a forward step still open the next second of the file",
       {{100, 999, false, true, false, true, 30}, {105, 0, false, true, true, true, 1}}},
      {"the spill is paid back by a second of fewer frames",
       {{100, 999, false, true, false, true, 30},
        {101, 100, false, true, true, true, 1},
        {101, 999, false, true, false, true, 2},
        {102, 0, false, true, true, true, 0}}},
  };
  // At 899 ms a 31st frame falls just short of the last 100 ms; when it is a reference, the next
  // frame is left out as well, yet it still begins second 101.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SecondPositions rule;
    FullSecond(rule, 29);  // the last at 841 ms
    Feed(rule, c.frames);
  }
}

// After the default full second, a frame stamped earlier is told apart by what follows it: a
// single one is placed right behind the frame before it, as 100/910 is at earliest 3, while two in
// a row going back more than 100 ms make the second of them begin a new file second at earliest 0.
TEST(BackupSecondPositions, AFrameStampedBeforeTheSecondIsLateByJitterAnOutlierOrAClockSteppingBack) {
  struct Case {
    const char* what;
    // In "a step back of an hour" the stamp -3499 is 101 - 3600 seconds.
    std::vector<Fed> frames;  // after a full second 100
  } cases[] = {
      {"stamped in the last 100 ms of the second before, with room: placed among the first chunks",
       {{101, 5, true, true, true, true, 0},
        {100, 990, false, true, false, true, 1},
        {101, 40, false, true, false, true, 2}}},
      {"stamped 160 ms before the frame before it, alone: an outlier placed right behind that frame",
       {{101, 5, true, true, true, true, 0},
        {101, 40, false, true, false, true, 1},
        {101, 70, false, true, false, true, 2},
        {100, 910, false, true, false, true, 3},
        {101, 100, false, true, false, true, 4}}},
      {"stamped more than 100 ms before the second, and the frame after it too: a step back from that frame on",
       {{101, 5, true, true, true, true, 0},
        {100, 700, false, true, false, true, 1},
        {100, 733, false, true, true, true, 0},
        {100, 767, false, true, false, true, 1}}},
      {"a step back of an hour",
       {{101, 5, true, true, true, true, 0},
        {-3499, 5, false, true, false, true, 1},
        {-3499, 40, false, true, true, true, 0}}},
      {"more than 100 ms back inside the stretch of the second already fed, confirmed: a step back",
       {{101, 0, true, true, true, true, 0},
        {101, 467, false, true, false, true, 1},
        {101, 500, false, true, false, true, 2},
        {101, 200, false, true, false, true, 3},
        {101, 233, false, true, true, true, 0}}},
      {"milliseconds wrapping below the second's first: not a step",
       {{101, 500, true, true, true, true, 0},
        {101, 966, false, true, false, true, 1},
        {101, 0, false, true, false, true, 2},
        {101, 33, false, true, false, true, 3},
        {101, 466, false, true, false, true, 4}}},
      {"running back by less than 100 ms: not a step",
       {{101, 300, true, true, true, true, 0},
        {101, 600, false, true, false, true, 1},
        {101, 510, false, true, false, true, 2}}},
  };
  // Going back 90 ms, from 600 to 510, or wrapping from 966 to 0 within second 101 is not taken as
  // a step, and the frames keep counting chunks up.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SecondPositions rule;
    FullSecond(rule);
    Feed(rule, c.frames);
  }
}

// Frames of second 101 at 30 a second from `fromMs`, up to `toMs`, after a full
// second 100; each written at the next chunk.
std::vector<Fed> RunOfSecond101(int fromMs, int toMs) {
  // The loop stops once a stamp passes toMs: {0, 167} yields 0, 33, 67, 100, 133 and 167, six
  // frames at earliest 0 to 5, so the frames of `then` count on from 6.
  std::vector<Fed> frames;
  for (int k = 0, ms = fromMs; ms <= toMs; ++k, ms = fromMs + (k * 1000 + 15) / 30)
    frames.push_back({101, static_cast<uint16_t>(ms), k == 0, true, k == 0, true, k});
  return frames;
}

// A lone frame far before or after its neighbours is placed among them, and the frames after it
// carry on from the one before; only when the next frame also lies back does a new second begin,
// as with 101/3 and then 101/36 after a run ending at 510 ms.
TEST(BackupSecondPositions, ARunBackIsAStepOnlyWhenTheFrameAfterItRunsBackWithIt) {
  struct Case {
    const char* what;
    struct {
      int fromMs, toMs;
    } run;                  // a run of second 101 first
    std::vector<Fed> then;  // earliest chunks counted on from the run
  } cases[] = {
      {"one frame stamped 150 ms early: placed behind the frame before it",
       {0, 167},
       {{101, 50, false, true, false, true, 6}, {101, 233, false, true, false, true, 7}}},
      {"one frame stamped 300 ms late: the frames after it go on from the one before it",
       {0, 167},
       {{101, 500, false, true, false, true, 6},
        {101, 233, false, true, false, true, 7},
        {101, 267, false, true, false, true, 8}}},
      {"one frame stamped 150 ms early into the second before",
       {0, 33},
       {{100, 917, false, true, false, true, 2}, {101, 100, false, true, false, true, 3}}},
      {"a step back of 520 ms landing just before the second's first stamp",
       {10, 510},
       {{101, 3, false, true, false, true, 16},
        {101, 36, false, true, true, true, 0},
        {101, 70, false, true, false, true, 1}}},
      {"a step back of 150 ms below the first stamp of a second begun mid-way",
       {400, 467},
       {{101, 350, false, true, false, true, 3}, {101, 383, false, true, true, true, 0}}},
      {"two frames far back, apart from each other: two outliers",
       {0, 500},
       {{101, 100, false, true, false, true, 16},
        {100, 500, false, true, false, true, 17},
        {101, 567, false, true, false, true, 18}}},
  };
  // Two frames far back but far apart from each other do not confirm one another, so both are
  // placed as outliers, at 16 and 17.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SecondPositions rule;
    FullSecond(rule);
    Feed(rule, RunOfSecond101(c.run.fromMs, c.run.toMs));
    Feed(rule, c.then);
  }
}

// A stream faster than 30 a second whose every other frame nothing refers to,
// a key frame every 30: only frames nothing refers to are left out, no more
// than its surplus.
TEST(BackupSecondPositions, AFasterStreamLeavesOutOnlyFramesNothingRefersToAndNoMoreThanItsSurplus) {
  // frames covers twenty seconds: at 45 a second that is 900 frames against 600 chunks, so at most
  // 300 may be left out, and each of them must be a frame nothing refers to.
  for (const double fps : {30.5, 31.0, 45.0, 60.0}) {
    SCOPED_TRACE(fps);
    SecondPositions rule;
    const int frames = static_cast<int>(fps * 20);
    int leftOut = 0;
    for (int k = 0; k < frames; ++k) {
      const int64_t ms = static_cast<int64_t>(k * 1000.0 / fps);
      // Every 30th frame is a key frame and run start, and only even frames are referred to, so
      // only odd frames may be left out.
      const bool key = k % 30 == 0, reference = key || k % 2 == 0;
      const SecondPositions::Outcome o =
          rule.Take(static_cast<int32_t>(100 + ms / 1000), static_cast<uint16_t>(ms % 1000), key, reference);
      if (reference) {
        EXPECT_TRUE(o.written) << "frame " << k;
      }
      leftOut += !o.written;
    }
    EXPECT_LE(leftOut, frames - 20 * kChunks);
  }
}

// The 899 ms frame has no room and is left out; each frame after it up to the next run start is
// left out too, the first of them still beginning second 101, and writing resumes at 101/80 with
// earliest 0.
TEST(BackupSecondPositions, AfterALeftOutFrameThatOthersReferToFramesWaitForTheNextRunStart) {
  SecondPositions rule;
  FullSecond(rule, 29);
  Feed(rule, {{100, 899, false, true, false, false, -1},   // no room
              {101, 10, false, true, true, false, -1},     // refers to it: left out, yet begins second 101
              {101, 40, false, false, false, false, -1},
              {101, 80, true, true, false, true, 0},       // a run start: written
              {101, 120, false, true, false, true, 1}});
}

// Stamps at the ends of int32, with 65535 ms: 65535 stays in the same second at earliest 1, moving
// from INT32_MIN to INT32_MAX begins a second, and the fall back to INT32_MIN is handled as a run
// back, with one frame placed behind and the next one beginning a second.
TEST(BackupSecondPositions, ExtremeStampsNeitherOverflowNorStep) {
  SecondPositions rule;
  Feed(rule, {{INT32_MIN, 0, true, true, true, true, 0},
              {INT32_MIN, 65535, false, true, false, true, 1},
              {INT32_MAX, 65535, false, true, true, true, 0},
              {INT32_MIN, 0, false, true, false, true, 1},
              {INT32_MIN, 1, false, true, true, true, 0}});
}

}  // namespace

// Which video frames of a channel are written, and at which chunks of their
// second: the one rule the backup manager answers the host by and the channel
// writer writes by.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "videoctrl/backup/second_positions.h"

namespace {

std::vector<int> Placed(const std::vector<uint16_t>& milliseconds) {
  std::vector<int> chunks(milliseconds.size(), -1);
  SecondPositions::Place(milliseconds.data(), static_cast<int>(milliseconds.size()), chunks.data());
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

TEST(BackupSecondPositions, FramesKeepTheirOrderAsNearTheirOwnChunksAsItAllows) {
  struct Case {
    const char* what;
    std::vector<uint16_t> milliseconds;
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
    EXPECT_EQ(Placed(c.milliseconds), c.chunks);
  }
}

// The least sum of squared distances any strictly increasing placement reaches,
// found by trying every chunk for every frame.
int64_t BestCost(const std::vector<int>& own) {
  const int n = static_cast<int>(own.size());
  std::vector<int64_t> best(SecondPositions::kChunksPerSecond, 0);  // frames so far, the last at chunk c
  for (int i = 0; i < n; ++i) {
    std::vector<int64_t> next(SecondPositions::kChunksPerSecond, INT64_MAX);
    int64_t before = i == 0 ? 0 : INT64_MAX;  // best with the previous frame before chunk c
    for (int c = 0; c < SecondPositions::kChunksPerSecond; ++c) {
      if (before != INT64_MAX) next[c] = before + int64_t{c - own[i]} * (c - own[i]);
      if (i > 0) before = std::min(before, best[c]);
    }
    best = next;
  }
  return n == 0 ? 0 : *std::min_element(best.begin(), best.end());
}

TEST(BackupSecondPositions, NoOtherPlacementInFeedingOrderComesCloser) {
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
    const std::vector<int> chunks = Placed(milliseconds);
    std::vector<int> own;
    int64_t cost = 0;
    for (int k = 0; k < count; ++k) {
      own.push_back(SecondPositions::ChunkOf(milliseconds[static_cast<size_t>(k)]));
      cost += int64_t{chunks[static_cast<size_t>(k)] - own.back()} * (chunks[static_cast<size_t>(k)] - own.back());
    }
    ASSERT_GE(chunks.front(), 0);
    ASSERT_LT(chunks.back(), SecondPositions::kChunksPerSecond);
    for (size_t k = 1; k < chunks.size(); ++k) ASSERT_LT(chunks[k - 1], chunks[k]);
    ASSERT_EQ(cost, BestCost(own));
  }
}

TEST(BackupSecondPositions, FramesAreLeftOutBeyondThirtyFromEarlierSecondsAndWhenTheyReferToOneLeftOut) {
  struct Frame {
    int32_t seconds;
    bool startsRun, reference, written;
  };
  struct Case {
    const char* what;
    std::vector<Frame> frames;  // after 29 frames of second 100, a key frame first
  } cases[] = {
      {"the 30th is written, the 31st and those after it in its second are not",
       {{100, false, true, true}, {100, false, true, false}, {100, true, true, false}}},
      {"after a referenced frame left out: up to the next run start, across seconds",
       {{100, false, true, true},
        {100, false, true, false},
        {101, false, true, false},
        {101, false, false, false},
        {101, true, true, true},
        {101, false, true, true}}},
      {"after an unreferenced frame left out: the next second goes on",
       {{100, false, true, true}, {100, false, false, false}, {101, false, true, true}}},
      {"a frame of an earlier second, and those referring to it",
       {{101, false, true, true}, {100, false, true, false}, {101, false, true, false}, {102, true, true, true}}},
      {"an unreferenced frame of an earlier second alone",
       {{101, false, true, true}, {100, false, false, false}, {101, false, true, true}}},
      {"skipped seconds: the next one has its 30 again",
       {{100, false, true, true}, {105, false, true, true}, {100, true, true, false}}},
      {"a clock stepping back a second: a run start resumes within the same second",
       {{100, false, true, true},
        {101, false, true, true},
        {99, false, true, false},
        {101, false, true, false},
        {101, true, true, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SecondPositions rule;
    EXPECT_TRUE(rule.Take(100, true, true));
    for (int k = 1; k < 29; ++k) EXPECT_TRUE(rule.Take(100, false, true)) << k;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const Frame& f = c.frames[i];
      EXPECT_EQ(rule.Take(f.seconds, f.startsRun, f.reference), f.written) << "frame " << i;
    }
  }
}

TEST(BackupSecondPositions, ASecondOfThirtyAfterLeftOutFramesStillHasThirty) {
  SecondPositions rule;
  EXPECT_TRUE(rule.Take(200, true, true));
  EXPECT_FALSE(rule.Take(199, false, true));
  for (int k = 0; k < 10; ++k) EXPECT_FALSE(rule.Take(200, false, true)) << k;
  for (int k = 0; k < 29; ++k) EXPECT_TRUE(rule.Take(200, k == 0, true)) << k;
  EXPECT_FALSE(rule.Take(200, true, true)) << "the 31st written frame of second 200";
}

}  // namespace

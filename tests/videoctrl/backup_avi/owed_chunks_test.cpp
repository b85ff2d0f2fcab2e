// The places a backup file owes for chunks it refused, and the cap that turns a
// longer outage into a gap in the file's time.
#include <gtest/gtest.h>

#include <vector>

#include "videoctrl/backup/owed_chunks.h"

namespace {

constexpr int64_t kSecond = kBackupChunksPerSecond;
constexpr int64_t kSound = kBackupSoundBytesPerSecond;
// 60,000 empty chunks: the longest run of filler frames well-kept AVI muxers write.
constexpr int64_t kCapSeconds = 2000;

enum class Op {
  kVideoRefused,    // n video chunks refused, within one second (no second ends)
  kSecondsRefused,  // n whole seconds refused: 30 chunks each, then the second ends
  kSecondsWritten,  // n seconds ended with nothing refused in them
  kAudioRefused,    // n bytes
  kVideoWritten,    // n filler chunks written
  kAudioWritten,    // n bytes of silence written
};
struct Step {
  Op op;
  int64_t n;
};

// Applies one step; returns how many of the seconds it ended lost their place.
int64_t Apply(OwedChunks& owed, const Step& step) {
  int64_t cut = 0;
  switch (step.op) {
    case Op::kVideoRefused:
      for (int64_t i = 0; i < step.n; ++i) owed.VideoRefused();
      break;
    case Op::kSecondsRefused:
      for (int64_t k = 0; k < step.n; ++k) {
        for (int64_t i = 0; i < kSecond; ++i) owed.VideoRefused();
        cut += owed.SecondEnded();
      }
      break;
    case Op::kSecondsWritten:
      for (int64_t k = 0; k < step.n; ++k) cut += owed.SecondEnded();
      break;
    case Op::kAudioRefused: owed.AudioRefused(step.n); break;
    case Op::kVideoWritten: owed.VideoWritten(step.n); break;
    case Op::kAudioWritten: owed.AudioWritten(step.n); break;
  }
  return cut;
}

TEST(BackupOwedChunks, RefusedChunksAreOwedUpToTheCapAndTheSecondsBeyondItAreCut) {
  struct Owed {
    int64_t video, audio, secondsCut;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Owed expected;
  } cases[] = {
      {"nothing refused, nothing owed", {{Op::kSecondsWritten, 5}}, {0, 0, 0}},
      {"k chunks refused are owed until the file takes them",
       {{Op::kVideoRefused, 7}, {Op::kAudioRefused, 48000}, {Op::kVideoWritten, 4}, {Op::kAudioWritten, 16000}},
       {3, 32000, 0}},
      {"refused and then taken in full", {{Op::kSecondsRefused, 3}, {Op::kVideoWritten, 90}}, {0, 0, 0}},
      {"a second that ends with the cap owed keeps its place",
       {{Op::kSecondsRefused, kCapSeconds - 1}, {Op::kVideoRefused, kSecond}, {Op::kSecondsWritten, 1}},
       {kCapSeconds * kSecond, 0, 0}},
      {"up to the cap everything is owed", {{Op::kSecondsRefused, kCapSeconds}}, {kCapSeconds * kSecond, 0, 0}},
      {"each second refused beyond the cap is cut",
       {{Op::kSecondsRefused, kCapSeconds + 3}},
       {kCapSeconds * kSecond, 0, 3}},
      {"a cut takes the sound of its second",
       {{Op::kAudioRefused, 1999 * kSound}, {Op::kSecondsRefused, kCapSeconds + 3}},
       {kCapSeconds * kSecond, 1996 * kSound, 3}},
      {"a cut that finds too little sound owed takes the rest from sound refused later",
       {{Op::kAudioRefused, 10000}, {Op::kSecondsRefused, kCapSeconds + 2}, {Op::kAudioRefused, 48000}},
       {kCapSeconds * kSecond, 58000 - 2 * kSound, 2}},
      {"sound alone is capped", {{Op::kAudioRefused, kCapSeconds * kSound + 5}}, {0, kCapSeconds * kSound, 0}},
      {"after an outage is taken, the next one counts from nothing",
       {{Op::kSecondsRefused, kCapSeconds + 1},
        {Op::kVideoWritten, kCapSeconds * kSecond},
        {Op::kSecondsRefused, kCapSeconds}},
       {kCapSeconds * kSecond, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwedChunks owed;
    int64_t secondsThatLostTheirPlace = 0;
    for (const Step& step : c.steps) secondsThatLostTheirPlace += Apply(owed, step);
    EXPECT_EQ(owed.VideoOwed(), c.expected.video);
    EXPECT_EQ(owed.AudioOwed(), c.expected.audio);
    EXPECT_EQ(owed.Any(), c.expected.video > 0 || c.expected.audio > 0);
    EXPECT_EQ(owed.SecondsCut(), c.expected.secondsCut);
    EXPECT_EQ(secondsThatLostTheirPlace, c.expected.secondsCut);
  }
}

}  // namespace

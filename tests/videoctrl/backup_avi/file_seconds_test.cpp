// The map from the host's seconds to the file's seconds, by which late and early
// sound finds the second its stamp names.
#include <gtest/gtest.h>

#include "videoctrl/backup/file_seconds.h"

namespace {

TEST(BackupFileSeconds, HostSecondsMapThroughForwardStepsAndSkippedSecondsHaveNoPlace) {
  // Pictures came in host seconds 100, 101, 105 (a step over 102..104), 106 and 110.
  FileSeconds seconds;
  seconds.Start(100);
  for (int32_t host : {101, 105, 106, 110}) seconds.Advance(host);
  EXPECT_EQ(seconds.Current(), 110);
  EXPECT_EQ(seconds.CurrentIndex(), 4);
  struct Case {
    int32_t host;
    int64_t index;
  } cases[] = {
      {98, -2},
      {100, 0},
      {101, 1},
      {102, FileSeconds::kNoSecond},
      {104, FileSeconds::kNoSecond},
      {105, 2},
      {106, 3},
      {107, FileSeconds::kNoSecond},
      {109, FileSeconds::kNoSecond},
      {110, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(seconds.IndexOf(c.host), c.index) << "host second " << c.host;
}

TEST(BackupFileSeconds, SecondsThatRunBackChangeNothing) {
  FileSeconds seconds;
  seconds.Start(50);
  seconds.Advance(52);
  seconds.Advance(51);  // pictures from an earlier second are left out: the map stays
  seconds.Advance(52);
  EXPECT_EQ(seconds.Current(), 52);
  EXPECT_EQ(seconds.CurrentIndex(), 1);
  EXPECT_EQ(seconds.IndexOf(51), FileSeconds::kNoSecond);
  EXPECT_EQ(seconds.IndexOf(50), 0);
}

TEST(BackupFileSeconds, ExtremeHostSecondsDoNotOverflow) {
  FileSeconds seconds;
  seconds.Start(INT32_MIN);
  seconds.Advance(INT32_MAX);
  EXPECT_EQ(seconds.CurrentIndex(), 1);
  EXPECT_EQ(seconds.IndexOf(INT32_MIN), 0);
  EXPECT_EQ(seconds.IndexOf(0), FileSeconds::kNoSecond);
  EXPECT_EQ(seconds.IndexOf(INT32_MAX), 1);
}

}  // namespace

// The map from the host's seconds to the file's seconds, by which late and early
// sound finds the second its stamp names.
#include <gtest/gtest.h>

#include "videoctrl/backup/file_seconds.h"

namespace {

struct Case {
  int32_t host;
  int64_t index;
};

void ExpectIndexes(const FileSeconds& seconds, const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(seconds.IndexOf(c.host), c.index) << "host second " << c.host;
}

TEST(BackupFileSeconds, HostSecondsMapThroughForwardStepsAndSkippedSecondsHaveNoPlace) {
  // Pictures came in host seconds 100, 101, 105 (a step over 102..104), 106 and 110.
  FileSeconds seconds;
  seconds.Start(100);
  for (int32_t host : {101, 105, 106, 110}) seconds.BeginSecond(host);
  EXPECT_EQ(seconds.Current(), 110);
  EXPECT_EQ(seconds.CurrentIndex(), 4);
  ExpectIndexes(seconds, {{98, -2},
                          {100, 0},
                          {101, 1},
                          {102, FileSeconds::kNoSecond},
                          {104, FileSeconds::kNoSecond},
                          {105, 2},
                          {106, 3},
                          {107, FileSeconds::kNoSecond},
                          {109, FileSeconds::kNoSecond},
                          {110, 4},
                          {111, FileSeconds::kNoSecond}});
}

TEST(BackupFileSeconds, SecondsThatComeAgainAfterAStepBackMapToTheirMostRecentSecond) {
  // Pictures in 50, 51, 52, then the clock steps back to 51 and runs on to 54;
  // then it steps back within second 54 (54 again).
  FileSeconds seconds;
  seconds.Start(50);
  for (int32_t host : {51, 52, 51, 52, 53, 54, 54}) seconds.BeginSecond(host);
  EXPECT_EQ(seconds.Current(), 54);
  EXPECT_EQ(seconds.CurrentIndex(), 7);
  ExpectIndexes(seconds, {{49, -1}, {50, 0}, {51, 3}, {52, 4}, {53, 5}, {54, 7}, {55, FileSeconds::kNoSecond}});
}

TEST(BackupFileSeconds, ASecondAheadOfTheCurrentOneIsFoundWhereItCameBeforeAStepBack) {
  FileSeconds seconds;
  seconds.Start(100);
  for (int32_t host : {101, 102, 103, 90}) seconds.BeginSecond(host);  // back 13 seconds
  EXPECT_EQ(seconds.CurrentIndex(), 4);
  ExpectIndexes(seconds, {{90, 4}, {91, -9}, {99, -1}, {102, 2}, {103, 3}, {104, FileSeconds::kNoSecond}});
}

TEST(BackupFileSeconds, ExtremeHostSecondsDoNotOverflow) {
  FileSeconds seconds;
  seconds.Start(INT32_MIN);
  seconds.BeginSecond(INT32_MAX);
  EXPECT_EQ(seconds.CurrentIndex(), 1);
  seconds.BeginSecond(INT32_MIN);
  EXPECT_EQ(seconds.CurrentIndex(), 2);
  ExpectIndexes(seconds, {{INT32_MIN, 2}, {0, FileSeconds::kNoSecond}, {INT32_MAX, 1}});
}

}  // namespace

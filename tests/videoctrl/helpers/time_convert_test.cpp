/*
 * Tests the conversions between signed 32-bit Unix seconds and SYSTEMTIME fields in both
 * directions, the unsigned 32-bit form, truncation of milliseconds and out-of-range fields. Each
 * row of kCases is turned into fields and then back into the same count. Invalid fields give 0
 * from both forms and store 0.
 */
#include "videoctrl/common/time_convert.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Each value is cut to a WORD, and wDayOfWeek stays 0.
SYSTEMTIME MakeTime(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(minute);
  st.wSecond = static_cast<WORD>(second);
  st.wMilliseconds = static_cast<WORD>(ms);
  return st;
}

struct TimeCase {
  int32_t seconds;
  int year, month, day, hour, minute, second, day_of_week;
};

// Day of week: Sunday is 0.
constexpr TimeCase kCases[] = {
    {0, 1970, 1, 1, 0, 0, 0, 4},
    {86399, 1970, 1, 1, 23, 59, 59, 4},
    {86400, 1970, 1, 2, 0, 0, 0, 5},
    {-1, 1969, 12, 31, 23, 59, 59, 3},
    {1000000000, 2001, 9, 9, 1, 46, 40, 0},
    {951782400, 2000, 2, 29, 0, 0, 0, 2},        // leap day of a century leap year
    {1709164800, 2024, 2, 29, 0, 0, 0, 4},
    {INT32_MAX, 2038, 1, 19, 3, 14, 7, 2},       // the last second 32 bits hold
    {INT32_MIN, 1901, 12, 13, 20, 45, 52, 5},
};

TEST(TimeConvert, SecondsToFieldsAndBack) {
  for (const TimeCase& c : kCases) {
    SCOPED_TRACE(c.seconds);
    SYSTEMTIME st{};
    // Preset to 999 to prove the conversion writes the milliseconds field and sets it to 0.
    st.wMilliseconds = 999;
    UnixTimeToSystemTime(c.seconds, &st);
    EXPECT_EQ(st.wYear, c.year);
    EXPECT_EQ(st.wMonth, c.month);
    EXPECT_EQ(st.wDay, c.day);
    EXPECT_EQ(st.wHour, c.hour);
    EXPECT_EQ(st.wMinute, c.minute);
    EXPECT_EQ(st.wSecond, c.second);
    // Sunday is 0, so 1970-01-01, a Thursday, is 4.
    EXPECT_EQ(st.wDayOfWeek, c.day_of_week);
    EXPECT_EQ(st.wMilliseconds, 0);

    // Preset to a value that no case expects, so the check below proves that the out parameter is
    // written.
    int32_t stored = 12345;
    EXPECT_EQ(SystemTimeToUnixTime(st, &stored), c.seconds);
    EXPECT_EQ(stored, c.seconds);
  }
}

TEST(TimeConvert, ThirtyTwoBitLimitAndUnsignedForm) {
  // One second past the signed limit wraps to the most negative count, as the
  // recorders' 32-bit time stamps do.
  EXPECT_EQ(SystemTimeToUnixTime(MakeTime(2038, 1, 19, 3, 14, 8), nullptr), INT32_MIN);
  // 2038-01-19 03:14:08 is 2^31 = 2147483648 seconds, which the unsigned form holds without
  // wrapping.
  EXPECT_EQ(SystemTimeToUnixTimeU(MakeTime(2038, 1, 19, 3, 14, 8)), 2147483648u);
  EXPECT_EQ(SystemTimeToUnixTimeU(MakeTime(2001, 9, 9, 1, 46, 40)), 1000000000u);
  // The last second that fits in 32 unsigned bits, 4294967295.
  EXPECT_EQ(SystemTimeToUnixTimeU(MakeTime(2106, 2, 7, 6, 28, 15)), UINT32_MAX);
  // Before 1970 the unsigned difference wraps through 2^64 before dividing.
  const uint64_t wrapped = static_cast<uint64_t>(-10'000'000LL) / 10'000'000u;
  EXPECT_EQ(SystemTimeToUnixTimeU(MakeTime(1969, 12, 31, 23, 59, 59)), static_cast<uint32_t>(wrapped));
}

TEST(TimeConvert, MillisecondsTruncateTowardZero) {
  // 1.999 s gives 1: the milliseconds are dropped, not rounded.
  EXPECT_EQ(SystemTimeToUnixTime(MakeTime(1970, 1, 1, 0, 0, 1, 999), nullptr), 1);
  // -0.5 s truncates to 0, not -1.
  EXPECT_EQ(SystemTimeToUnixTime(MakeTime(1969, 12, 31, 23, 59, 59, 500), nullptr), 0);
}

TEST(TimeConvert, FieldsOutOfRangeGiveZero) {
  // In order: Feb 29 in the common year 2023, month 13, month 0, day 0, hour 24, minute 60, second
  // 60, year 1600 and 1000 ms.
  const SYSTEMTIME bad[] = {
      MakeTime(2023, 2, 29, 0, 0, 0), MakeTime(2023, 13, 1, 0, 0, 0), MakeTime(2023, 0, 1, 0, 0, 0),
      MakeTime(2023, 1, 0, 0, 0, 0),  MakeTime(2023, 1, 1, 24, 0, 0), MakeTime(2023, 1, 1, 0, 60, 0),
      MakeTime(2023, 1, 1, 0, 0, 60), MakeTime(1600, 1, 1, 0, 0, 0),  MakeTime(2023, 1, 1, 0, 0, 0, 1000),
  };
  for (const SYSTEMTIME& st : bad) {
    int32_t stored = 77;
    // Failure gives the same 0 as 1970-01-01 00:00:00, so the return value alone does not tell the
    // two apart.
    EXPECT_EQ(SystemTimeToUnixTime(st, &stored), 0);
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(SystemTimeToUnixTimeU(st), 0u);
  }
}

}  // namespace

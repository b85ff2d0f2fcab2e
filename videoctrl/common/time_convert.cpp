/*
 * Converts between 32-bit seconds since 1970 and SYSTEMTIME fields using whole-day arithmetic on a
 * calendar whose year starts in March. SystemTimeToUnixTime and SystemTimeToUnixTimeU validate the
 * fields, turn the date into a day count through DaysFromCivil and add the time of day.
 * UnixTimeToSystemTime splits a count into days and second of day, then turns the days back into a
 * date through CivilFromDays. No state is shared between calls.
 */
#include "videoctrl/common/time_convert.h"

namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;       // 100-ns intervals
constexpr int64_t kTicksPerMillisecond = 10'000;
constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kTicks1601To1970 = 116'444'736'000'000'000;
constexpr int64_t kSeconds1601To1970 = 11'644'473'600;

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // kDays is indexed by month - 1, so month must be 1..12; IsValidSystemTime proves that before it
  // calls here.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
// The year is counted from March so that the leap day falls at its end.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // January and February are counted in the previous March-based year.
  year -= month <= 2 ? 1 : 0;
  // Floor division into 400-year eras of 146097 days each, so years before 0 also land in the
  // right era.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t monthFromMarch = month > 2 ? month - 3 : month + 9;
  const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // Worked example, 1970-03-01: era 4, yearOfEra 370, dayOfYear 0, dayOfEra 135139; 4 × 146097 +
  // 135139 - 719468 = 59, the days of January and February 1970.
  return era * 146'097 + dayOfEra - 719'468;
}

struct CivilDate {
  int64_t year;
  int month;
  int day;
};

// Inverse of DaysFromCivil.
CivilDate CivilFromDays(int64_t days) {
  days += 719'468;
  // Example, days 0: shifted to 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306,
  // monthFromMarch 10, giving day 1, month 1, year 369 + 1600 + 1 = 1970.
  const int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const int64_t dayOfEra = days - era * 146'097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1'460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  const int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

bool IsValidSystemTime(const SYSTEMTIME& st) {
  // The && order matters: the month is in range before DaysInMonth indexes its table. wDayOfWeek
  // is not checked.
  return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
         st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 &&
         st.wMilliseconds < 1000;
}

// 100-ns intervals since 1601-01-01 minus those up to 1970-01-01.
int64_t TicksSince1970(const SYSTEMTIME& st) {
  const int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
  const int64_t seconds = days * kSecondsPerDay + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
  // kTicks1601To1970 equals kSeconds1601To1970 × kTicksPerSecond, so the result is ticks since
  // 1970, negative for earlier dates.
  return (seconds + kSeconds1601To1970) * kTicksPerSecond + st.wMilliseconds * kTicksPerMillisecond -
         kTicks1601To1970;
}

}  // namespace

int32_t SystemTimeToUnixTime(const SYSTEMTIME& st, int32_t* out) {
  int32_t result = 0;
  if (IsValidSystemTime(st)) {
    // Division truncates toward zero, and the uint32_t cast keeps the low 32 bits, so 2038-01-19
    // 03:14:08 (2^31 seconds) comes out as -2147483648.
    result = static_cast<int32_t>(static_cast<uint32_t>(TicksSince1970(st) / kTicksPerSecond));
  }
  if (out != nullptr) *out = result;
  return result;
}

uint32_t SystemTimeToUnixTimeU(const SYSTEMTIME& st) {
  if (!IsValidSystemTime(st)) return 0;
  const uint64_t ticks = static_cast<uint64_t>(TicksSince1970(st));
  return static_cast<uint32_t>(ticks / static_cast<uint64_t>(kTicksPerSecond));
}

void UnixTimeToSystemTime(int32_t seconds, SYSTEMTIME* st) {
  if (st == nullptr) return;
  const int64_t total = seconds;
  int64_t days = total / kSecondsPerDay;
  // The remainder takes the dividend's sign: -1 second gives days 0 and secondOfDay -1, corrected
  // to second 86399 of day -1, which is 1969-12-31 23:59:59.
  int64_t secondOfDay = total % kSecondsPerDay;
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --days;
  }
  const CivilDate date = CivilFromDays(days);
  st->wYear = static_cast<WORD>(date.year);
  st->wMonth = static_cast<WORD>(date.month);
  st->wDay = static_cast<WORD>(date.day);
  // 1970-01-01 was a Thursday (day 4, Sunday being 0).
  st->wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 4) % 7);
  st->wHour = static_cast<WORD>(secondOfDay / 3600);
  st->wMinute = static_cast<WORD>(secondOfDay / 60 % 60);
  st->wSecond = static_cast<WORD>(secondOfDay % 60);
  st->wMilliseconds = 0;
}

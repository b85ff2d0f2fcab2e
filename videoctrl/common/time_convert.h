// Conversions between seconds since 1970-01-01 00:00:00 and calendar fields.
// No time-zone adjustment is made: the fields are the UTC breakdown of the count.
// Seconds are 32-bit, as the recorders send them, so the signed forms end in
// January 2038 (the count wraps to negative).
#pragma once
#include <cstdint>

#include "platform/win/types.h"

// Seconds of `st` since 1970, truncated toward zero, low 32 bits; also stored in
// *out when out is not NULL. Milliseconds count toward the truncation. A
// SYSTEMTIME whose fields are out of range (month 13, 31 February, hour 24, a year
// before 1601 ...) converts to 0.
int32_t SystemTimeToUnixTime(const SYSTEMTIME& st, int32_t* out);

// As SystemTimeToUnixTime, with the difference taken as an unsigned 64-bit number
// (dates before 1970 wrap); returns the low 32 bits. Out-of-range fields give 0.
uint32_t SystemTimeToUnixTimeU(const SYSTEMTIME& st);

// Calendar fields of `seconds` since 1970 (sign-extended, so negative counts are
// dates before 1970), with the day of the week and milliseconds 0.
void UnixTimeToSystemTime(int32_t seconds, SYSTEMTIME* st);

// Text of a SAMI subtitle file that shows the recording date and time of every
// second of a backup's video: header, one caption line per second, footer.
#pragma once
#include <cstdint>
#include <string>

// The header with `title` (8-bit text, its <, > and & escaped) between one space
// on each side.
std::string SamiHeader(const std::string& title);
// The caption of second `secondIndex` (start time secondIndex x 1000 ms) showing
// the UTC date and time of `unixSeconds`. Date order 0 is year-month-day, 1
// month-day-year, 2 day-month-year; any other order gives an empty string.
std::string SamiCaption(int32_t secondIndex, int32_t unixSeconds, int32_t dateOrder);
std::string SamiFooter();

/*
 * Builds the text of a SAMI caption file as strings: a header holding the escaped title and a
 * style block, one caption line per file second showing that second's clock time, and a footer.
 * The header leaves the SAMI and BODY tags open and the footer closes them, so the footer belongs
 * after the last caption.
 */
#include "videoctrl/backup/sami_writer.h"

#include <algorithm>
#include <cstdio>

#include "videoctrl/common/time_convert.h"

namespace {
// The title is text inside markup: its own <, > and & must not open tags or entities.
std::string EscapeMarkup(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '&': escaped += "&amp;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}
}  // namespace

std::string SamiHeader(const std::string& title) {
  std::string text = "<SAMI>\r\n<HEAD>\r\n<TITLE> ";
  text += EscapeMarkup(title);
  text +=
      " </TITLE>\r\n<STYLE TYPE=\"Text/css\">\r\n<!--\r\nP {margin-left: 29pt; margin-right: 29pt; font-size: "
      "14pt;\r\n";
  text +=
      "text-align: center; font-family: tahoma, arial, sans-serif;\r\nfont-weight: bold; color: white; "
      "background-color: black;}\r\n";
  text += ".SUBTTL {Name: 'Subtitles'; SAMIType: CC;}\r\n-->\r\n</STYLE>\r\n</HEAD>\r\n<BODY>\r\n";
  return text;
}

// dateOrder 0 prints year-month-day, 1 month-day-year and 2 day-month-year; any other value gives
// an empty caption.
std::string SamiCaption(int32_t secondIndex, int32_t unixSeconds, int32_t dateOrder) {
  SYSTEMTIME t{};
  UnixTimeToSystemTime(unixSeconds, &t);
  int first = 0, second = 0;
  switch (dateOrder) {
    case 0: break;
    case 1:
      first = t.wMonth;
      second = t.wDay;
      break;
    case 2:
      first = t.wDay;
      second = t.wMonth;
      break;
    default: return std::string();
  }
  char line[96];
  int n;
  if (dateOrder == 0) {
    // Appending "000" to the second index turns it into milliseconds: index 12 gives Start=12000.
    n = std::snprintf(line, sizeof line, "<SYNC Start=%d000><P>%04d-%02d-%02d %02d:%02d:%02d\r\n", secondIndex, t.wYear,
                      t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  } else {
    n = std::snprintf(line, sizeof line, "<SYNC Start=%d000><P>%02d-%02d-%04d %02d:%02d:%02d\r\n", secondIndex, first,
                      second, t.wYear, t.wHour, t.wMinute, t.wSecond);
  }
  // snprintf returns the length it wanted, so a longer line is clamped to what the buffer holds.
  if (n <= 0) return std::string();
  return std::string(line, static_cast<size_t>(std::min<int>(n, sizeof line - 1)));
}

std::string SamiFooter() { return "</BODY>\r\n</SAMI>\r\n"; }

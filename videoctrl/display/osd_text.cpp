/*
 * Builds the on-screen texts as UTF-16 strings from ASCII formatted with snprintf, and picks the
 * zoom frame's pen width from how far the window is shrunk against the layout.
 */
#include "videoctrl/display/osd_text.h"

#include <cstdio>

#include "platform/win/types.h"
#include "videoctrl/common/time_convert.h"

namespace display {
namespace {

// Maps each byte to one UTF-16 code unit, which is exact for the ASCII digits and punctuation
// formatted here.
std::u16string Widen(const char* text) {
  std::u16string out;
  for (const char* c = text; *c != 0; ++c) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
  return out;
}

}  // namespace

std::u16string ResolutionText(int width, int height) {
  char left[16];
  char right[16];
  std::snprintf(left, sizeof(left), "%d", width);
  std::snprintf(right, sizeof(right), "%d", height);
  // For example, 1920 and 1088 give "1920 × 1088".
  return Widen(left) + u" \u00D7 " + Widen(right);
}

std::u16string ChannelLabel(const char16_t* name, int tile) {
  if (name != nullptr && name[0] != 0) return std::u16string(name);
  char text[24];
  // Tiles count from 0, labels from 1: tile 0 gives "Ch-1".
  std::snprintf(text, sizeof(text), "Ch-%d", tile + 1);
  return Widen(text);
}

std::u16string TimeStampText(int32_t seconds, int dlsFlag, int kind) {
  // The hour is added in unsigned arithmetic, so a value near the int32 maximum wraps instead of
  // overflowing a signed int.
  if (dlsFlag == 1) seconds = static_cast<int32_t>(static_cast<uint32_t>(seconds) + 3600u);
  SYSTEMTIME st{};
  UnixTimeToSystemTime(seconds, &st);
  const int year = st.wYear, month = st.wMonth, day = st.wDay;
  const int hour = st.wHour, minute = st.wMinute, second = st.wSecond;
  char text[64] = "";
  switch (kind) {
    case 0: std::snprintf(text, sizeof(text), "%d-%02d-%02d    %02d:%02d:%02d", year, month, day, hour, minute, second); break;
    case 1: std::snprintf(text, sizeof(text), "%02d-%02d-%d    %02d:%02d:%02d", month, day, year, hour, minute, second); break;
    case 2: std::snprintf(text, sizeof(text), "%02d-%02d-%d    %02d:%02d:%02d", day, month, year, hour, minute, second); break;
    case 3: std::snprintf(text, sizeof(text), "%d/%02d/%02d    %02d:%02d:%02d", year, month, day, hour, minute, second); break;
    case 4: std::snprintf(text, sizeof(text), "%02d/%02d/%d    %02d:%02d:%02d", month, day, year, hour, minute, second); break;
    case 5: std::snprintf(text, sizeof(text), "%02d/%02d/%d    %02d:%02d:%02d", day, month, year, hour, minute, second); break;
    default: break;
  }
  std::u16string out = Widen(text);
  // With a four-digit year, every order puts ten date characters and four spaces before the hour,
  // so index 16 falls right after the hour. An unknown kind gives an empty text, and the mark
  // alone is returned.
  if (dlsFlag == 2) out.insert(out.size() < 16 ? out.size() : 16, u"'");
  return out;
}

int ZoomFramePenWidth(int cw, int ch, int lw, int lh) {
  // For a 1920x1080 layout, a 1000x600 client is below 90%, and its width lies between half and
  // full, so the pen is 4. A client of 800x500 fails the half test on both sides but its width
  // exceeds a third, so the pen is 5.
  if (cw >= 0.9 * lw && ch >= 0.9 * lh) return 2;
  auto between = [&](int divisor) {
    return (cw < lw && cw > lw / divisor) || (ch < lh && ch > lh / divisor);
  };
  if (between(2)) return 4;
  if (between(3)) return 5;
  if (between(4)) return 6;
  return 7;
}

}  // namespace display

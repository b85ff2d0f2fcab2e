// Texts of the on-screen display and snapshots, and the zoom frame's pen width.
#include <gtest/gtest.h>

#include "videoctrl/display/osd_text.h"

namespace {

// Kinds 0 to 5 choose the date order and the dash or slash separator, and kind 6 gives an empty
// text.
TEST(OsdText, TimeStampOrders) {
  const int32_t t = 1700000000;  // 2023-11-14 22:13:20
  const struct {
    int kind;
    const char16_t* text;
  } cases[] = {
      {0, u"2023-11-14    22:13:20"}, {1, u"11-14-2023    22:13:20"}, {2, u"14-11-2023    22:13:20"},
      {3, u"2023/11/14    22:13:20"}, {4, u"11/14/2023    22:13:20"}, {5, u"14/11/2023    22:13:20"},
      {6, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(display::TimeStampText(t, 0, c.kind), c.text) << c.kind;
}

// A second argument of 1 adds one hour. A value of 2 marks the hour with an apostrophe and leaves
// the hour unchanged. With kind 7 only the mark is returned.
TEST(OsdText, DaylightSavingMarkAndHour) {
  EXPECT_EQ(display::TimeStampText(0, 0, 0), u"1970-01-01    00:00:00");
  EXPECT_EQ(display::TimeStampText(0, 1, 0), u"1970-01-01    01:00:00");
  EXPECT_EQ(display::TimeStampText(0, 2, 0), u"1970-01-01    00':00:00");
  EXPECT_EQ(display::TimeStampText(0, 2, 7), u"'");
}

TEST(OsdText, ResolutionAndLabels) {
  EXPECT_EQ(display::ResolutionText(704, 480), u"704 \u00D7 480");
  // An empty or null name becomes "Ch-" followed by the number plus one, and any other name is
  // returned unchanged.
  EXPECT_EQ(display::ChannelLabel(u"", 1), u"Ch-2");
  EXPECT_EQ(display::ChannelLabel(nullptr, 0), u"Ch-1");
  EXPECT_EQ(display::ChannelLabel(u"Gate", 3), u"Gate");
}

TEST(OsdText, ZoomFramePenWidth) {
  // The pen widens as the first size shrinks against the second, from 2 at equal sizes to 7 at 100
  // × 100. 700 × 300 gives 5 where 500 × 300 gives 6, so the width counts as well as the height.
  EXPECT_EQ(display::ZoomFramePenWidth(1920, 1080, 1920, 1080), 2);
  EXPECT_EQ(display::ZoomFramePenWidth(1000, 600, 1920, 1080), 4);
  EXPECT_EQ(display::ZoomFramePenWidth(500, 300, 1920, 1080), 6);
  EXPECT_EQ(display::ZoomFramePenWidth(700, 300, 1920, 1080), 5);
  EXPECT_EQ(display::ZoomFramePenWidth(100, 100, 1920, 1080), 7);
}

}  // namespace

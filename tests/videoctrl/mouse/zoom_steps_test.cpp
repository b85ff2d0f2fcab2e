// The zoom and pan arithmetic on its own: edge adjustment, clamping and the guards.
#include <gtest/gtest.h>

#include "videoctrl/control/zoom_steps.h"

namespace {

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Each case is traced through both steps: in the first, every odd edge grows by one (3 to 4, 13 to
// 14); negative odd edges stay as they are; a 20 x 10 box at 96,46 is shifted back to 80,40 so it
// ends at 100,50 with its size kept.
TEST(ZoomSteps, OddEdgesMoveAndAreasStayInsideThePicture) {
  struct Case {
    RECT in, adjusted, clamped;
  };
  const RECT picture{0, 0, 100, 50};
  const Case cases[] = {
      {{3, 5, 13, 15}, {4, 6, 14, 16}, {4, 6, 14, 16}},
      {{-3, -1, 7, 9}, {-3, -1, 7, 9}, {0, 0, 10, 10}},
      {{95, 45, 115, 55}, {96, 46, 116, 56}, {80, 40, 100, 50}},
      {{0, 0, 100, 50}, {0, 0, 100, 50}, {0, 0, 100, 50}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Same(vidrack::OddAdjusted(c.in), c.adjusted));
    EXPECT_TRUE(Same(vidrack::ClampedInto(vidrack::OddAdjusted(c.in), picture), c.clamped));
  }
}

// Each case has a zero width or height in the picture or the client; both calls must return false
// and leave the rectangle and the sentinel percent 7 untouched.
TEST(ZoomSteps, NothingIsDividedByAnEmptyPictureOrClient) {
  const RECT zoom{1, 2, 3, 4};
  const struct {
    RECT picture;
    SIZE client;
  } cases[] = {{{0, 0, 0, 0}, {352, 288}}, {{0, 0, 1920, 0}, {352, 288}}, {{0, 0, 1920, 1080}, {0, 288}},
               {{0, 0, 1920, 1080}, {352, 0}}};
  for (const auto& c : cases) {
    RECT z = zoom;
    int percent = 7;
    EXPECT_FALSE(vidrack::PanZoomRect(&z, c.picture, c.client, 50, POINT{10, 10}, POINT{0, 0}));
    EXPECT_FALSE(vidrack::ZoomBoxRect(&z, &percent, c.picture, c.client, POINT{10, 10}, POINT{0, 0}));
    EXPECT_TRUE(Same(z, zoom));
    EXPECT_EQ(percent, 7);
  }
}

// The expected size is the picture size times (100 - percent) / 100: at 5 percent, 1920 x 1080
// becomes 1824 x 1026.
TEST(ZoomSteps, WheelAreaShrinksAroundItsCentre) {
  const RECT picture{0, 0, 1920, 1080};
  const struct {
    int percent, width, height;
  } cases[] = {{0, 1920, 1080}, {5, 1824, 1026}, {50, 960, 540}, {90, 192, 108}};
  for (const auto& c : cases) {
    const RECT z = vidrack::WheelZoomRect(picture, picture, c.percent);
    EXPECT_EQ(z.right - z.left, c.width) << c.percent;
    EXPECT_EQ(z.bottom - z.top, c.height) << c.percent;
  }
}

}  // namespace

// Rectangles of the split layouts.
#include <gtest/gtest.h>

#include <vector>

#include "videoctrl/display/split_layout.h"

namespace {

using display::TileRect;

// RECT has no equality operator, so all four edges are compared one by one.
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// For each mode the area is cut into grid × grid equal cells, and each tile rectangle adds one to
// every cell it spans. Every rectangle must start on a cell boundary and cover a square block of
// cells, and every cell must be counted exactly once.
TEST(SplitLayout, EveryModeCoversItsGridExactlyOnce) {
  const int width = 1920, height = 1080;
  for (int mode : display::kSplitModes) {
    SCOPED_TRACE(mode);
    const int grid = display::SplitGrid(mode);
    ASSERT_GT(grid, 0);
    // Cell sizes are truncated. For a grid of 4 at 1920 × 1080 each cell is 480 × 270.
    const int cw = width / grid, ch = height / grid;
    std::vector<int> cover(static_cast<size_t>(grid) * grid, 0);
    for (int p = 0; p < mode; ++p) {
      const RECT r = TileRect(p, mode, width, height);
      ASSERT_LT(r.left, r.right) << "position " << p;
      ASSERT_EQ(r.left % cw, 0);
      ASSERT_EQ(r.top % ch, 0);
      ASSERT_EQ((r.right - r.left) / cw, (r.bottom - r.top) / ch) << "blocks are square";
      // Edges are turned back into cell indices. This relies on right and bottom also being
      // multiples of the cell size, so rectangles end at grid × cell rather than at the area's
      // edge.
      for (int row = r.top / ch; row < r.bottom / ch; ++row)
        for (int col = r.left / cw; col < r.right / cw; ++col) ++cover[static_cast<size_t>(row) * grid + col];
    }
    for (int c : cover) EXPECT_EQ(c, 1);
    // A position equal to the mode is already out of range and gives an empty rectangle.
    EXPECT_TRUE(SameRect(TileRect(mode, mode, width, height), RECT{0, 0, 0, 0})) << "one past the last position";
  }
}

TEST(SplitLayout, WorkedExamples) {
  // Mode 8 uses a 4 × 4 grid of 480 × 270 cells. Position 0 spans 3 × 3 cells, and the later
  // positions are single cells down the right column and then along the bottom row.
  EXPECT_TRUE(SameRect(TileRect(0, 8, 1920, 1080), RECT{0, 0, 1440, 810}));
  EXPECT_TRUE(SameRect(TileRect(3, 8, 1920, 1080), RECT{1440, 540, 1920, 810}));
  EXPECT_TRUE(SameRect(TileRect(7, 8, 1920, 1080), RECT{1440, 810, 1920, 1080}));
  // Mode 49 uses a 7 × 7 grid. 1920 / 7 truncates to 274 and 1080 / 7 to 154, so the last cell
  // ends at 1918, 1078 and the leftover pixels are not covered.
  EXPECT_TRUE(SameRect(TileRect(48, 49, 1920, 1080), RECT{1644, 924, 1918, 1078}));
  // Position 0 of mode 13 is the central 2 × 2 block of 100-pixel cells.
  EXPECT_TRUE(SameRect(TileRect(0, 13, 400, 400), RECT{100, 100, 300, 300}));
  EXPECT_TRUE(SameRect(TileRect(3, 11, 800, 800), RECT{300, 300, 600, 600}));
  EXPECT_TRUE(SameRect(TileRect(10, 11, 800, 800), RECT{600, 600, 800, 800}));
  EXPECT_TRUE(SameRect(TileRect(1, 32, 800, 800), RECT{400, 100, 700, 400}));
  // Position 5 is past the four positions of mode 4.
  EXPECT_TRUE(SameRect(TileRect(5, 4, 100, 100), RECT{0, 0, 0, 0}));
}

TEST(SplitLayout, RefusedModesGiveEmptyRectangles) {
  // Zero, negative and unlisted values are not split modes, and each of them gives an empty
  // rectangle even for position 0.
  for (int mode : {0, 2, 12, 17, 65, -1}) {
    EXPECT_FALSE(display::IsSplitMode(mode));
    EXPECT_TRUE(SameRect(TileRect(0, mode, 1920, 1080), RECT{0, 0, 0, 0}));
  }
  // A negative position is refused even when the mode is valid.
  EXPECT_TRUE(SameRect(TileRect(-1, 16, 1920, 1080), RECT{0, 0, 0, 0}));
}

}  // namespace

// Split-screen layouts: the accepted split modes, the square grid of each, and the
// cell block every screen position covers. Pure arithmetic, shared by the render
// pass, the hit test and the snapshot labels.
#pragma once
#include <array>
#include <cstdint>

#include "platform/win/types.h"

namespace display {

// The split modes a host may choose, in ascending order.
inline constexpr std::array<int, 18> kSplitModes{1, 4, 8, 9, 10, 11, 13, 16, 20, 21, 25, 28, 29, 32, 36, 37, 49, 64};

// Side of the mode's grid in cells, 0 for a mode that is not accepted.
int SplitGrid(int splitMode);
bool IsSplitMode(int splitMode);

// Top-left cell and span (in cells) of one screen position.
struct CellBlock {
  int row = 0;
  int column = 0;
  int span = 0;  // 0: no such position
};
CellBlock PositionBlock(int position, int splitMode);

// Rectangle of a position in a width x height area, origin top left. Cells are
// (width / grid) x (height / grid); the remainder stays outside every position.
// An unknown mode or position gives an empty (all-zero) rectangle.
RECT TileRect(int position, int splitMode, int width, int height);

}  // namespace display

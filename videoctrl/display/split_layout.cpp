/*
 * Maps a split mode and a screen position to the block of grid cells that position covers, and
 * that block to a pixel rectangle. SplitGrid gives the side of each accepted mode's square grid
 * and doubles as the validity check. Positions of the square modes fill single cells row by row.
 * The other modes are looked up in cell maps, where a position's block is found by scanning for
 * its cells. TileRect then scales the block by integer cell sizes, so every caller that uses the
 * same mode and area gets the same rectangles.
 */
#include "videoctrl/display/split_layout.h"

#include <algorithm>

namespace display {
namespace {

// Cell maps of the layouts whose positions are not all single cells: for every cell,
// row by row, the position that covers it.
struct IrregularLayout {
  // Split mode this cell map belongs to, as matched by FindIrregular.
  int mode;
  // Side of the square grid; cells points at grid * grid entries.
  int grid;
  const uint8_t* cells;
};

constexpr uint8_t kMode8[] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 4, 5, 6, 7};
constexpr uint8_t kMode10[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 9, 9, 8, 8, 9, 9};
constexpr uint8_t kMode11[] = {
    0, 0, 0, 1, 1, 1, 4, 4,  //
    0, 0, 0, 1, 1, 1, 4, 4,  //
    0, 0, 0, 1, 1, 1, 5, 5,  //
    2, 2, 2, 3, 3, 3, 5, 5,  //
    2, 2, 2, 3, 3, 3, 6, 6,  //
    2, 2, 2, 3, 3, 3, 6, 6,  //
    7, 7, 8, 8, 9, 9, 10, 10,  //
    7, 7, 8, 8, 9, 9, 10, 10,
};
constexpr uint8_t kMode13[] = {1, 2, 3, 4, 5, 0, 0, 6, 7, 0, 0, 8, 9, 10, 11, 12};
constexpr uint8_t kMode20[] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  //
    0,  0,  0,  0,  0,  0,  0,  0,  0,  2,  //
    0,  0,  0,  0,  0,  0,  0,  0,  0,  3,  //
    0,  0,  0,  0,  0,  0,  0,  0,  0,  4,  //
    0,  0,  0,  0,  0,  0,  0,  0,  0,  5,  //
    0,  0,  0,  0,  0,  0,  0,  0,  0,  6,  //
    0,  0,  0,  0,  0,  0,  0,  0,  0,  7,  //
    0,  0,  0,  0,  0,  0,  0,  0,  0,  8,  //
    0,  0,  0,  0,  0,  0,  0,  0,  0,  9,  //
    10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
};
constexpr uint8_t kMode21[] = {
    0,  0,  0,  0,  1,  2,   //
    0,  0,  0,  0,  3,  4,   //
    0,  0,  0,  0,  5,  6,   //
    0,  0,  0,  0,  7,  8,   //
    9,  10, 11, 12, 13, 14,  //
    15, 16, 17, 18, 19, 20,
};
constexpr uint8_t kMode28[] = {
    0,  0,  0,  1,  1,  1,  2,  2,  2,  9,   //
    0,  0,  0,  1,  1,  1,  2,  2,  2,  10,  //
    0,  0,  0,  1,  1,  1,  2,  2,  2,  11,  //
    3,  3,  3,  4,  4,  4,  5,  5,  5,  12,  //
    3,  3,  3,  4,  4,  4,  5,  5,  5,  13,  //
    3,  3,  3,  4,  4,  4,  5,  5,  5,  14,  //
    6,  6,  6,  7,  7,  7,  8,  8,  8,  15,  //
    6,  6,  6,  7,  7,  7,  8,  8,  8,  16,  //
    6,  6,  6,  7,  7,  7,  8,  8,  8,  17,  //
    18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
};
constexpr uint8_t kMode29[] = {
    1,  2,  3,  4,  5,  6,  7,  8,   //
    9,  0,  0,  0,  0,  0,  0,  10,  //
    11, 0,  0,  0,  0,  0,  0,  12,  //
    13, 0,  0,  0,  0,  0,  0,  14,  //
    15, 0,  0,  0,  0,  0,  0,  16,  //
    17, 0,  0,  0,  0,  0,  0,  18,  //
    19, 0,  0,  0,  0,  0,  0,  20,  //
    21, 22, 23, 24, 25, 26, 27, 28,
};
constexpr uint8_t kMode32[] = {
    4,  5,  6,  7,  8,  9,  10, 11,  //
    12, 0,  0,  0,  1,  1,  1,  13,  //
    14, 0,  0,  0,  1,  1,  1,  15,  //
    16, 0,  0,  0,  1,  1,  1,  17,  //
    18, 2,  2,  2,  3,  3,  3,  19,  //
    20, 2,  2,  2,  3,  3,  3,  21,  //
    22, 2,  2,  2,  3,  3,  3,  23,  //
    24, 25, 26, 27, 28, 29, 30, 31,
};
constexpr uint8_t kMode37[] = {
    9,  10, 11, 12, 13, 14, 15, 16,  //
    17, 0,  0,  1,  1,  2,  2,  18,  //
    19, 0,  0,  1,  1,  2,  2,  20,  //
    21, 3,  3,  4,  4,  5,  5,  22,  //
    23, 3,  3,  4,  4,  5,  5,  24,  //
    25, 6,  6,  7,  7,  8,  8,  26,  //
    27, 6,  6,  7,  7,  8,  8,  28,  //
    29, 30, 31, 32, 33, 34, 35, 36,
};

// Modes absent from this table are laid out one cell per position, row by row.
constexpr IrregularLayout kIrregular[] = {
    {8, 4, kMode8},   {10, 4, kMode10},  {11, 8, kMode11}, {13, 4, kMode13}, {20, 10, kMode20},
    {21, 6, kMode21}, {28, 10, kMode28}, {29, 8, kMode29}, {32, 8, kMode32}, {37, 8, kMode37},
};

// A linear search by mode; nullptr tells PositionBlock to use the row-major rule instead.
const IrregularLayout* FindIrregular(int splitMode) {
  for (const IrregularLayout& layout : kIrregular)
    if (layout.mode == splitMode) return &layout;
  return nullptr;
}

// The block of an irregular position: its first cell in row order is its top-left
// corner; the span is the run of equal cells from there to the right.
CellBlock IrregularBlock(const IrregularLayout& layout, int position) {
  // Scans the cell map in row order, so the first hit is the block's top-left cell; a position
  // that never appears gives span 0.
  const int cells = layout.grid * layout.grid;
  for (int i = 0; i < cells; ++i) {
    if (layout.cells[i] != position) continue;
    const int row = i / layout.grid;
    const int column = i % layout.grid;
    int span = 1;
    while (column + span < layout.grid && layout.cells[i + span] == position) ++span;
    return {row, column, span};
  }
  return {};
}

}  // namespace

// The square modes are grid squared (1, 4, 9, 16, 25, 36, 49, 64); the others share a grid with a
// square mode or use their own. Any other value returns 0, which IsSplitMode and PositionBlock
// treat as rejection.
int SplitGrid(int splitMode) {
  switch (splitMode) {
    case 1: return 1;
    case 4: return 2;
    case 9: return 3;
    case 8: case 10: case 13: case 16: return 4;
    case 25: return 5;
    case 21: case 36: return 6;
    case 49: return 7;
    case 11: case 29: case 32: case 37: case 64: return 8;
    case 20: case 28: return 10;
    default: return 0;
  }
}

bool IsSplitMode(int splitMode) { return SplitGrid(splitMode) != 0; }

CellBlock PositionBlock(int position, int splitMode) {
  const int grid = SplitGrid(splitMode);
  // A mode's number of positions equals the mode itself, so positions 0 to splitMode - 1 are
  // valid.
  if (grid == 0 || position < 0 || position >= splitMode) return {};
  if (const IrregularLayout* layout = FindIrregular(splitMode)) return IrregularBlock(*layout, position);
  // Regular modes, for example mode 16 with position 6: grid 4 gives row 1, column 2, span 1.
  return {position / grid, position % grid, 1};
}

RECT TileRect(int position, int splitMode, int width, int height) {
  const CellBlock block = PositionBlock(position, splitMode);
  if (block.span == 0) return RECT{0, 0, 0, 0};
  const int grid = SplitGrid(splitMode);
  // Example: mode 9, position 5, 640 x 480. Cells are 213 x 160, the block is at row 1, column 2,
  // and the result is {426, 160, 639, 320}; the last pixel column lies in no tile.
  const int cellWidth = width / grid;
  const int cellHeight = height / grid;
  const LONG left = cellWidth * block.column;
  const LONG top = cellHeight * block.row;
  // The span scales both sides, matching the square blocks of IrregularBlock.
  return RECT{left, top, left + cellWidth * block.span, top + cellHeight * block.span};
}

}  // namespace display

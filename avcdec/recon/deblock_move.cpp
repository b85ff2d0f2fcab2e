// Plain forms of the deblocking byte movers.
#include "avcdec/recon/deblock_move.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace {

// Row r of a picture area, with the stride widened before the multiply so
// that large pictures never overflow an int.
template <typename T>
T* row(T* base, int r, int stride) {
  return base + static_cast<std::ptrdiff_t>(r) * stride;
}

// Reads columns 0..3 of 8 picture rows into scratch, so that column x becomes scratch row x. For
// example, row 5, column 2 lands at scratch[8 * 2 + 5] = scratch[21].
void gather_columns(const uint8_t* source, uint8_t* scratch, int stride) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x) scratch[8 * x + y] = row(source, y, stride)[x];
}

// Exact inverse of gather_columns: scratch byte 8 * x + y goes back to column x of row y.
void scatter_columns(uint8_t* destination, const uint8_t* scratch, int stride) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x) row(destination, y, stride)[x] = scratch[8 * x + y];
}

}  // namespace

void avcdec_deblock_transpose8x8(uint8_t* block) {
  // Swapping only the pairs with x > y visits each off-diagonal pair once. Looping over the full
  // square would swap every pair twice and leave the block unchanged.
  for (int y = 0; y < 8; ++y)
    for (int x = y + 1; x < 8; ++x) std::swap(block[8 * y + x], block[8 * x + y]);
}

void avcdec_deblock_load_left(const uint8_t* rows0_7, const uint8_t* rows8_15, uint8_t* scratch, int stride) {
  gather_columns(rows0_7, scratch, stride);
  // The second group of 8 rows fills scratch rows 4..7, the 32 bytes after the first group.
  gather_columns(rows8_15, scratch + 32, stride);
}

void avcdec_deblock_store_left(uint8_t* rows0_7, uint8_t* rows8_15, const uint8_t* scratch, int stride) {
  scatter_columns(rows0_7, scratch, stride);
  scatter_columns(rows8_15, scratch + 32, stride);
}

void avcdec_deblock_load_top_chroma(uint8_t* scratch, const uint8_t* source_row_minus2, int stride) {
  std::memcpy(scratch, source_row_minus2, 8);
  // Row -1 is one stride past row -2, so scratch bytes 0..7 hold row -2 and bytes 8..15 hold row
  // -1.
  std::memcpy(scratch + 8, row(source_row_minus2, 1, stride), 8);
}

void avcdec_deblock_store_top_chroma(const uint8_t* scratch_row1, uint8_t* destination_row_minus1) {
  std::memcpy(destination_row_minus1, scratch_row1, 8);
}

void avcdec_deblock_load_top_luma(uint8_t* left, uint8_t* right, const uint8_t* source_row_minus4, int stride) {
  for (int r = 0; r < 4; ++r) {
    const uint8_t* source = row(source_row_minus4, r, stride);
    // Scratch row r is picture row -4 + r, so row 0 holds row -4 and row 3 holds row -1.
    std::memcpy(left + 8 * r, source, 8);
    std::memcpy(right + 8 * r, source + 8, 8);
  }
}

void avcdec_deblock_store_top_luma(const uint8_t* left_row1, const uint8_t* right_row1,
                                   uint8_t* destination_row_minus3, int stride) {
  // Picture row -3 + r receives scratch row r + 1, because the callers pass pointers to scratch
  // row 1.
  for (int r = 0; r < 3; ++r) {
    uint8_t* destination = row(destination_row_minus3, r, stride);
    std::memcpy(destination, left_row1 + 8 * r, 8);
    std::memcpy(destination + 8, right_row1 + 8 * r, 8);
  }
}

void avcdec_store_mb_luma(uint8_t* picture, const uint8_t* work_luma, int stride) {
  for (int y = 0; y < 16; ++y) {
    // Rows 0..7 come from the top blocks at offsets 0 and 64, rows 8..15 from the bottom blocks at
    // 128 and 192. For y = 10, the left half is read at 144 and the right half at 208.
    const uint8_t* left_block = work_luma + (y < 8 ? 0 : 128) + 8 * (y & 7);
    uint8_t* destination = row(picture, y, stride);
    std::memcpy(destination, left_block, 8);
    std::memcpy(destination + 8, left_block + 64, 8);
  }
}

void avcdec_store_mb_chroma(uint8_t* picture_cb, uint8_t* picture_cr, const uint8_t* work_cb,
                            const uint8_t* work_cr, int stride) {
  for (int y = 0; y < 8; ++y) {
    std::memcpy(row(picture_cb, y, stride), work_cb + 8 * y, 8);
    std::memcpy(row(picture_cr, y, stride), work_cr + 8 * y, 8);
  }
}

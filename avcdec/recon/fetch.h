// Reference block fetch: makes the reference area of one partition readable by
// the interpolation kernels without any picture-edge test.
//
// The reference planes have no border (the luma stride is the picture width),
// so edge extension happens here. An area inside the picture is used in place
// (nothing copied); an area that crosses an edge is copied into the caller's
// scratch area (row stride 24) with every position outside the picture
// replaced by the nearest sample inside it, which is the same as clamping the
// sample coordinates to the picture.
//
// The caller computes the edge mask of its request once and calls the entry
// of avcdec_mc_fetch_table for that mask: once for luma, and for chroma once
// with the Cb plane and scratch, then with the same request carrying the Cr
// plane and scratch.
#pragma once
#include <array>
#include <cstdint>

// One fetch. Built by the caller on its stack; the entry writes block and
// block_stride.
struct AvcFetchRequest {
  uint8_t* plane;        // first sample of the reference plane (Y, Cb or Cr)
  uint8_t* block;        // in: the caller's scratch area; out: the area's top-left sample
  int32_t block_stride;  // out: 24 when copied to the scratch, else plane stride << field_shift
  int8_t width;          // samples per row of the area (at most 21 luma, 9 chroma)
  int8_t height;         // rows of the area, in rows of the current picture
  uint8_t field_shift;   // 0 frame picture, 1 field picture
  uint8_t bottom_parity; // 1 when the reference is a bottom field; always 0 in a frame picture
  int32_t x0;            // column of the area's left sample; may lie outside the picture
  int32_t y0;            // frame-store row of the top sample: (row << field_shift) + bottom_parity
  int32_t x_end;         // x0 + width
  int32_t y_end;         // y0 + (height << field_shift)
  int32_t picture_width;   // samples per row of this plane
  int32_t picture_height;  // frame-store rows of this plane (uncropped)
};

// Row stride of every scratch area. The luma scratch holds at least 21 rows,
// each chroma scratch at least 9.
constexpr int32_t AVCDEC_FETCH_SCRATCH_STRIDE = 24;

// Edge mask bits: which picture edges the area crosses.
enum : int {
  AVCDEC_EDGE_LEFT = 1,
  AVCDEC_EDGE_RIGHT = 2,
  AVCDEC_EDGE_TOP = 4,
  AVCDEC_EDGE_BOTTOM = 8,
};

constexpr int avcdec_mc_edge_mask(const AvcFetchRequest& request) {
  return (request.x0 < 0 ? AVCDEC_EDGE_LEFT : 0) |
         (request.x_end > request.picture_width ? AVCDEC_EDGE_RIGHT : 0) |
         (request.y0 < 0 ? AVCDEC_EDGE_TOP : 0) |
         (request.y_end > request.picture_height ? AVCDEC_EDGE_BOTTOM : 0);
}

// A fetch entry: (request, plane stride). Cannot fail.
using AvcFetchFn = void (*)(AvcFetchRequest* request, int32_t plane_stride);

void avcdec_mc_fetch_inside(AvcFetchRequest* request, int32_t plane_stride);
void avcdec_mc_fetch_left(AvcFetchRequest* request, int32_t plane_stride);
void avcdec_mc_fetch_right(AvcFetchRequest* request, int32_t plane_stride);
void avcdec_mc_fetch_top(AvcFetchRequest* request, int32_t plane_stride);
void avcdec_mc_fetch_top_left(AvcFetchRequest* request, int32_t plane_stride);
void avcdec_mc_fetch_top_right(AvcFetchRequest* request, int32_t plane_stride);
void avcdec_mc_fetch_bottom(AvcFetchRequest* request, int32_t plane_stride);
void avcdec_mc_fetch_bottom_left(AvcFetchRequest* request, int32_t plane_stride);
void avcdec_mc_fetch_bottom_right(AvcFetchRequest* request, int32_t plane_stride);

// Indexed by the edge mask. Masks naming both edges of one direction cannot
// arise for a conforming picture (at least two macroblocks wide, a frame at
// least two and a field at least 32 rows high); they still get an entry that
// clamps both edges, so even such a request never reads outside the plane.
extern const AvcFetchFn avcdec_mc_fetch_table[16];

// Fetch geometry: size and position of the area relative to the macroblock,
// margins of the interpolation filter included.
struct AvcFetchGeometry {
  int8_t height;
  int8_t width;
  int8_t y_offset;
  int8_t x_offset;
};

// Variant of a luma fetch by 4 * xFrac + yFrac: (xFrac != 0) + 2 * (yFrac != 0).
inline constexpr std::array<uint8_t, 16> avcdec_mc_frac_variant = {0, 2, 2, 2, 1, 3, 3, 3,
                                                                   1, 3, 3, 3, 1, 3, 3, 3};

namespace avcdec_fetch_detail {

struct BlockPosition {
  int width, height, x, y;  // luma samples inside the macroblock
};

// The 41 block positions: 16x16; the two 16x8; the two 8x16; then per 8x8
// quadrant q the quadrant, its two 8x4 halves, its two 4x8 halves and its
// four 4x4 blocks (5 + 9q + k).
constexpr BlockPosition block_position(int position) {
  if (position == 0) return {16, 16, 0, 0};
  if (position <= 2) return {16, 8, 0, 8 * (position - 1)};
  if (position <= 4) return {8, 16, 8 * (position - 3), 0};
  const int q = (position - 5) / 9;
  const int k = (position - 5) % 9;
  const int qx = 8 * (q & 1);
  const int qy = 8 * (q >> 1);
  if (k == 0) return {8, 8, qx, qy};
  if (k <= 2) return {8, 4, qx, qy + 4 * (k - 1)};
  if (k <= 4) return {4, 8, qx + 4 * (k - 3), qy};
  return {4, 4, qx + 4 * ((k - 5) & 1), qy + 4 * ((k - 5) >> 1)};
}

// The six-tap filter needs two samples before and three after the block in
// each fractional direction.
constexpr std::array<AvcFetchGeometry, 164> make_luma_geometry() {
  std::array<AvcFetchGeometry, 164> table{};
  for (int index = 0; index < 164; ++index) {
    const BlockPosition b = block_position(index / 4);
    const int xf = index & 1;
    const int yf = (index >> 1) & 1;
    table[index] = {static_cast<int8_t>(b.height + 5 * yf), static_cast<int8_t>(b.width + 5 * xf),
                    static_cast<int8_t>(b.y - 2 * yf), static_cast<int8_t>(b.x - 2 * xf)};
  }
  return table;
}

// The bilinear chroma filter needs one sample after the block in each
// fractional direction; the offsets do not change.
constexpr std::array<AvcFetchGeometry, 164> make_chroma_geometry() {
  std::array<AvcFetchGeometry, 164> table{};
  for (int index = 0; index < 164; ++index) {
    const BlockPosition b = block_position(index / 4);
    const int xf = index & 1;
    const int yf = (index >> 1) & 1;
    table[index] = {static_cast<int8_t>(b.height / 2 + yf), static_cast<int8_t>(b.width / 2 + xf),
                    static_cast<int8_t>(b.y / 2), static_cast<int8_t>(b.x / 2)};
  }
  return table;
}

}  // namespace avcdec_fetch_detail

// Indexed by 4 * block position + variant.
inline constexpr std::array<AvcFetchGeometry, 164> avcdec_mc_luma_geometry = avcdec_fetch_detail::make_luma_geometry();
inline constexpr std::array<AvcFetchGeometry, 164> avcdec_mc_chroma_geometry =
    avcdec_fetch_detail::make_chroma_geometry();

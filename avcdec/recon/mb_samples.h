// The macroblock sample area shared by the intra drivers and the intra kernels:
// 512 bytes holding the macroblock's luma and chroma samples, the neighbour
// samples around them and the availability bytes, all at fixed byte positions
// from the sample base, plus the constant position tables through which a
// kernel finds every neighbour of a block with one look-up.
#pragma once
#include <array>
#include <cstdint>

// Byte positions inside the sample area.
enum AvcMbSamplePosition : int {
  AVC_POS_LUMA = 0,             // 16x16 luma as four 8x8 quadrants of 64 bytes, rows of 8
  AVC_POS_LEFT = 256,           // p[-1, y], y = 0..15
  AVC_POS_TOP = 272,            // p[x, -1], x = 0..15
  AVC_POS_TOP_RIGHT = 288,      // p[x, -1], x = 16..23 (p[15, -1] repeated when unavailable)
  AVC_POS_CORNER = 296,         // p[-1, -1]
  AVC_POS_ONE = 298,            // constant 1: availability of neighbours inside the macroblock
  AVC_POS_AVAIL_TOP_LEFT = 301, // macroblock above and to the left
  AVC_POS_AVAIL_TOP = 302,      // macroblock above
  AVC_POS_AVAIL_LEFT_Q2 = 303,  // left macroblock, as the top-left neighbour of 8x8 block 2
  AVC_POS_AVAIL_LEFT = 304,     // left macroblock, one byte per band of four luma rows (304..307)
  AVC_POS_CB = 320,             // Cb component area (96 bytes)
  AVC_POS_CR = 416,             // Cr component area (96 bytes)
};

// Byte positions inside one chroma component area (Cb at 320, Cr at 416).
enum AvcChromaAreaPosition : int {
  AVC_CHROMA_SAMPLES = 0,  // 8x8 samples, rows of 8
  AVC_CHROMA_LEFT = 64,    // p[-1, y], y = 0..7
  AVC_CHROMA_TOP = 72,     // p[x, -1], x = 0..7
  AVC_CHROMA_CORNER = 80,  // p[-1, -1]
};

// The area itself; it starts on a 16-byte boundary so that the SIMD kernels can use
// aligned 16-byte accesses on the quadrants and on both chroma blocks.
struct alignas(16) AvcMbSamples {
  uint8_t bytes[512];
};
static_assert(sizeof(AvcMbSamples) == 512, "the sample area is 512 bytes");

// Position of luma sample (x, y), x and y in 0..15, inside the quadrant layout.
constexpr int avcdec_luma_position(int x, int y) {
  return 64 * (2 * (y >> 3) + (x >> 3)) + 8 * (y & 7) + (x & 7);
}

// Top-left position of each 4x4 luma block, in luma4x4BlkIdx order.
inline constexpr uint8_t avcdec_luma4x4_offset[16] = {0,   4,   32,  36,  64,  68,  96,  100,
                                                      128, 132, 160, 164, 192, 196, 224, 228};

namespace avcdec_detail {

constexpr int block4x4_x(int b) { return 8 * ((b >> 2) & 1) + 4 * (b & 1); }
constexpr int block4x4_y(int b) { return 8 * (b >> 3) + 4 * ((b >> 1) & 1); }

// Position of the neighbour (x, y) of the macroblock, x and y in -1..23.
constexpr uint16_t neighbour_position(int x, int y) {
  if (x < 0 && y < 0) return AVC_POS_CORNER;
  if (y < 0) return static_cast<uint16_t>(AVC_POS_TOP + x);  // x = 16..23 lands on 288..295
  if (x < 0) return static_cast<uint16_t>(AVC_POS_LEFT + y);
  return static_cast<uint16_t>(avcdec_luma_position(x, y));
}

// Blocks whose top-right neighbours are not decoded yet or lie in the macroblock to the right.
constexpr bool top_right_replaced(int b) { return b == 3 || b == 7 || b == 11 || b == 13 || b == 15; }

constexpr std::array<std::array<uint16_t, 16>, 16> make_intra4x4_edge() {
  constexpr uint16_t left_avail[16] = {304, 298, 305, 298, 298, 298, 298, 298,
                                       306, 298, 307, 298, 298, 298, 298, 298};
  constexpr uint16_t top_avail[16] = {302, 302, 298, 298, 302, 302, 298, 298,
                                      298, 298, 298, 298, 298, 298, 298, 298};
  constexpr uint16_t top_left_avail_8x8[4] = {301, 302, 303, 298};
  std::array<std::array<uint16_t, 16>, 16> t{};
  for (int b = 0; b < 16; ++b) {
    const int x0 = block4x4_x(b);
    const int y0 = block4x4_y(b);
    for (int i = 0; i < 4; ++i) t[i][b] = neighbour_position(x0 - 1, y0 + i);
    for (int i = 0; i < 8; ++i) {
      const int x = top_right_replaced(b) && i >= 4 ? 3 : i;
      t[4 + i][b] = neighbour_position(x0 + x, y0 - 1);
    }
    t[12][b] = neighbour_position(x0 - 1, y0 - 1);
    t[13][b] = left_avail[b];
    t[14][b] = top_avail[b];
    t[15][b] = b < 4 ? uint16_t(top_left_avail_8x8[b]) : uint16_t(AVC_POS_ONE);  // only the first four are read
  }
  return t;
}

constexpr std::array<std::array<uint16_t, 18>, 4> make_intra8x8_edge() {
  std::array<std::array<uint16_t, 18>, 4> t{};
  for (int q = 0; q < 4; ++q) {
    const int x0 = 8 * (q & 1);
    const int y0 = 8 * (q >> 1);
    t[q][0] = neighbour_position(x0 - 1, y0 - 1);
    for (int y = 0; y < 8; ++y) t[q][1 + y] = neighbour_position(x0 - 1, y0 + y);
    t[q][9] = neighbour_position(x0, y0 - 1);
    for (int x = 8; x < 16; ++x) {
      // The bottom-right block's top-right neighbours are not decoded yet: p[7, -1] stands in.
      t[q][10 + x - 8] = neighbour_position(x0 + (q == 3 ? 7 : x), y0 - 1);
    }
  }
  return t;
}

}  // namespace avcdec_detail

// For every 4x4 block (column, luma4x4BlkIdx): rows 0-3 p[-1, 0..3]; rows 4-11 p[0..7, -1]
// (p[3, -1] for p[4..7, -1] where those are never available); row 12 p[-1, -1];
// row 13 the left availability byte; row 14 the top availability byte; row 15, first
// four entries, the top-left availability byte of 8x8 blocks 0..3.
inline constexpr std::array<std::array<uint16_t, 16>, 16> avcdec_intra4x4_edge =
    avcdec_detail::make_intra4x4_edge();

// For every 8x8 block: entry 0 p[-1, -1]; 1-8 p[-1, 0..7]; 9 p[0, -1] (p[0..7, -1] lie in the
// eight bytes from there); 10-17 p[8..15, -1].
inline constexpr std::array<std::array<uint16_t, 18>, 4> avcdec_intra8x8_edge =
    avcdec_detail::make_intra8x8_edge();

// Availability bytes of an 8x8 block, taken from the 4x4 table.
constexpr uint16_t avcdec_intra8x8_avail_top_left(int q) { return avcdec_intra4x4_edge[15][q]; }
constexpr uint16_t avcdec_intra8x8_avail_left(int q) { return avcdec_intra4x4_edge[13][4 * q]; }
constexpr uint16_t avcdec_intra8x8_avail_top(int q) { return avcdec_intra4x4_edge[14][4 * q]; }

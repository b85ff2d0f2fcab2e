// Plain luma quarter-sample kernels and the filler of the interpolation slots.
//
// Notation for the output sample at (x, y): G is the integer sample there, H
// the one to its right, M the one below. b and h are the half samples of the
// six-tap filter (1, -5, 20, 20, -5, 1) along the row and down the column,
// s = b of the row below, m = h of the column to the right, j the centre half
// sample filtered both ways. Quarter samples are averages rounded up.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "avcdec/recon/mc.h"

namespace {

// Prediction rows 0-7 are one 8x8 block; rows 8-15 continue in the block 128
// bytes after the first row (the 8x8 block below in the work area).
inline uint8_t* prediction_row(uint8_t* dst, int y) { return dst + 8 * y + ((y >> 3) << 6); }

inline int clip1(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

inline int average(int u, int v) { return (u + v + 1) >> 1; }

// Unrounded six-tap sum centred between p[0] and p[step].
inline int six_tap(const uint8_t* p, ptrdiff_t step) {
  return p[-2 * step] - 5 * p[-step] + 20 * p[0] + 20 * p[step] - 5 * p[2 * step] + p[3 * step];
}

template <int W, int H, int XF, int YF>
void luma_kernel(const AvcMcParams* params) {
  const ptrdiff_t stride = params->luma_stride;
  // The fetched area carries two margin samples before G in each direction
  // that has a fractional part.
  const uint8_t* g = params->luma_src + (YF != 0 ? 2 * stride : 0) + (XF != 0 ? 2 : 0);
  uint8_t* dst = params->luma_dst;

  // Positions that use j keep the unrounded horizontal sums of the H + 5 rows
  // around the block and filter them vertically in 32 bits.
  constexpr bool kNeedsJ = (XF == 2 && YF != 0) || (YF == 2 && XF != 0);
  int16_t row_sums[kNeedsJ ? H + 5 : 1][W];
  if constexpr (kNeedsJ) {
    for (int r = 0; r < H + 5; ++r)
      for (int x = 0; x < W; ++x) row_sums[r][x] = static_cast<int16_t>(six_tap(g + (r - 2) * stride + x, 1));
  }

  auto G = [&](int x, int y) { return static_cast<int>(g[y * stride + x]); };
  auto b = [&](int x, int y) { return clip1((six_tap(g + y * stride + x, 1) + 16) >> 5); };
  auto h = [&](int x, int y) { return clip1((six_tap(g + y * stride + x, stride) + 16) >> 5); };
  auto j = [&](int x, int y) {
    const int sum = row_sums[y][x] - 5 * row_sums[y + 1][x] + 20 * row_sums[y + 2][x] +
                    20 * row_sums[y + 3][x] - 5 * row_sums[y + 4][x] + row_sums[y + 5][x];
    return clip1((sum + 512) >> 10);
  };

  constexpr int kPosition = 4 * XF + YF;
  if constexpr (kPosition == 0) {
    for (int y = 0; y < H; ++y) std::memcpy(prediction_row(dst, y), g + y * stride, W);
  } else {
    for (int y = 0; y < H; ++y) {
      uint8_t* out = prediction_row(dst, y);
      for (int x = 0; x < W; ++x) {
        int v;
        if constexpr (kPosition == 1) v = average(G(x, y), h(x, y));            // d
        else if constexpr (kPosition == 2) v = h(x, y);                         // h
        else if constexpr (kPosition == 3) v = average(G(x, y + 1), h(x, y));   // n
        else if constexpr (kPosition == 4) v = average(G(x, y), b(x, y));       // a
        else if constexpr (kPosition == 5) v = average(b(x, y), h(x, y));       // e
        else if constexpr (kPosition == 6) v = average(h(x, y), j(x, y));       // i
        else if constexpr (kPosition == 7) v = average(h(x, y), b(x, y + 1));   // p
        else if constexpr (kPosition == 8) v = b(x, y);                         // b
        else if constexpr (kPosition == 9) v = average(b(x, y), j(x, y));       // f
        else if constexpr (kPosition == 10) v = j(x, y);                        // j
        else if constexpr (kPosition == 11) v = average(j(x, y), b(x, y + 1));  // q
        else if constexpr (kPosition == 12) v = average(G(x + 1, y), b(x, y));  // c
        else if constexpr (kPosition == 13) v = average(b(x, y), h(x + 1, y));  // g
        else if constexpr (kPosition == 14) v = average(j(x, y), h(x + 1, y));  // k
        else v = average(h(x + 1, y), b(x, y + 1));                             // r
        out[x] = static_cast<uint8_t>(v);
      }
    }
  }
}

}  // namespace

#define AVCDEC_MC_DEFINE_LUMA_PLAIN(name, xf, yf)                                                    \
  void avcdec_mc_luma4x4_##name(const AvcMcParams* params) { luma_kernel<4, 4, xf, yf>(params); }  \
  void avcdec_mc_luma4x8_##name(const AvcMcParams* params) { luma_kernel<4, 8, xf, yf>(params); }  \
  void avcdec_mc_luma8x16_##name(const AvcMcParams* params) { luma_kernel<8, 16, xf, yf>(params); }
AVCDEC_MC_LUMA_POSITIONS(AVCDEC_MC_DEFINE_LUMA_PLAIN)
#undef AVCDEC_MC_DEFINE_LUMA_PLAIN

#define AVCDEC_MC_LUMA4X4_ENTRY(name, xf, yf) avcdec_mc_luma4x4_##name,
#define AVCDEC_MC_LUMA4X8_ENTRY(name, xf, yf) avcdec_mc_luma4x8_##name,
#define AVCDEC_MC_LUMA8X16_ENTRY(name, xf, yf) avcdec_mc_luma8x16_##name,
const AvcMcFn avcdec_mc_luma4x4_table[16] = {AVCDEC_MC_LUMA_POSITIONS(AVCDEC_MC_LUMA4X4_ENTRY)};
const AvcMcFn avcdec_mc_luma4x8_table[16] = {AVCDEC_MC_LUMA_POSITIONS(AVCDEC_MC_LUMA4X8_ENTRY)};
const AvcMcFn avcdec_mc_luma8x16_table[16] = {AVCDEC_MC_LUMA_POSITIONS(AVCDEC_MC_LUMA8X16_ENTRY)};
#undef AVCDEC_MC_LUMA4X4_ENTRY
#undef AVCDEC_MC_LUMA4X8_ENTRY
#undef AVCDEC_MC_LUMA8X16_ENTRY

void avcdec_dsp_fill_mc(AvcDspTable* table) {
  table->mc_luma4x4 = avcdec_mc_luma4x4_table;
  table->mc_luma4x8 = avcdec_mc_luma4x8_table;
  table->mc_luma8x16 = avcdec_mc_luma8x16_table;
  table->mc_chroma4x2 = avcdec_mc_chroma4x2_table;
  table->mc_chroma8x4 = avcdec_mc_chroma8x4_table;
}

#if AVCDEC_HAVE_SSE2
void avcdec_dsp_fill_mc_sse2(AvcDspTable* table) {
  table->mc_luma4x4 = avcdec_mc_luma4x4_table_sse2;
  table->mc_luma4x8 = avcdec_mc_luma4x8_table_sse2;
  table->mc_luma8x16 = avcdec_mc_luma8x16_table_sse2;
  table->mc_chroma4x2 = avcdec_mc_chroma4x2_table_sse2;
  table->mc_chroma8x4 = avcdec_mc_chroma8x4_table_sse2;
}
#endif

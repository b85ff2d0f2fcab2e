// SSE2 luma quarter-sample kernels, bit-exact with the plain forms in
// mc_luma.cpp (same notation: G, H, M integer samples, b, h, s, m, j half
// samples, quarter samples as rounded-up byte averages).
//
// All arithmetic runs in 16-bit lanes. Six-tap sums are formed as
// (E + J) + 5 * (4 * (G + H) - (F + I)); j filters the unrounded row sums
// vertically with a shift-and-saturate sequence instead of widening to 32
// bits. Loads never reach past the samples the fetched area provides: a
// 4-wide row is read as 4 bytes, an 8-wide row as 8, and the 9 or 13 bytes a
// horizontal filter needs as two overlapping 8-byte loads.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "avcdec/recon/mc.h"
#include "avcdec/recon/sse2_access.h"

namespace {

using namespace sse2_access;

inline __m128i widen(__m128i bytes) { return _mm_unpacklo_epi8(bytes, _mm_setzero_si128()); }

// W samples of one row, as bytes in the low lanes.
template <int W>
inline __m128i load_row(const uint8_t* p) {
  if constexpr (W == 4) return load4(p);
  else return load8(p);
}
template <int W>
inline void store_row(uint8_t* p, __m128i bytes) {
  if constexpr (W == 4) store4(p, bytes);
  else store8(p, bytes);
}

// Prediction rows 8-15 continue in the 8x8 block 128 bytes after the first row.
inline uint8_t* prediction_row(uint8_t* dst, int y) { return dst + 8 * y + ((y >> 3) << 6); }

inline __m128i six_tap(__m128i e, __m128i f, __m128i g, __m128i h, __m128i i, __m128i j) {
  __m128i t = _mm_sub_epi16(_mm_slli_epi16(_mm_add_epi16(g, h), 2), _mm_add_epi16(f, i));
  t = _mm_add_epi16(t, _mm_slli_epi16(t, 2));  // times 5
  return _mm_add_epi16(t, _mm_add_epi16(e, j));
}

// Unrounded horizontal six-tap sums of W outputs; p is column -2 of the row.
template <int W>
inline __m128i row_sums(const uint8_t* p) {
  if constexpr (W == 4) {
    // Columns -2..6: bytes 0-7 and 1-8.
    const __m128i a0 = widen(load8(p));
    const __m128i a1 = widen(load8(p + 1));
    return six_tap(a0, a1, _mm_srli_si128(a0, 4), _mm_srli_si128(a1, 4), _mm_srli_si128(a0, 8),
                   _mm_srli_si128(a1, 8));
  } else {
    // Columns -2..10: bytes 0-7 and 5-12 joined into one register of 13 bytes.
    const __m128i tail = _mm_srli_epi64(load8(p + 5), 24);
    const __m128i v = _mm_unpacklo_epi64(load8(p), tail);
    return six_tap(widen(v), widen(_mm_srli_si128(v, 1)), widen(_mm_srli_si128(v, 2)), widen(_mm_srli_si128(v, 3)),
                   widen(_mm_srli_si128(v, 4)), widen(_mm_srli_si128(v, 5)));
  }
}

// Half sample from a six-tap sum: (sum + 16) >> 5, clipped by the unsigned pack.
inline __m128i round_half(__m128i sums) {
  const __m128i v = _mm_srai_epi16(_mm_add_epi16(sums, _mm_set1_epi16(16)), 5);
  return _mm_packus_epi16(v, v);
}

// j from six rows of unrounded horizontal sums t[0..5] (rows -2..+3):
// Clip1((S0 - 5 S1 + 20 S2 + 512) >> 10) as floor divisions by 4, 4 and 64.
// The saturation of the second step acts only where the exact result lies
// outside 0..255, where the final pack gives the same 0 or 255.
inline __m128i centre_half(const __m128i* t) {
  const __m128i s0 = _mm_add_epi16(t[0], t[5]);
  const __m128i s1 = _mm_add_epi16(t[1], t[4]);
  const __m128i s2 = _mm_add_epi16(t[2], t[3]);
  __m128i u = _mm_sub_epi16(_mm_srai_epi16(_mm_sub_epi16(s0, s1), 2), s1);
  u = _mm_adds_epi16(u, s2);
  u = _mm_srai_epi16(u, 2);
  u = _mm_add_epi16(_mm_add_epi16(u, s2), _mm_set1_epi16(32));
  u = _mm_srai_epi16(u, 6);
  return _mm_packus_epi16(u, u);
}

// The integer position of an 8-wide kernel: two rows per load pair, which
// are one 16-byte run of the prediction block.
template <int H>
void copy8(const AvcMcParams* params) {
  const ptrdiff_t stride = params->luma_stride;
  const uint8_t* src = params->luma_src;
  uint8_t* dst = params->luma_dst;
#pragma GCC unroll 8
  for (int y = 0; y < H; y += 2) {
    const __m128d upper = _mm_castsi128_pd(load8(src + y * stride));
    const __m128i rows = _mm_castpd_si128(_mm_loadh_pd(upper, reinterpret_cast<const double*>(src + (y + 1) * stride)));
    store16(prediction_row(dst, y), rows);
  }
}

template <int W, int H, int XF, int YF>
void luma_kernel(const AvcMcParams* params) {
  if constexpr (W == 8 && XF == 0 && YF == 0) {
    copy8<H>(params);
    return;
  }
  const ptrdiff_t stride = params->luma_stride;
  const uint8_t* g = params->luma_src + (YF != 0 ? 2 * stride : 0) + (XF != 0 ? 2 : 0);
  uint8_t* dst = params->luma_dst;

  constexpr int kPosition = 4 * XF + YF;
  constexpr bool kNeedsJ = kPosition == 6 || kPosition == 9 || kPosition == 10 || kPosition == 11 || kPosition == 14;
  constexpr bool kNeedsH = kPosition == 1 || kPosition == 2 || kPosition == 3 || kPosition == 5 || kPosition == 6 ||
                           kPosition == 7;
  constexpr bool kNeedsM = kPosition == 13 || kPosition == 14 || kPosition == 15;

  // Rows -2..H+2 widened: the column through G (for h), the one after it (for m).
  __m128i column[kNeedsH ? H + 5 : 1];
  __m128i next_column[kNeedsM ? H + 5 : 1];
  // Unrounded horizontal sums of rows -2..H+2 (for j, b and s).
  __m128i sums[kNeedsJ ? H + 5 : 1];
  if constexpr (kNeedsH) {
    for (int r = 0; r < H + 5; ++r) column[r] = widen(load_row<W>(g + (r - 2) * stride));
  }
  if constexpr (kNeedsM) {
    for (int r = 0; r < H + 5; ++r) next_column[r] = widen(load_row<W>(g + (r - 2) * stride + 1));
  }
  if constexpr (kNeedsJ) {
    for (int r = 0; r < H + 5; ++r) sums[r] = row_sums<W>(g + (r - 2) * stride - 2);
  }

  auto G = [&](int y) { return load_row<W>(g + y * stride); };
  auto b = [&](int y) {
    if constexpr (kNeedsJ) return round_half(sums[y + 2]);
    else return round_half(row_sums<W>(g + y * stride - 2));
  };
  auto h = [&](int y) {
    return round_half(six_tap(column[y], column[y + 1], column[y + 2], column[y + 3], column[y + 4], column[y + 5]));
  };
  auto m = [&](int y) {
    return round_half(six_tap(next_column[y], next_column[y + 1], next_column[y + 2], next_column[y + 3],
                              next_column[y + 4], next_column[y + 5]));
  };
  auto j = [&](int y) { return centre_half(&sums[y]); };

  for (int y = 0; y < H; ++y) {
    __m128i v;
    if constexpr (kPosition == 0) v = G(y);
    else if constexpr (kPosition == 1) v = _mm_avg_epu8(G(y), h(y));                          // d
    else if constexpr (kPosition == 2) v = h(y);                                              // h
    else if constexpr (kPosition == 3) v = _mm_avg_epu8(G(y + 1), h(y));                      // n
    else if constexpr (kPosition == 4) v = _mm_avg_epu8(G(y), b(y));                          // a
    else if constexpr (kPosition == 5) v = _mm_avg_epu8(b(y), h(y));                          // e
    else if constexpr (kPosition == 6) v = _mm_avg_epu8(h(y), j(y));                          // i
    else if constexpr (kPosition == 7) v = _mm_avg_epu8(h(y), b(y + 1));                      // p
    else if constexpr (kPosition == 8) v = b(y);                                              // b
    else if constexpr (kPosition == 9) v = _mm_avg_epu8(b(y), j(y));                          // f
    else if constexpr (kPosition == 10) v = j(y);                                             // j
    else if constexpr (kPosition == 11) v = _mm_avg_epu8(j(y), b(y + 1));                     // q
    else if constexpr (kPosition == 12) v = _mm_avg_epu8(load_row<W>(g + y * stride + 1), b(y));  // c
    else if constexpr (kPosition == 13) v = _mm_avg_epu8(b(y), m(y));                         // g
    else if constexpr (kPosition == 14) v = _mm_avg_epu8(j(y), m(y));                         // k
    else v = _mm_avg_epu8(m(y), b(y + 1));                                                    // r
    store_row<W>(prediction_row(dst, y), v);
  }
}

}  // namespace

#define AVCDEC_MC_DEFINE_LUMA_SSE2(name, xf, yf)                                                              \
  void avcdec_mc_luma4x4_##name##_sse2(const AvcMcParams* params) { luma_kernel<4, 4, xf, yf>(params); }    \
  void avcdec_mc_luma4x8_##name##_sse2(const AvcMcParams* params) { luma_kernel<4, 8, xf, yf>(params); }    \
  void avcdec_mc_luma8x16_##name##_sse2(const AvcMcParams* params) { luma_kernel<8, 16, xf, yf>(params); }
AVCDEC_MC_LUMA_POSITIONS(AVCDEC_MC_DEFINE_LUMA_SSE2)
#undef AVCDEC_MC_DEFINE_LUMA_SSE2

#define AVCDEC_MC_LUMA4X4_ENTRY(name, xf, yf) avcdec_mc_luma4x4_##name##_sse2,
#define AVCDEC_MC_LUMA4X8_ENTRY(name, xf, yf) avcdec_mc_luma4x8_##name##_sse2,
#define AVCDEC_MC_LUMA8X16_ENTRY(name, xf, yf) avcdec_mc_luma8x16_##name##_sse2,
const AvcMcFn avcdec_mc_luma4x4_table_sse2[16] = {AVCDEC_MC_LUMA_POSITIONS(AVCDEC_MC_LUMA4X4_ENTRY)};
const AvcMcFn avcdec_mc_luma4x8_table_sse2[16] = {AVCDEC_MC_LUMA_POSITIONS(AVCDEC_MC_LUMA4X8_ENTRY)};
const AvcMcFn avcdec_mc_luma8x16_table_sse2[16] = {AVCDEC_MC_LUMA_POSITIONS(AVCDEC_MC_LUMA8X16_ENTRY)};
#undef AVCDEC_MC_LUMA4X4_ENTRY
#undef AVCDEC_MC_LUMA4X8_ENTRY
#undef AVCDEC_MC_LUMA8X16_ENTRY

// SSE2 inverse transforms. Both passes run in 16-bit lanes, one independent transform per
// lane, with a transpose in front of each pass; the final rounding is ((h >> 1) + 16) >> 5,
// equal to (h + 32) >> 6 for every 16-bit h, so the result matches the plain forms bit for
// bit on every input.
//
// Every helper is forced inline and every loop unrolled: the blocks then live in registers
// from the loads to the stores, where calls or loops would pass them through memory.
#include <emmintrin.h>
#include <xmmintrin.h>

#include "avcdec/recon/sse2_access.h"

#include "avcdec/recon/transform.h"

namespace {

using namespace sse2_access;

inline __attribute__((always_inline)) __m128i round_shift6(__m128i h) {
  return _mm_srai_epi16(_mm_add_epi16(_mm_srai_epi16(h, 1), _mm_set1_epi16(16)), 5);
}

// ---- 4x4: the block as two registers of two 4-lane vectors each, [v0 | v1] and [v2 | v3],
// which are rows 0-1 and 2-3 or, after a transpose, columns 0-1 and 2-3.

// The low half of `low` and the high half of `high`.
inline __attribute__((always_inline)) __m128i halves(__m128i low, __m128i high) {
  return _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(high), _mm_castsi128_pd(low)));
}

inline __attribute__((always_inline)) __m128i swap_halves(__m128i v) { return _mm_shuffle_epi32(v, 0x4E); }

// Turns [r0 | r1], [r2 | r3] into [c0 | c1], [c2 | c3] (and back: the transpose is its own inverse).
inline __attribute__((always_inline)) void transpose4x4(__m128i& v01, __m128i& v23) {
  const __m128i a = _mm_unpacklo_epi16(v01, v23);  // r0[0] r2[0] r0[1] r2[1] ...
  const __m128i b = _mm_unpackhi_epi16(v01, v23);  // r1[0] r3[0] r1[1] r3[1] ...
  v01 = _mm_unpacklo_epi16(a, b);
  v23 = _mm_unpackhi_epi16(a, b);
}

// The 4-point butterfly, lane by lane, on [d0 | d1], [d2 | d3]; gives [out0 | out1], [out2 | out3].
inline __attribute__((always_inline)) void butterfly4(__m128i& d01, __m128i& d23) {
  const __m128i d0_d1half = halves(d01, _mm_srai_epi16(d01, 1));
  const __m128i d2_d3half = halves(d23, _mm_srai_epi16(d23, 1));
  const __m128i e0_e3 = _mm_add_epi16(d01, d2_d3half);  // d0 + d2 | d1 + (d3 >> 1)
  const __m128i e1_e2 = _mm_sub_epi16(d0_d1half, d23);  // d0 - d2 | (d1 >> 1) - d3
  const __m128i e0_e1 = _mm_unpacklo_epi64(e0_e3, e1_e2);
  const __m128i e3_e2 = _mm_unpackhi_epi64(e0_e3, e1_e2);
  d01 = _mm_add_epi16(e0_e1, e3_e2);                 // e0 + e3 | e1 + e2
  d23 = swap_halves(_mm_sub_epi16(e0_e1, e3_e2));    // from e0 - e3 | e1 - e2
}

inline __attribute__((always_inline)) void store_rows(int16_t* residual, __m128i rows) {
  store8(residual, rows);
  _mm_storeh_pi(reinterpret_cast<__m64*>(residual + 8), _mm_castsi128_ps(rows));
}

// ---- 8x8: eight registers, one row (or column) each.

inline __attribute__((always_inline)) void butterfly8(__m128i d[8]) {
  auto half = [](__m128i v) { return _mm_srai_epi16(v, 1); };
  auto quarter = [](__m128i v) { return _mm_srai_epi16(v, 2); };
  const __m128i e0 = _mm_add_epi16(d[0], d[4]);
  const __m128i e1 = _mm_sub_epi16(_mm_sub_epi16(_mm_sub_epi16(d[5], d[3]), d[7]), half(d[7]));
  const __m128i e2 = _mm_sub_epi16(d[0], d[4]);
  const __m128i e3 = _mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(d[1], d[7]), d[3]), half(d[3]));
  const __m128i e4 = _mm_sub_epi16(half(d[2]), d[6]);
  const __m128i e5 = _mm_add_epi16(_mm_add_epi16(_mm_sub_epi16(d[7], d[1]), d[5]), half(d[5]));
  const __m128i e6 = _mm_add_epi16(d[2], half(d[6]));
  const __m128i e7 = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(d[3], d[5]), d[1]), half(d[1]));
  const __m128i f0 = _mm_add_epi16(e0, e6);
  const __m128i f1 = _mm_add_epi16(e1, quarter(e7));
  const __m128i f2 = _mm_add_epi16(e2, e4);
  const __m128i f3 = _mm_add_epi16(e3, quarter(e5));
  const __m128i f4 = _mm_sub_epi16(e2, e4);
  const __m128i f5 = _mm_sub_epi16(quarter(e3), e5);
  const __m128i f6 = _mm_sub_epi16(e0, e6);
  const __m128i f7 = _mm_sub_epi16(e7, quarter(e1));
  d[0] = _mm_add_epi16(f0, f7);
  d[1] = _mm_add_epi16(f2, f5);
  d[2] = _mm_add_epi16(f4, f3);
  d[3] = _mm_add_epi16(f6, f1);
  d[4] = _mm_sub_epi16(f6, f1);
  d[5] = _mm_sub_epi16(f4, f3);
  d[6] = _mm_sub_epi16(f2, f5);
  d[7] = _mm_sub_epi16(f0, f7);
}

inline __attribute__((always_inline)) void transpose8x8(__m128i r[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]);
  const __m128i a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]);
  const __m128i a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]);
  const __m128i a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]);
  const __m128i a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
  const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
  const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
  const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
  const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

// The quadrant's residual rows are 16-byte aligned.
inline __attribute__((always_inline)) void store_row8(int16_t* residual, int row, __m128i values) {
  _mm_store_si128(reinterpret_cast<__m128i*>(residual + 8 * row), values);
}

// True when every coefficient but the DC at (0, 0) is zero. Most 8x8 blocks of a camera
// stream at low rates are such blocks; their residual is the rounded DC everywhere, as both
// passes only carry the DC through.
inline __attribute__((always_inline)) bool only_dc(const __m128i rows[8]) {
  __m128i any = _mm_srli_si128(rows[0], 2);  // row 0 without the DC
#pragma GCC unroll 7
  for (int i = 1; i < 8; ++i) any = _mm_or_si128(any, rows[i]);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

inline __attribute__((always_inline)) __m128i broadcast_dc(__m128i row0) {
  return _mm_shuffle_epi32(_mm_shufflelo_epi16(row0, 0), 0);
}

}  // namespace

void avcdec_itrans4x4_sse2(const int16_t* coefficients, int16_t* residual) {
  __m128i v01 = load16(coefficients);
  __m128i v23 = load16(coefficients + 8);
  transpose4x4(v01, v23);  // lane i of column k holds coefficient (i, k): one row transform per lane
  butterfly4(v01, v23);
  transpose4x4(v01, v23);  // lane j of row i holds row-pass output (i, j): one column transform per lane
  butterfly4(v01, v23);
  store_rows(residual, round_shift6(v01));
  store_rows(residual + 16, round_shift6(v23));
}

void avcdec_itrans8x8_sse2(const int16_t* coefficients, int16_t* residual) {
  __m128i v[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) v[i] = load16(coefficients + 8 * i);
  if (only_dc(v)) {
    const __m128i dc = round_shift6(broadcast_dc(v[0]));
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) store_row8(residual, i, dc);
    return;
  }
  transpose8x8(v);  // v[k] lane i = coefficient (i, k)
  butterfly8(v);
  transpose8x8(v);  // v[i] lane j = row-pass output (i, j)
  butterfly8(v);
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) store_row8(residual, i, round_shift6(v[i]));
}

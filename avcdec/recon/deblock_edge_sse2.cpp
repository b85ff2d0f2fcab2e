// SSE2 forms of the deblocking edge filters. Samples are kept as bytes: a
// luma register holds one row of all 16 lines of a macroblock edge (the two
// 8-line halves side by side), a chroma register one row of Cb and of Cr.
// The line tests, the strong filters and the normal p1 / q1 steps are
// averages, minima and maxima that byte arithmetic gives exactly (sums of up
// to eight samples are put right from their value mod 256). The normal
// p0 / q0 delta is widened to 16-bit lanes, one lane per line, where it is
// exact whatever tC0; results are packed back with unsigned saturation,
// which is the clip to 0..255.
#include "avcdec/recon/deblock_edge.h"

#include <emmintrin.h>

#include <cstring>

#include "avcdec/recon/sse2_access.h"

namespace {

using namespace sse2_access;

uint32_t load_group(const uint8_t* bytes) {
  uint32_t group;
  std::memcpy(&group, bytes, 4);
  return group;
}

__m128i select(__m128i mask, __m128i if_set, __m128i otherwise) {
  return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, otherwise));
}

__m128i clip3(__m128i low, __m128i high, __m128i v) { return _mm_min_epi16(_mm_max_epi16(v, low), high); }

// Clip3(-tc, tc, ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3)
__m128i normal_delta(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i tc) {
  __m128i d = _mm_slli_epi16(_mm_sub_epi16(q0, p0), 2);
  d = _mm_add_epi16(d, _mm_sub_epi16(p1, q1));
  d = _mm_srai_epi16(_mm_add_epi16(d, _mm_set1_epi16(4)), 3);
  return clip3(_mm_sub_epi16(_mm_setzero_si128(), tc), tc, d);
}

// Two rows of 8 samples side by side: the first in bytes 0..7, the second
// in bytes 8..15 (the two halves of a luma edge, or Cb and Cr).
__m128i load_halves(const uint8_t* first, const uint8_t* second) {
  return _mm_unpacklo_epi64(load8(first), load8(second));
}

// The inverse of load_halves; the high half goes out with one movhpd.
void store_halves(uint8_t* first, uint8_t* second, __m128i row) {
  store8(first, row);
  _mm_storeh_pd(reinterpret_cast<double*>(second), _mm_castsi128_pd(row));
}

__m128i plane_bytes(int cb_value, int cr_value) {
  return _mm_unpacklo_epi64(_mm_set1_epi8(static_cast<char>(cb_value)), _mm_set1_epi8(static_cast<char>(cr_value)));
}

__m128i abs_diff_bytes(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }

// All ones where a >= limit (unsigned bytes): the line fails the test a < limit.
__m128i not_below(__m128i a, __m128i limit) { return _mm_cmpeq_epi8(_mm_subs_epu8(limit, a), _mm_setzero_si128()); }

// (a + b) >> 1 per byte: the rounded average less the carry of an odd sum.
__m128i floor_average(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// (2 * a + b + c + 2) >> 2 exactly, as (a + ((b + c) >> 1) + 1) >> 1: an odd
// b + c loses a half that the outer rounding cannot notice.
__m128i weighted_average(__m128i a, __m128i b, __m128i c) { return _mm_avg_epu8(a, floor_average(b, c)); }

// Byte j of the group in bytes 2j and 2j + 1 (the line pair it serves).
__m128i pair_bytes(__m128i group) { return _mm_unpacklo_epi8(group, group); }

// Byte j of a per-segment group in bytes 4j..4j + 3 (the four lines of luma segment j).
__m128i segment_bytes(uint32_t group) {
  const __m128i pairs = pair_bytes(_mm_cvtsi32_si128(static_cast<int32_t>(group)));
  return _mm_unpacklo_epi16(pairs, pairs);
}

// The rows of a luma edge as seen from one side: x0 next to the edge, x3
// farthest; y0 and y1 the other side's rows next to the edge.
struct SideRows {
  __m128i x3, x2, x1, x0, y0, y1;
};

// (n + round) >> shift of sums n up to 2040 in 8-bit lanes. `sum_bytes` is n
// mod 256 (plus the rounding term and 3 << shift), which fixes the result mod
// 2^(8 - shift); `estimate`, an average of averages from 4 below to 3 above
// the result, gives the rest: result = estimate + ((low bits - estimate) mod 8) - 3.
template <int kShift>
__m128i exact_from_estimate(__m128i estimate, __m128i sum_bytes) {
  const __m128i low = _mm_srli_epi16(sum_bytes, kShift);  // bits of other bytes land above bit 2
  const __m128i step = _mm_and_si128(_mm_sub_epi8(low, estimate), _mm_set1_epi8(7));
  return _mm_sub_epi8(_mm_add_epi8(estimate, step), _mm_set1_epi8(3));
}

// The rows around a normal-filtered edge: 16 luma lines, or 8 of Cb and 8 of Cr.
struct NormalRows {
  __m128i p1, p0, q0, q1;
};

// New p0 and q0 of the 8 lines in the low or the high (`kHigh`) half of the
// byte rows, in 16-bit lanes, where the delta is exact whatever tC; `tc` is
// tC per line in bytes. Lines marked `inactive` keep their samples.
template <bool kHigh>
inline __attribute__((always_inline)) void normal_p0_q0(const NormalRows& r, __m128i inactive, __m128i tc,
                                                        __m128i& new_p0, __m128i& new_q0) {
  const __m128i zero = _mm_setzero_si128();
  auto widen = [&](__m128i bytes, __m128i upper_bytes) {
    return kHigh ? _mm_unpackhi_epi8(bytes, upper_bytes) : _mm_unpacklo_epi8(bytes, upper_bytes);
  };
  const __m128i p0 = widen(r.p0, zero), q0 = widen(r.q0, zero);
  const __m128i delta = _mm_andnot_si128(widen(inactive, inactive),
                                         normal_delta(widen(r.p1, zero), p0, q0, widen(r.q1, zero), widen(tc, zero)));
  new_p0 = _mm_add_epi16(p0, delta);
  new_q0 = _mm_sub_epi16(q0, delta);
}

// New p2, p1, p0 of one side of the strong filter; `inactive` marks the
// lines that fail the line test, `not_small` those with |p0 - q0| >=
// (alpha >> 2) + 2, beta_bytes the beta of every line.
inline __attribute__((always_inline)) void strong_side(const SideRows& r, __m128i inactive, __m128i not_small,
                                                       __m128i beta_bytes, __m128i out[3]) {
  // Not strong on this side: a step that is not small, or |p2 - p0| >= beta.
  const __m128i weak = _mm_or_si128(not_small, not_below(abs_diff_bytes(r.x2, r.x0), beta_bytes));
  // s4 = p2 + p1 + p0 + q0, mod 256.
  const __m128i s4 = _mm_add_epi8(_mm_add_epi8(r.x2, r.x1), _mm_add_epi8(r.x0, r.y0));
  const __m128i edge_average = _mm_avg_epu8(r.x0, r.y0);
  // p1' = (s4 + 2) >> 2; the estimate is the result or one above it.
  const __m128i new1 = exact_from_estimate<2>(_mm_avg_epu8(_mm_avg_epu8(r.x2, r.x1), edge_average),
                                              _mm_add_epi8(s4, _mm_set1_epi8(2 + (3 << 2))));
  // p0' = (p2 + 2p1 + 2p0 + 2q0 + q1 + 4) >> 3 = (2 s4 - p2 + q1 + 4) >> 3.
  const __m128i sum0 = _mm_add_epi8(_mm_sub_epi8(_mm_add_epi8(s4, s4), r.x2), r.y1);
  const __m128i new0 = exact_from_estimate<3>(_mm_avg_epu8(new1, _mm_avg_epu8(_mm_avg_epu8(r.x1, r.y1), edge_average)),
                                              _mm_add_epi8(sum0, _mm_set1_epi8(4 + (3 << 3))));
  // p2' = (2p3 + 3p2 + p1 + p0 + q0 + 4) >> 3 = (2 (p3 + p2) + s4 + 4) >> 3.
  const __m128i p3p2 = _mm_add_epi8(r.x3, r.x2);
  const __m128i sum2 = _mm_add_epi8(_mm_add_epi8(p3p2, p3p2), s4);
  const __m128i new2 = exact_from_estimate<3>(_mm_avg_epu8(_mm_avg_epu8(r.x3, r.x2), new1),
                                              _mm_add_epi8(sum2, _mm_set1_epi8(4 + (3 << 3))));
  // p0 of a side that is not strong: (2p1 + p0 + q1 + 2) >> 2.
  const __m128i weak0 = weighted_average(r.x1, r.x0, r.y1);

  const __m128i keep_outer = _mm_or_si128(inactive, weak);  // p2, p1 change only where strong
  out[0] = select(keep_outer, r.x2, new2);
  out[1] = select(keep_outer, r.x1, new1);
  out[2] = select(inactive, r.x0, select(weak, weak0, new0));
}

}  // namespace

void avcdec_deblock_luma_normal_sse2(uint8_t* p_first, uint8_t* q_first, uint8_t* p_second, uint8_t* q_second,
                                     uint32_t alpha_word, int beta, const uint8_t* tc0) {
  const __m128i p2 = load_halves(p_first + 8, p_second + 8), p1 = load_halves(p_first + 16, p_second + 16);
  const __m128i p0 = load_halves(p_first + 24, p_second + 24), q0 = load_halves(q_first, q_second);
  const __m128i q1 = load_halves(q_first + 8, q_second + 8), q2 = load_halves(q_first + 16, q_second + 16);
  const __m128i beta_bytes = _mm_set1_epi8(static_cast<char>(beta));
  const __m128i inactive = _mm_or_si128(_mm_or_si128(not_below(abs_diff_bytes(p0, q0), segment_bytes(alpha_word)),
                                                     not_below(abs_diff_bytes(p1, p0), beta_bytes)),
                                        not_below(abs_diff_bytes(q1, q0), beta_bytes));
  // A side whose |p2 - p0| < beta fails, or an inactive line, keeps p1.
  const __m128i p_outer_fails = not_below(abs_diff_bytes(p2, p0), beta_bytes);
  const __m128i q_outer_fails = not_below(abs_diff_bytes(q2, q0), beta_bytes);
  const __m128i c0 = segment_bytes(load_group(tc0));

  // p1 + Clip3(-tC0, tC0, (p2 + ((p0 + q0 + 1) >> 1) - 2 p1) >> 1) is
  // (p2 + ((p0 + q0 + 1) >> 1)) >> 1 clipped to p1 -+ tC0, which stays in
  // 0..255, so saturated bounds give the same.
  const __m128i average = _mm_avg_epu8(p0, q0);
  auto outer = [&](__m128i x2, __m128i x1, __m128i keep) {
    const __m128i moved = _mm_min_epu8(_mm_max_epu8(floor_average(x2, average), _mm_subs_epu8(x1, c0)),
                                       _mm_adds_epu8(x1, c0));
    return select(keep, x1, moved);
  };
  const __m128i out_p1 = outer(p2, p1, _mm_or_si128(inactive, p_outer_fails));
  const __m128i out_q1 = outer(q2, q1, _mm_or_si128(inactive, q_outer_fails));

  // tC = tC0 + 1 for each side that steps its p1. Saturating at 255 changes
  // nothing: |delta| never exceeds 160 before the clip.
  const __m128i one = _mm_set1_epi8(1);
  const __m128i tc = _mm_adds_epu8(_mm_adds_epu8(c0, _mm_andnot_si128(p_outer_fails, one)),
                                   _mm_andnot_si128(q_outer_fails, one));
  const NormalRows rows{p1, p0, q0, q1};
  __m128i p0_low, q0_low, p0_high, q0_high;
  normal_p0_q0<false>(rows, inactive, tc, p0_low, q0_low);
  normal_p0_q0<true>(rows, inactive, tc, p0_high, q0_high);

  store_halves(p_first + 16, p_second + 16, out_p1);
  store_halves(p_first + 24, p_second + 24, _mm_packus_epi16(p0_low, p0_high));
  store_halves(q_first, q_second, _mm_packus_epi16(q0_low, q0_high));
  store_halves(q_first + 8, q_second + 8, out_q1);
}

void avcdec_deblock_luma_strong_sse2(uint8_t* p_first, uint8_t* q_first, uint8_t* p_second, uint8_t* q_second,
                                     int alpha, int beta) {
  const __m128i p3 = load_halves(p_first, p_second), p2 = load_halves(p_first + 8, p_second + 8);
  const __m128i p1 = load_halves(p_first + 16, p_second + 16), p0 = load_halves(p_first + 24, p_second + 24);
  const __m128i q0 = load_halves(q_first, q_second), q1 = load_halves(q_first + 8, q_second + 8);
  const __m128i q2 = load_halves(q_first + 16, q_second + 16), q3 = load_halves(q_first + 24, q_second + 24);
  alpha &= 0xFF;
  const __m128i beta_bytes = _mm_set1_epi8(static_cast<char>(beta));
  const __m128i edge_step = abs_diff_bytes(p0, q0);
  const __m128i inactive = _mm_or_si128(_mm_or_si128(not_below(edge_step, _mm_set1_epi8(static_cast<char>(alpha))),
                                                     not_below(abs_diff_bytes(p1, p0), beta_bytes)),
                                        not_below(abs_diff_bytes(q1, q0), beta_bytes));
  // All ones where the step is not small: |p0 - q0| >= (alpha >> 2) + 2.
  const __m128i not_small = not_below(edge_step, _mm_set1_epi8(static_cast<char>((alpha >> 2) + 2)));
  __m128i p_out[3], q_out[3];
  strong_side({p3, p2, p1, p0, q0, q1}, inactive, not_small, beta_bytes, p_out);
  strong_side({q3, q2, q1, q0, p0, p1}, inactive, not_small, beta_bytes, q_out);
  store_halves(p_first + 8, p_second + 8, p_out[0]);
  store_halves(p_first + 16, p_second + 16, p_out[1]);
  store_halves(p_first + 24, p_second + 24, p_out[2]);
  store_halves(q_first, q_second, q_out[2]);
  store_halves(q_first + 8, q_second + 8, q_out[1]);
  store_halves(q_first + 16, q_second + 16, q_out[0]);
}

void avcdec_deblock_chroma_normal_sse2(uint8_t* cb_p, uint8_t* cb_q, uint8_t* cr_p, uint8_t* cr_q,
                                       uint32_t cb_alpha_word, int cb_beta, uint32_t cr_alpha_word, int cr_beta,
                                       const uint8_t* tc0, int q_step) {
  // The line tests on both planes at once in bytes; the deltas in two halves
  // of 16-bit lanes.
  const __m128i p1 = load_halves(cb_p, cr_p), p0 = load_halves(cb_p + 8, cr_p + 8);
  const __m128i q0 = load_halves(cb_q, cr_q), q1 = load_halves(cb_q + q_step, cr_q + q_step);
  const __m128i alpha = _mm_unpacklo_epi64(pair_bytes(_mm_cvtsi32_si128(static_cast<int32_t>(cb_alpha_word))),
                                           pair_bytes(_mm_cvtsi32_si128(static_cast<int32_t>(cr_alpha_word))));
  const __m128i beta = plane_bytes(cb_beta, cr_beta);
  const __m128i inactive = _mm_or_si128(_mm_or_si128(not_below(abs_diff_bytes(p0, q0), alpha),
                                                     not_below(abs_diff_bytes(p1, p0), beta)),
                                        not_below(abs_diff_bytes(q1, q0), beta));
  // Cb's four tC0 bytes then Cr's, each for a line pair; tC = tC0 + 1.
  // Saturating at 255 changes nothing: |delta| never exceeds 160 before the clip.
  const __m128i tc = _mm_adds_epu8(pair_bytes(load8(tc0)), _mm_set1_epi8(1));
  const NormalRows rows{p1, p0, q0, q1};
  __m128i cb_p0, cb_q0, cr_p0, cr_q0;
  normal_p0_q0<false>(rows, inactive, tc, cb_p0, cb_q0);
  normal_p0_q0<true>(rows, inactive, tc, cr_p0, cr_q0);
  store_halves(cb_p + 8, cr_p + 8, _mm_packus_epi16(cb_p0, cr_p0));
  store_halves(cb_q, cr_q, _mm_packus_epi16(cb_q0, cr_q0));
}

void avcdec_deblock_chroma_strong_sse2(uint8_t* cb_p, uint8_t* cb_q, uint8_t* cr_p, uint8_t* cr_q, int cb_alpha,
                                       int cb_beta, int cr_alpha, int cr_beta) {
  // Both planes in one register of bytes: each result is a rounded average,
  // which 8-bit lanes give exactly.
  const __m128i p1 = load_halves(cb_p, cr_p), p0 = load_halves(cb_p + 8, cr_p + 8);
  const __m128i q0 = load_halves(cb_q, cr_q), q1 = load_halves(cb_q + 8, cr_q + 8);
  const __m128i beta = plane_bytes(cb_beta, cr_beta);
  const __m128i inactive = _mm_or_si128(_mm_or_si128(not_below(abs_diff_bytes(p0, q0), plane_bytes(cb_alpha, cr_alpha)),
                                                     not_below(abs_diff_bytes(p1, p0), beta)),
                                        not_below(abs_diff_bytes(q1, q0), beta));
  const __m128i new_p0 = weighted_average(p1, p0, q1);
  const __m128i new_q0 = weighted_average(q1, q0, p1);
  store_halves(cb_p + 8, cr_p + 8, select(inactive, p0, new_p0));
  store_halves(cb_q, cr_q, select(inactive, q0, new_q0));
}

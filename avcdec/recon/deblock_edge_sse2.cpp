// SSE2 forms of the deblocking edge filters. The normal filters widen each
// row of 8 samples to eight 16-bit lanes (one lane per line), where every
// formula of the plain forms is evaluated exactly: the largest intermediate
// is below 8 x 255 + 4. Results are packed back with unsigned saturation,
// which is the clip to 0..255. The strong filters keep bytes and fill a
// register with two rows (both sides of a luma edge, or Cb and Cr), as their
// results are averages that byte arithmetic gives exactly.
#include "avcdec/recon/deblock_edge.h"

#include <emmintrin.h>

#include <cstring>

namespace {

__m128i load_row(const uint8_t* row) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)), _mm_setzero_si128());
}

void store_row(uint8_t* row, __m128i lanes) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(row), _mm_packus_epi16(lanes, lanes));
}

__m128i abs_diff(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a)); }

// Lanes 2j and 2j + 1 get byte j of the 4-byte group.
__m128i expand_pairs(uint32_t group) {
  const __m128i bytes = _mm_cvtsi32_si128(static_cast<int32_t>(group));
  return _mm_unpacklo_epi8(_mm_unpacklo_epi8(bytes, bytes), _mm_setzero_si128());
}

uint32_t load_group(const uint8_t* bytes) {
  uint32_t group;
  std::memcpy(&group, bytes, 4);
  return group;
}

__m128i select(__m128i mask, __m128i if_set, __m128i otherwise) {
  return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, otherwise));
}

__m128i clip3(__m128i low, __m128i high, __m128i v) { return _mm_min_epi16(_mm_max_epi16(v, low), high); }

// |p0 - q0| < alpha and |p1 - p0| < beta and |q1 - q0| < beta.
__m128i edge_active(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i alpha, __m128i beta) {
  const __m128i a = _mm_cmplt_epi16(abs_diff(p0, q0), alpha);
  const __m128i b = _mm_cmplt_epi16(abs_diff(p1, p0), beta);
  const __m128i c = _mm_cmplt_epi16(abs_diff(q1, q0), beta);
  return _mm_and_si128(a, _mm_and_si128(b, c));
}

// Clip3(-tc, tc, ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3)
__m128i normal_delta(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i tc) {
  __m128i d = _mm_slli_epi16(_mm_sub_epi16(q0, p0), 2);
  d = _mm_add_epi16(d, _mm_sub_epi16(p1, q1));
  d = _mm_srai_epi16(_mm_add_epi16(d, _mm_set1_epi16(4)), 3);
  return clip3(_mm_sub_epi16(_mm_setzero_si128(), tc), tc, d);
}

// ---- 8-bit lanes: Cb in the low 8 bytes, Cr in the high 8 ----------------------

__m128i load_planes(const uint8_t* cb_row, const uint8_t* cr_row) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb_row)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr_row)));
}

void store_planes(uint8_t* cb_row, uint8_t* cr_row, __m128i bytes) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(cb_row), bytes);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(cr_row), _mm_srli_si128(bytes, 8));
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

// The normal chroma filter on the 8 lines of one plane: bytes of both planes
// in, the half `kHigh` (Cr) or the low half (Cb) widened to 16-bit lanes,
// where the delta is exact whatever tC0. Returns the new p0 and q0 lanes.
template <bool kHigh>
void chroma_normal_half(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i inactive, __m128i tc0,
                        __m128i& new_p0, __m128i& new_q0) {
  const __m128i zero = _mm_setzero_si128();
  auto widen = [&](__m128i bytes, __m128i high) {
    return kHigh ? _mm_unpackhi_epi8(bytes, high) : _mm_unpacklo_epi8(bytes, high);
  };
  const __m128i p0_lanes = widen(p0, zero), q0_lanes = widen(q0, zero);
  const __m128i tc = _mm_add_epi16(widen(tc0, zero), _mm_set1_epi16(1));
  const __m128i delta =
      _mm_andnot_si128(widen(inactive, inactive), normal_delta(widen(p1, zero), p0_lanes, q0_lanes, widen(q1, zero), tc));
  new_p0 = _mm_add_epi16(p0_lanes, delta);
  new_q0 = _mm_sub_epi16(q0_lanes, delta);
}

// Sides in one register of bytes: the p side's line k in byte k, the q
// side's line k in byte 8 + k. Every formula of the q side is the p side's
// with p and q exchanged, so one evaluation serves both sides.
__m128i load_sides(const uint8_t* p_row, const uint8_t* q_row) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p_row)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q_row)));
}

// The other side's bytes in the same places: [p | q] becomes [q | p].
__m128i other_side(__m128i sides) { return _mm_shuffle_epi32(sides, _MM_SHUFFLE(1, 0, 3, 2)); }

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

}  // namespace

void avcdec_deblock_luma_normal_sse2(uint8_t* p, uint8_t* q, uint32_t alpha_word, int beta, const uint8_t* tc0) {
  const __m128i p2 = load_row(p + 8), p1 = load_row(p + 16), p0 = load_row(p + 24);
  const __m128i q0 = load_row(q), q1 = load_row(q + 8), q2 = load_row(q + 16);
  const __m128i beta_lanes = _mm_set1_epi16(beta & 0xFF);
  const __m128i active = edge_active(p1, p0, q0, q1, expand_pairs(alpha_word), beta_lanes);
  const __m128i ap = _mm_and_si128(active, _mm_cmplt_epi16(abs_diff(p2, p0), beta_lanes));
  const __m128i aq = _mm_and_si128(active, _mm_cmplt_epi16(abs_diff(q2, q0), beta_lanes));
  const __m128i c0 = expand_pairs(load_group(tc0));
  // tC = tC0 + (ap < beta) + (aq < beta): the masks are -1 where true.
  const __m128i tc = _mm_sub_epi16(_mm_sub_epi16(c0, ap), aq);
  const __m128i delta = _mm_and_si128(active, normal_delta(p1, p0, q0, q1, tc));

  const __m128i average = _mm_avg_epu16(p0, q0);  // (p0 + q0 + 1) >> 1
  const __m128i minus_c0 = _mm_sub_epi16(_mm_setzero_si128(), c0);
  const __m128i p1_step = clip3(minus_c0, c0, _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(p2, average), _mm_add_epi16(p1, p1)), 1));
  const __m128i q1_step = clip3(minus_c0, c0, _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(q2, average), _mm_add_epi16(q1, q1)), 1));

  store_row(p + 16, _mm_add_epi16(p1, _mm_and_si128(ap, p1_step)));
  store_row(p + 24, _mm_add_epi16(p0, delta));
  store_row(q, _mm_sub_epi16(q0, delta));
  store_row(q + 8, _mm_add_epi16(q1, _mm_and_si128(aq, q1_step)));
}

void avcdec_deblock_luma_strong_sse2(uint8_t* p, uint8_t* q, int alpha, int beta) {
  const __m128i x3 = load_sides(p, q + 24), x2 = load_sides(p + 8, q + 16);
  const __m128i x1 = load_sides(p + 16, q + 8), x0 = load_sides(p + 24, q);
  const __m128i y0 = other_side(x0), y1 = other_side(x1);  // q0, q1 seen from the p side
  alpha &= 0xFF;
  const __m128i beta_bytes = _mm_set1_epi8(static_cast<char>(beta));
  // |p1 - p0| < beta on the p side, |q1 - q0| < beta on the q side: a line
  // needs both.
  const __m128i step_fails = not_below(abs_diff_bytes(x1, x0), beta_bytes);
  const __m128i edge_step = abs_diff_bytes(x0, y0);
  const __m128i inactive = _mm_or_si128(_mm_or_si128(not_below(edge_step, _mm_set1_epi8(static_cast<char>(alpha))),
                                                     step_fails),
                                        other_side(step_fails));
  // Strong on a side: |p0 - q0| < (alpha >> 2) + 2 and |p2 - p0| < beta.
  const __m128i weak = _mm_or_si128(not_below(edge_step, _mm_set1_epi8(static_cast<char>((alpha >> 2) + 2))),
                                    not_below(abs_diff_bytes(x2, x0), beta_bytes));

  // s4 = p2 + p1 + p0 + q0, mod 256.
  const __m128i s4 = _mm_add_epi8(_mm_add_epi8(x2, x1), _mm_add_epi8(x0, y0));
  // p1' = (s4 + 2) >> 2; the estimate is the result or one above it.
  const __m128i new1 = exact_from_estimate<2>(_mm_avg_epu8(_mm_avg_epu8(x2, x1), _mm_avg_epu8(x0, y0)),
                                              _mm_add_epi8(s4, _mm_set1_epi8(2 + (3 << 2))));
  // p0' = (p2 + 2p1 + 2p0 + 2q0 + q1 + 4) >> 3 = (2 s4 - p2 + q1 + 4) >> 3.
  const __m128i sum0 = _mm_add_epi8(_mm_sub_epi8(_mm_add_epi8(s4, s4), x2), y1);
  const __m128i new0 = exact_from_estimate<3>(_mm_avg_epu8(new1, _mm_avg_epu8(_mm_avg_epu8(x1, y1), _mm_avg_epu8(x0, y0))),
                                              _mm_add_epi8(sum0, _mm_set1_epi8(4 + (3 << 3))));
  // p2' = (2p3 + 3p2 + p1 + p0 + q0 + 4) >> 3 = (2 (p3 + p2) + s4 + 4) >> 3.
  const __m128i p3p2 = _mm_add_epi8(x3, x2);
  const __m128i sum2 = _mm_add_epi8(_mm_add_epi8(p3p2, p3p2), s4);
  const __m128i new2 = exact_from_estimate<3>(_mm_avg_epu8(_mm_avg_epu8(x3, x2), new1),
                                              _mm_add_epi8(sum2, _mm_set1_epi8(4 + (3 << 3))));
  // p0 of a side that is not strong: (2p1 + p0 + q1 + 2) >> 2.
  const __m128i weak0 = weighted_average(x1, x0, y1);

  const __m128i keep_outer = _mm_or_si128(inactive, weak);  // p2, p1 change only where strong
  const __m128i out2 = select(keep_outer, x2, new2);
  const __m128i out1 = select(keep_outer, x1, new1);
  const __m128i out0 = select(inactive, x0, select(weak, weak0, new0));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 8), out2);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), out1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 24), out0);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(q), _mm_srli_si128(out0, 8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 8), _mm_srli_si128(out1, 8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 16), _mm_srli_si128(out2, 8));
}

void avcdec_deblock_chroma_normal_sse2(uint8_t* cb_p, uint8_t* cb_q, uint8_t* cr_p, uint8_t* cr_q,
                                       uint32_t cb_alpha_word, int cb_beta, uint32_t cr_alpha_word, int cr_beta,
                                       const uint8_t* tc0, int q_step) {
  // The line tests on both planes at once in bytes; the deltas in two halves
  // of 16-bit lanes.
  const __m128i p1 = load_planes(cb_p, cr_p), p0 = load_planes(cb_p + 8, cr_p + 8);
  const __m128i q0 = load_planes(cb_q, cr_q), q1 = load_planes(cb_q + q_step, cr_q + q_step);
  const __m128i alpha = _mm_unpacklo_epi64(pair_bytes(_mm_cvtsi32_si128(static_cast<int32_t>(cb_alpha_word))),
                                           pair_bytes(_mm_cvtsi32_si128(static_cast<int32_t>(cr_alpha_word))));
  const __m128i beta = plane_bytes(cb_beta, cr_beta);
  const __m128i inactive = _mm_or_si128(_mm_or_si128(not_below(abs_diff_bytes(p0, q0), alpha),
                                                     not_below(abs_diff_bytes(p1, p0), beta)),
                                        not_below(abs_diff_bytes(q1, q0), beta));
  // Cb's four tC0 bytes then Cr's, each for a line pair.
  const __m128i tc0_bytes = pair_bytes(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(tc0)));
  __m128i cb_p0, cb_q0, cr_p0, cr_q0;
  chroma_normal_half<false>(p1, p0, q0, q1, inactive, tc0_bytes, cb_p0, cb_q0);
  chroma_normal_half<true>(p1, p0, q0, q1, inactive, tc0_bytes, cr_p0, cr_q0);
  store_planes(cb_p + 8, cr_p + 8, _mm_packus_epi16(cb_p0, cr_p0));
  store_planes(cb_q, cr_q, _mm_packus_epi16(cb_q0, cr_q0));
}

void avcdec_deblock_chroma_strong_sse2(uint8_t* cb_p, uint8_t* cb_q, uint8_t* cr_p, uint8_t* cr_q, int cb_alpha,
                                       int cb_beta, int cr_alpha, int cr_beta) {
  // Both planes in one register of bytes: each result is a rounded average,
  // which 8-bit lanes give exactly.
  const __m128i p1 = load_planes(cb_p, cr_p), p0 = load_planes(cb_p + 8, cr_p + 8);
  const __m128i q0 = load_planes(cb_q, cr_q), q1 = load_planes(cb_q + 8, cr_q + 8);
  const __m128i beta = plane_bytes(cb_beta, cr_beta);
  const __m128i inactive = _mm_or_si128(_mm_or_si128(not_below(abs_diff_bytes(p0, q0), plane_bytes(cb_alpha, cr_alpha)),
                                                     not_below(abs_diff_bytes(p1, p0), beta)),
                                        not_below(abs_diff_bytes(q1, q0), beta));
  const __m128i new_p0 = weighted_average(p1, p0, q1);
  const __m128i new_q0 = weighted_average(q1, q0, p1);
  store_planes(cb_p + 8, cr_p + 8, select(inactive, p0, new_p0));
  store_planes(cb_q, cr_q, select(inactive, q0, new_q0));
}

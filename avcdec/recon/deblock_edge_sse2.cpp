// SSE2 forms of the deblocking edge filters. Each row of 8 samples is
// widened to eight 16-bit lanes (one lane per line), where every formula of
// the plain forms is evaluated exactly: the largest intermediate is below
// 8 x 255 + 4. Results are packed back with unsigned saturation, which is the
// clip to 0..255.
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

// Byte helpers of the paired-row forms: the rows at `low` and `high` as the
// two halves of one register.
__m128i pair_rows(const uint8_t* low, const uint8_t* high) {
  const __m128d low_half = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(low)));
  return _mm_castpd_si128(_mm_loadh_pd(low_half, reinterpret_cast<const double*>(high)));
}

void store_pair(uint8_t* low, uint8_t* high, __m128i rows) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(low), rows);
  _mm_storeh_pd(reinterpret_cast<double*>(high), _mm_castsi128_pd(rows));
}

__m128i swap_halves(__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)); }
__m128i both_halves(__m128i v) { return _mm_unpacklo_epi64(v, v); }

// Bytes 2j and 2j + 1 get byte j of the 4-byte group.
__m128i line_bytes(uint32_t group) {
  const __m128i bytes = _mm_cvtsi32_si128(static_cast<int32_t>(group));
  return _mm_unpacklo_epi8(bytes, bytes);
}

__m128i abs_diff8(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }

// All-ones bytes where value >= limit (unsigned): the test value < limit fails.
__m128i not_below(__m128i value, __m128i limit) {
  return _mm_cmpeq_epi8(_mm_subs_epu8(limit, value), _mm_setzero_si128());
}

void chroma_normal_plane(uint8_t* p, uint8_t* q, uint32_t alpha_word, int beta, const uint8_t* tc0, int q_step) {
  const __m128i p1 = load_row(p), p0 = load_row(p + 8);
  const __m128i q0 = load_row(q), q1 = load_row(q + q_step);
  const __m128i active = edge_active(p1, p0, q0, q1, expand_pairs(alpha_word), _mm_set1_epi16(beta & 0xFF));
  const __m128i tc = _mm_add_epi16(expand_pairs(load_group(tc0)), _mm_set1_epi16(1));
  const __m128i delta = _mm_and_si128(active, normal_delta(p1, p0, q0, q1, tc));
  store_row(p + 8, _mm_add_epi16(p0, delta));
  store_row(q, _mm_sub_epi16(q0, delta));
}

void chroma_strong_plane(uint8_t* p, uint8_t* q, int alpha, int beta) {
  const __m128i p1 = load_row(p), p0 = load_row(p + 8);
  const __m128i q0 = load_row(q), q1 = load_row(q + 8);
  const __m128i active =
      edge_active(p1, p0, q0, q1, _mm_set1_epi16(alpha & 0xFF), _mm_set1_epi16(beta & 0xFF));
  const __m128i two = _mm_set1_epi16(2);
  // (2 * a + b + c + 2) >> 2
  const __m128i new_p0 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(p1, p1), p0), _mm_add_epi16(q1, two)), 2);
  const __m128i new_q0 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(q1, q1), q0), _mm_add_epi16(p1, two)), 2);
  store_row(p + 8, select(active, new_p0, p0));
  store_row(q, select(active, new_q0, q0));
}

}  // namespace

void avcdec_deblock_luma_normal_sse2(uint8_t* p, uint8_t* q, uint32_t alpha_word, int beta, const uint8_t* tc0) {
  // Rows of the two sides in pairs, p in the low and q in the high half: the
  // tests and the p1 / q1 steps, which are alike on both sides, run on 16
  // bytes at once; only the p0 / q0 step needs 16-bit lanes.
  const __m128i zero = _mm_setzero_si128();
  const __m128i row0 = pair_rows(p + 24, q);      // p0 | q0
  const __m128i row1 = pair_rows(p + 16, q + 8);  // p1 | q1
  const __m128i row2 = pair_rows(p + 8, q + 16);  // p2 | q2
  const __m128i crossed0 = swap_halves(row0);     // q0 | p0
  const __m128i alpha = both_halves(line_bytes(alpha_word));
  const __m128i beta_bytes = _mm_set1_epi8(static_cast<char>(beta));
  // Lines that fail a test, per side, then for the line as a whole.
  const __m128i fails = _mm_or_si128(not_below(abs_diff8(row0, crossed0), alpha),
                                     not_below(abs_diff8(row1, row0), beta_bytes));
  const __m128i inactive = _mm_or_si128(fails, swap_halves(fails));
  // ap | aq where the line is filtered.
  const __m128i outer = _mm_andnot_si128(_mm_or_si128(inactive, not_below(abs_diff8(row2, row0), beta_bytes)),
                                         _mm_set1_epi8(-1));

  // p1 / q1: Clip3(x1 - tC0, x1 + tC0, (x2 + ((p0 + q0 + 1) >> 1)) >> 1), the
  // halving sum as a rounded average less the rounding bit.
  const __m128i c0 = line_bytes(load_group(tc0));
  const __m128i c0_both = both_halves(c0);
  const __m128i average = _mm_avg_epu8(row0, crossed0);
  const __m128i half_sum = _mm_sub_epi8(_mm_avg_epu8(row2, average),
                                        _mm_and_si128(_mm_xor_si128(row2, average), _mm_set1_epi8(1)));
  const __m128i stepped = _mm_min_epu8(_mm_max_epu8(half_sum, _mm_subs_epu8(row1, c0_both)),
                                       _mm_adds_epu8(row1, c0_both));
  const __m128i new_row1 = select(outer, stepped, row1);

  // p0 / q0: tC = tC0 + ap + aq (the masks are -1 where true), 0 on lines
  // that are not filtered.
  const __m128i outer16_p = _mm_unpacklo_epi8(outer, outer);
  const __m128i outer16_q = _mm_unpackhi_epi8(outer, outer);
  const __m128i inactive16 = _mm_unpacklo_epi8(inactive, inactive);
  const __m128i tc = _mm_andnot_si128(inactive16,
                                      _mm_sub_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(c0, zero), outer16_p), outer16_q));
  const __m128i p0 = _mm_unpacklo_epi8(row0, zero), q0 = _mm_unpackhi_epi8(row0, zero);
  const __m128i p1 = _mm_unpacklo_epi8(row1, zero), q1 = _mm_unpackhi_epi8(row1, zero);
  const __m128i delta = normal_delta(p1, p0, q0, q1, tc);
  const __m128i new_row0 = _mm_packus_epi16(_mm_add_epi16(p0, delta), _mm_sub_epi16(q0, delta));

  store_pair(p + 16, q + 8, new_row1);
  store_pair(p + 24, q, new_row0);
}

void avcdec_deblock_luma_strong_sse2(uint8_t* p, uint8_t* q, int alpha, int beta) {
  const __m128i p3 = load_row(p), p2 = load_row(p + 8), p1 = load_row(p + 16), p0 = load_row(p + 24);
  const __m128i q0 = load_row(q), q1 = load_row(q + 8), q2 = load_row(q + 16), q3 = load_row(q + 24);
  alpha &= 0xFF;
  const __m128i beta_lanes = _mm_set1_epi16(beta & 0xFF);
  const __m128i active = edge_active(p1, p0, q0, q1, _mm_set1_epi16(alpha), beta_lanes);
  const __m128i small_step = _mm_cmplt_epi16(abs_diff(p0, q0), _mm_set1_epi16((alpha >> 2) + 2));
  const __m128i strong_p = _mm_and_si128(small_step, _mm_cmplt_epi16(abs_diff(p2, p0), beta_lanes));
  const __m128i strong_q = _mm_and_si128(small_step, _mm_cmplt_epi16(abs_diff(q2, q0), beta_lanes));

  const __m128i two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
  const __m128i p0q0 = _mm_add_epi16(p0, q0);
  // p side
  const __m128i p_sum4 = _mm_add_epi16(_mm_add_epi16(p2, p1), p0q0);                       // p2 + p1 + p0 + q0
  const __m128i p0_strong = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p_sum4, p_sum4),     // 2p2 + 2p1 + 2p0 + 2q0
                                                         _mm_add_epi16(_mm_sub_epi16(q1, p2), four)), 3);
  const __m128i p1_strong = _mm_srli_epi16(_mm_add_epi16(p_sum4, two), 2);
  const __m128i p2_strong = _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(p3, p2), 1), p_sum4), four), 3);  // 2p3 + 3p2 + p1 + p0 + q0
  const __m128i p0_weak = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(p1, p1), p0), _mm_add_epi16(q1, two)), 2);
  // q side
  const __m128i q_sum4 = _mm_add_epi16(_mm_add_epi16(q2, q1), p0q0);
  const __m128i q0_strong = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(q_sum4, q_sum4),
                                                         _mm_add_epi16(_mm_sub_epi16(p1, q2), four)), 3);
  const __m128i q1_strong = _mm_srli_epi16(_mm_add_epi16(q_sum4, two), 2);
  const __m128i q2_strong = _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(q3, q2), 1), q_sum4), four), 3);
  const __m128i q0_weak = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(q1, q1), q0), _mm_add_epi16(p1, two)), 2);

  const __m128i use_p = _mm_and_si128(active, strong_p);
  const __m128i use_q = _mm_and_si128(active, strong_q);
  store_row(p + 8, select(use_p, p2_strong, p2));
  store_row(p + 16, select(use_p, p1_strong, p1));
  store_row(p + 24, select(active, select(strong_p, p0_strong, p0_weak), p0));
  store_row(q, select(active, select(strong_q, q0_strong, q0_weak), q0));
  store_row(q + 8, select(use_q, q1_strong, q1));
  store_row(q + 16, select(use_q, q2_strong, q2));
}

void avcdec_deblock_chroma_normal_sse2(uint8_t* cb_p, uint8_t* cb_q, uint8_t* cr_p, uint8_t* cr_q,
                                       uint32_t cb_alpha_word, int cb_beta, uint32_t cr_alpha_word, int cr_beta,
                                       const uint8_t* tc0, int q_step) {
  chroma_normal_plane(cb_p, cb_q, cb_alpha_word, cb_beta, tc0, q_step);
  chroma_normal_plane(cr_p, cr_q, cr_alpha_word, cr_beta, tc0 + 4, q_step);
}

void avcdec_deblock_chroma_strong_sse2(uint8_t* cb_p, uint8_t* cb_q, uint8_t* cr_p, uint8_t* cr_q, int cb_alpha,
                                       int cb_beta, int cr_alpha, int cr_beta) {
  chroma_strong_plane(cb_p, cb_q, cb_alpha, cb_beta);
  chroma_strong_plane(cr_p, cr_q, cr_alpha, cr_beta);
}

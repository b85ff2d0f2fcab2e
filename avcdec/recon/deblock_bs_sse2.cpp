// SSE2 forms of the boundary-strength kernels. The macroblock-edge kernels
// evaluate the four segments of an edge in 32-bit lanes, both lists and both
// pairings at once, and select the rule by the lists each side uses, so they
// give the plain forms' values for any record contents.
#include "avcdec/recon/deblock_bs.h"

#include <emmintrin.h>

#include <cstring>

namespace {

template <typename T>
__m128i lanes(const T* values, const uint8_t* index) {
  return _mm_set_epi32(static_cast<int32_t>(values[index[3]]), static_cast<int32_t>(values[index[2]]),
                       static_cast<int32_t>(values[index[1]]), static_cast<int32_t>(values[index[0]]));
}

__m128i vector_lanes(const int16_t (*mv)[2], const uint8_t* blocks) {
  int32_t v[4];
  for (int s = 0; s < 4; ++s) std::memcpy(&v[s], mv[blocks[s]], 4);
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
}

// All-ones lanes where both components are within the limits: |dx| < 4 and
// |dy| < vertical limit. Saturating differences keep the magnitudes exact
// up to 32767, which is all the comparison needs.
__m128i close_vectors(__m128i a, __m128i b, __m128i limits_minus_one) {
  const __m128i distance = _mm_max_epi16(_mm_subs_epi16(a, b), _mm_subs_epi16(b, a));
  const __m128i too_far = _mm_cmpgt_epi16(distance, limits_minus_one);
  return _mm_cmpeq_epi32(too_far, _mm_setzero_si128());
}

struct Side {
  __m128i uses[2];   // list used (refIdx != -1)
  __m128i poc[2];
  __m128i parity[2];
  __m128i mv[2];
  __m128i coded;
};

// Inlined into both edge kernels so that the block indexes, constants there,
// turn the gathers into loads from fixed offsets.
__attribute__((always_inline)) inline Side load_side(const AvcMbMotion* m, const AvcMbContext* ctx,
                                                     const uint8_t* blocks) {
  const uint8_t partitions[4] = {static_cast<uint8_t>(blocks[0] >> 2), static_cast<uint8_t>(blocks[1] >> 2),
                                 static_cast<uint8_t>(blocks[2] >> 2), static_cast<uint8_t>(blocks[3] >> 2)};
  const __m128i minus_one = _mm_set1_epi32(-1);
  Side s;
  s.uses[0] = _mm_andnot_si128(_mm_cmpeq_epi32(lanes(m->ref_idx_l0, partitions), minus_one), minus_one);
  s.uses[1] = _mm_andnot_si128(_mm_cmpeq_epi32(lanes(m->ref_idx_l1, partitions), minus_one), minus_one);
  s.poc[0] = lanes(m->ref_poc_l0, partitions);
  s.poc[1] = lanes(m->ref_poc_l1, partitions);
  s.parity[0] = lanes(m->ref_parity_l0, partitions);
  s.parity[1] = lanes(m->ref_parity_l1, partitions);
  s.mv[0] = vector_lanes(m->mv_l0, blocks);
  s.mv[1] = vector_lanes(m->mv_l1, blocks);
  s.coded = lanes(ctx->coded, blocks);
  return s;
}

__attribute__((always_inline)) inline void edge_sse2(const AvcMbMotion* p_motion, const AvcMbMotion* q_motion,
                                                     const AvcMbContext* p_ctx, const AvcMbContext* q_ctx,
                                                     const uint8_t* p_blocks, const uint8_t* q_blocks, uint8_t* out) {
  const Side p = load_side(p_motion, p_ctx, p_blocks);
  const Side q = load_side(q_motion, q_ctx, q_blocks);
  const int vertical_limit = 4 >> (q_ctx->field & 1);
  const __m128i limits = _mm_set1_epi32(((vertical_limit - 1) << 16) | 3);

  // match[a][b]: p's list a and q's list b name the same picture and their vectors are close.
  __m128i match[2][2];
  for (int a = 0; a < 2; ++a) {
    for (int b = 0; b < 2; ++b) {
      const __m128i same_ref = _mm_and_si128(_mm_cmpeq_epi32(p.poc[a], q.poc[b]),
                                             _mm_cmpeq_epi32(p.parity[a], q.parity[b]));
      match[a][b] = _mm_and_si128(same_ref, close_vectors(p.mv[a], q.mv[b], limits));
    }
  }
  const __m128i p_only[2] = {_mm_andnot_si128(p.uses[1], p.uses[0]), _mm_andnot_si128(p.uses[0], p.uses[1])};
  const __m128i q_only[2] = {_mm_andnot_si128(q.uses[1], q.uses[0]), _mm_andnot_si128(q.uses[0], q.uses[1])};
  __m128i no_filter = _mm_setzero_si128();
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      no_filter = _mm_or_si128(no_filter, _mm_and_si128(_mm_and_si128(p_only[a], q_only[b]), match[a][b]));
  const __m128i both = _mm_and_si128(_mm_and_si128(p.uses[0], p.uses[1]), _mm_and_si128(q.uses[0], q.uses[1]));
  const __m128i pairing = _mm_or_si128(_mm_and_si128(match[0][0], match[1][1]),
                                       _mm_and_si128(match[1][0], match[0][1]));
  no_filter = _mm_or_si128(no_filter, _mm_and_si128(both, pairing));

  const __m128i motion_one = _mm_andnot_si128(no_filter, _mm_set1_epi32(1));
  const __m128i coded = _mm_cmpeq_epi32(_mm_or_si128(p.coded, q.coded), _mm_setzero_si128());  // ones: not coded
  const __m128i result = _mm_or_si128(_mm_and_si128(coded, motion_one), _mm_andnot_si128(coded, _mm_set1_epi32(2)));
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(result, result), _mm_setzero_si128());
  const int32_t word = _mm_cvtsi128_si32(bytes);
  std::memcpy(out, &word, 4);
}

}  // namespace

void avcdec_bs_left_edge_sse2(const AvcMbMotion* left, const AvcMbMotion* current, const AvcMbContext* left_ctx,
                              const AvcMbContext* current_ctx, uint8_t* strengths) {
  edge_sse2(left, current, left_ctx, current_ctx, kAvcBsLeftP, kAvcBsLeftQ, strengths + kAvcBsLeft);
}

void avcdec_bs_top_edge_sse2(const AvcMbMotion* top, const AvcMbMotion* current, const AvcMbContext* top_ctx,
                             const AvcMbContext* current_ctx, uint8_t* strengths) {
  edge_sse2(top, current, top_ctx, current_ctx, kAvcBsTopP, kAvcBsTopQ, strengths + kAvcBsTop);
}

void avcdec_bs_inner_clear_sse2(uint8_t* strengths) {
  const __m128i zero = _mm_setzero_si128();
  _mm_storel_epi64(reinterpret_cast<__m128i*>(strengths + kAvcBsInner), zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(strengths + kAvcBsInner + 8), zero);
}

void avcdec_bs_inner_coded_sse2(const AvcMbContext* current_ctx, uint8_t* strengths) {
  // Flags in luma4x4BlkIdx order hold 2x2 groups; as 16-bit units they are
  // rows of two blocks: (r0 c0-1)(r1 c0-1)(r0 c2-3)(r1 c2-3)(r2 ..)... Reorder
  // to raster (row y in bytes 4y..4y+3).
  const __m128i flags = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current_ctx->coded));
  const __m128i raster = _mm_shufflehi_epi16(_mm_shufflelo_epi16(flags, 0xD8), 0xD8);
  const __m128i coded = _mm_andnot_si128(_mm_cmpeq_epi8(raster, _mm_setzero_si128()), _mm_set1_epi8(-1));

  // Horizontal edge e (1..3), segment x: rows e-1 and e, column x.
  const __m128i horizontal = _mm_or_si128(coded, _mm_srli_si128(coded, 4));
  // Vertical edge e, segment y: columns e-1 and e of row y, then transpose so
  // that each edge's four segments are consecutive.
  const __m128i across = _mm_or_si128(coded, _mm_srli_epi32(coded, 8));
  const __m128i t = _mm_unpacklo_epi8(across, _mm_srli_si128(across, 8));
  const __m128i vertical = _mm_unpacklo_epi8(t, _mm_srli_si128(t, 8));

  const __m128i two = _mm_set1_epi8(2);
  const __m128i v = _mm_and_si128(vertical, two);
  const __m128i h = _mm_and_si128(horizontal, two);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(strengths + kAvcBsInner), v);
  const __m128i v_tail = _mm_cvtsi32_si128(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(strengths + kAvcBsInner + 8), _mm_or_si128(v_tail, _mm_slli_si128(h, 4)));
}

// SSE2 forms of the boundary-strength kernels. The macroblock-edge kernels
// evaluate the four segments of an edge in 32-bit lanes, both lists and both
// pairings at once, and select the rule by the lists each side uses, so they
// give the plain forms' values for any record contents.
//
// The records are read whole: the reference fields of the four partitions
// with one load per field, each list's vectors with two loads per side, and
// fixed shuffles put the partitions and blocks of each segment into its lane.
// When neither side uses list 1 on the edge (every P slice) only the list-0
// pairing is evaluated.
#include "avcdec/recon/deblock_bs.h"

#include <emmintrin.h>

#include <cstring>

#include "avcdec/recon/sse2_access.h"

namespace {

using namespace sse2_access;

// Lane i of a 4-bit mask as byte i: 0 or 1.
constexpr uint32_t spread_bits(unsigned bits) {
  return (bits & 1u) | ((bits & 2u) << 7) | ((bits & 4u) << 14) | ((bits & 8u) << 21);
}
constexpr uint32_t kSpread[16] = {spread_bits(0),  spread_bits(1),  spread_bits(2),  spread_bits(3),
                                  spread_bits(4),  spread_bits(5),  spread_bits(6),  spread_bits(7),
                                  spread_bits(8),  spread_bits(9),  spread_bits(10), spread_bits(11),
                                  spread_bits(12), spread_bits(13), spread_bits(14), spread_bits(15)};

// The blocks on the two sides of one macroblock edge, as the shuffles that
// bring them into segment order. The partition shuffles pick per segment the
// 8x8 partition of its block; the vector loads are the two groups of four
// blocks (luma4x4BlkIdx) that hold the edge's blocks.
struct LeftEdge {
  static constexpr int kPPartitions = _MM_SHUFFLE(3, 3, 1, 1);  // blocks 5, 7, 13, 15
  static constexpr int kQPartitions = _MM_SHUFFLE(2, 2, 0, 0);  // blocks 0, 2, 8, 10
  static __m128i p_vectors(const int16_t (*mv)[2]) {             // lanes 1, 3 of blocks 4..7 and 12..15
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(load16(mv[4])), _mm_castsi128_ps(load16(mv[12])),
                                           _MM_SHUFFLE(3, 1, 3, 1)));
  }
  static __m128i q_vectors(const int16_t (*mv)[2]) {  // lanes 0, 2 of blocks 0..3 and 8..11
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(load16(mv[0])), _mm_castsi128_ps(load16(mv[8])),
                                           _MM_SHUFFLE(2, 0, 2, 0)));
  }
  // Coded flags of segment s in byte s' movemask bit: p bytes 5, 7, 13, 15
  // shifted onto q bytes 0, 2, 8, 10, then those four bits packed.
  static unsigned coded_bits(const AvcMbContext* p, const AvcMbContext* q) {
    const __m128i either = _mm_or_si128(_mm_srli_si128(load16(p->coded), 5), load16(q->coded));
    unsigned bits = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(either, _mm_setzero_si128())));
    bits &= 0x505u;
    bits = (bits | (bits >> 1)) & 0x303u;
    return (bits | (bits >> 6)) & 0xFu;
  }
};

struct TopEdge {
  static constexpr int kPPartitions = _MM_SHUFFLE(3, 3, 2, 2);  // blocks 10, 11, 14, 15
  static constexpr int kQPartitions = _MM_SHUFFLE(1, 1, 0, 0);  // blocks 0, 1, 4, 5
  static __m128i p_vectors(const int16_t (*mv)[2]) { return _mm_unpackhi_epi64(load16(mv[8]), load16(mv[12])); }
  static __m128i q_vectors(const int16_t (*mv)[2]) { return _mm_unpacklo_epi64(load16(mv[0]), load16(mv[4])); }
  // p bytes 10, 11, 14, 15 shifted onto q bytes 0, 1, 4, 5.
  static unsigned coded_bits(const AvcMbContext* p, const AvcMbContext* q) {
    const __m128i either = _mm_or_si128(_mm_srli_si128(load16(p->coded), 10), load16(q->coded));
    const unsigned bits = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(either, _mm_setzero_si128())));
    return (bits & 3u) | ((bits >> 2) & 0xCu);
  }
};

// One side's references in segment order: all-ones lanes where a list is
// unused (refIdx -1), and the picture (order count and parity) it names.
struct SideRefs {
  __m128i unused[2];
  __m128i poc[2];
  __m128i parity[2];
};

template <int kShuffle>
SideRefs load_refs(const AvcMbMotion* m) {
  // ref_idx_l0, ref_idx_l1, ref_parity_l0, ref_parity_l1: four bytes each.
  const __m128i fields = load16(m->ref_idx_l0);
  const __m128i unused = _mm_cmpeq_epi8(fields, _mm_set1_epi8(-1));
  const __m128i unused16 = _mm_unpacklo_epi8(unused, unused);
  const __m128i parity16 = _mm_unpackhi_epi8(fields, fields);
  SideRefs s;
  s.unused[0] = _mm_shuffle_epi32(_mm_unpacklo_epi16(unused16, unused16), kShuffle);
  s.unused[1] = _mm_shuffle_epi32(_mm_unpackhi_epi16(unused16, unused16), kShuffle);
  s.parity[0] = _mm_shuffle_epi32(_mm_unpacklo_epi16(parity16, parity16), kShuffle);
  s.parity[1] = _mm_shuffle_epi32(_mm_unpackhi_epi16(parity16, parity16), kShuffle);
  s.poc[0] = _mm_shuffle_epi32(load16(m->ref_poc_l0), kShuffle);
  s.poc[1] = _mm_shuffle_epi32(load16(m->ref_poc_l1), kShuffle);
  return s;
}

// All-ones lanes where both components are within the limits: |dx| < 4 and
// |dy| < vertical limit. Saturating differences keep the magnitudes exact
// up to 32767, which is all the comparison needs.
__m128i close_vectors(__m128i a, __m128i b, __m128i limits_minus_one) {
  const __m128i distance = _mm_max_epi16(_mm_subs_epi16(a, b), _mm_subs_epi16(b, a));
  const __m128i too_far = _mm_cmpgt_epi16(distance, limits_minus_one);
  return _mm_cmpeq_epi32(too_far, _mm_setzero_si128());
}

// p's list a and q's list b name the same picture and their vectors are close.
__m128i match(const SideRefs& p, const SideRefs& q, int a, int b, __m128i p_mv, __m128i q_mv, __m128i limits) {
  const __m128i same_ref = _mm_and_si128(_mm_cmpeq_epi32(p.poc[a], q.poc[b]), _mm_cmpeq_epi32(p.parity[a], q.parity[b]));
  return _mm_and_si128(same_ref, close_vectors(p_mv, q_mv, limits));
}

// Lanes where the motion rule gives 0, when some block of the edge uses list 1.
template <typename Edge>
__m128i no_filter_both_lists(const AvcMbMotion* p_motion, const AvcMbMotion* q_motion, const SideRefs& p,
                             const SideRefs& q, __m128i p_mv0, __m128i q_mv0, __m128i limits) {
  const __m128i p_mv1 = Edge::p_vectors(p_motion->mv_l1);
  const __m128i q_mv1 = Edge::q_vectors(q_motion->mv_l1);
  const __m128i m00 = match(p, q, 0, 0, p_mv0, q_mv0, limits);
  const __m128i m01 = match(p, q, 0, 1, p_mv0, q_mv1, limits);
  const __m128i m10 = match(p, q, 1, 0, p_mv1, q_mv0, limits);
  const __m128i m11 = match(p, q, 1, 1, p_mv1, q_mv1, limits);
  // Single-list blocks: the list each side uses. Bi-predicted on both sides:
  // the straight or the crossed pairing.
  const __m128i p_only0 = _mm_andnot_si128(p.unused[0], p.unused[1]);
  const __m128i p_only1 = _mm_andnot_si128(p.unused[1], p.unused[0]);
  const __m128i q_only0 = _mm_andnot_si128(q.unused[0], q.unused[1]);
  const __m128i q_only1 = _mm_andnot_si128(q.unused[1], q.unused[0]);
  __m128i no_filter = _mm_and_si128(_mm_and_si128(p_only0, q_only0), m00);
  no_filter = _mm_or_si128(no_filter, _mm_and_si128(_mm_and_si128(p_only0, q_only1), m01));
  no_filter = _mm_or_si128(no_filter, _mm_and_si128(_mm_and_si128(p_only1, q_only0), m10));
  no_filter = _mm_or_si128(no_filter, _mm_and_si128(_mm_and_si128(p_only1, q_only1), m11));
  const __m128i any_unused = _mm_or_si128(_mm_or_si128(p.unused[0], p.unused[1]), _mm_or_si128(q.unused[0], q.unused[1]));
  const __m128i pairing = _mm_or_si128(_mm_and_si128(m00, m11), _mm_and_si128(m10, m01));
  return _mm_or_si128(no_filter, _mm_andnot_si128(any_unused, pairing));
}

template <typename Edge>
void edge_sse2(const AvcMbMotion* p_motion, const AvcMbMotion* q_motion, const AvcMbContext* p_ctx,
               const AvcMbContext* q_ctx, uint8_t* out) {
  const unsigned coded = Edge::coded_bits(p_ctx, q_ctx);
  uint32_t word = kSpread[coded] * 2;
  if (coded != 0xFu) {
    const SideRefs p = load_refs<Edge::kPPartitions>(p_motion);
    const SideRefs q = load_refs<Edge::kQPartitions>(q_motion);
    const int vertical_limit = 4 >> (q_ctx->field & 1);
    const __m128i limits = _mm_set1_epi32(((vertical_limit - 1) << 16) | 3);
    const __m128i p_mv0 = Edge::p_vectors(p_motion->mv_l0);
    const __m128i q_mv0 = Edge::q_vectors(q_motion->mv_l0);
    __m128i no_filter;
    if (_mm_movemask_epi8(_mm_and_si128(p.unused[1], q.unused[1])) == 0xFFFF) {
      // Neither side uses list 1: filter unless both use list 0 and match.
      const __m128i both_l0 = _mm_or_si128(p.unused[0], q.unused[0]);
      no_filter = _mm_andnot_si128(both_l0, match(p, q, 0, 0, p_mv0, q_mv0, limits));
    } else {
      no_filter = no_filter_both_lists<Edge>(p_motion, q_motion, p, q, p_mv0, q_mv0, limits);
    }
    const unsigned motion = ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(no_filter))) & 0xFu;
    word |= kSpread[motion & ~coded];
  }
  std::memcpy(out, &word, 4);
}

}  // namespace

void avcdec_bs_left_edge_sse2(const AvcMbMotion* left, const AvcMbMotion* current, const AvcMbContext* left_ctx,
                              const AvcMbContext* current_ctx, uint8_t* strengths) {
  edge_sse2<LeftEdge>(left, current, left_ctx, current_ctx, strengths + kAvcBsLeft);
}

void avcdec_bs_top_edge_sse2(const AvcMbMotion* top, const AvcMbMotion* current, const AvcMbContext* top_ctx,
                             const AvcMbContext* current_ctx, uint8_t* strengths) {
  edge_sse2<TopEdge>(top, current, top_ctx, current_ctx, strengths + kAvcBsTop);
}

void avcdec_bs_inner_clear_sse2(uint8_t* strengths) {
  const __m128i zero = _mm_setzero_si128();
  store8(strengths + kAvcBsInner, zero);
  store16(strengths + kAvcBsInner + 8, zero);
}

void avcdec_bs_inner_coded_sse2(const AvcMbContext* current_ctx, uint8_t* strengths) {
  // Flags in luma4x4BlkIdx order hold 2x2 groups; as 16-bit units they are
  // rows of two blocks: (r0 c0-1)(r1 c0-1)(r0 c2-3)(r1 c2-3)(r2 ..)... Reorder
  // to raster (row y in bytes 4y..4y+3).
  const __m128i flags = load16(current_ctx->coded);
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
  store8(strengths + kAvcBsInner, v);
  const __m128i v_tail = _mm_cvtsi32_si128(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
  store16(strengths + kAvcBsInner + 8, _mm_or_si128(v_tail, _mm_slli_si128(h, 4)));
}

// Plain forms of the boundary-strength kernels.
#include "avcdec/recon/deblock_bs.h"

#include <cstdlib>
#include <cstring>

namespace {

// A reference is identified by picture order count and parity rather than by refIdx, so two blocks
// match when they name the same picture through different indexes or lists.
struct BlockRef {
  int32_t poc;
  uint8_t parity;
};

bool same_reference(BlockRef a, BlockRef b) { return a.poc == b.poc && a.parity == b.parity; }

// Horizontal components must differ by less than 4 and vertical ones by less than vertical_limit.
// With limit 4, (3, 3) against (0, 0) is close and (0, 4) is not; with limit 2, (0, 2) is already
// not close.
bool vectors_close(const int16_t* a, const int16_t* b, int vertical_limit) {
  return std::abs(a[0] - b[0]) < 4 && std::abs(a[1] - b[1]) < vertical_limit;
}

BlockRef reference_of(const AvcMbMotion* m, int list, int partition) {
  if (list == 0) return {m->ref_poc_l0[partition], m->ref_parity_l0[partition]};
  return {m->ref_poc_l1[partition], m->ref_parity_l1[partition]};
}

const int16_t* vector_of(const AvcMbMotion* m, int list, int block) {
  return list == 0 ? m->mv_l0[block] : m->mv_l1[block];
}

// The one list a single-list block uses.
int single_list(const AvcMbMotion* m, int partition) { return m->ref_idx_l0[partition] != -1 ? 0 : 1; }

// 0, 1 or 2: the number of lists the 8x8 partition uses.
int list_count(const AvcMbMotion* m, int partition) {
  return (m->ref_idx_l0[partition] != -1) + (m->ref_idx_l1[partition] != -1);
}

// One segment of a macroblock edge: 2 for coefficients on either side, else
// the motion rule.
uint8_t edge_segment(const AvcMbMotion* p, const AvcMbMotion* q, const AvcMbContext* p_ctx,
                     const AvcMbContext* q_ctx, int p_block, int q_block, int vertical_limit) {
  // Coefficients take precedence: the motion rule is consulted only when neither block is coded.
  if (p_ctx->coded[p_block] || q_ctx->coded[q_block]) return 2;
  return static_cast<uint8_t>(avcdec_bs_motion(p, q, p_block, q_block, vertical_limit));
}

void edge(const AvcMbMotion* p, const AvcMbMotion* q, const AvcMbContext* p_ctx,
          const AvcMbContext* q_ctx, const uint8_t* p_blocks, const uint8_t* q_blocks,
          uint8_t* out) {
  // The vertical limit comes from the current macroblock's field flag: 4 for a frame macroblock, 2
  // for a field one.
  const int vertical_limit = 4 >> (q_ctx->field & 1);
  for (int s = 0; s < 4; ++s) out[s] = edge_segment(p, q, p_ctx, q_ctx, p_blocks[s], q_blocks[s], vertical_limit);
}

}  // namespace

int avcdec_bs_motion(const AvcMbMotion* p, const AvcMbMotion* q, int p_block, int q_block,
                     int vertical_limit) {
  // A block maps to its 8x8 partition by block / 4; for example, block 13 maps to partition 3,
  // whose reference fields it shares.
  const int pp = p_block >> 2;
  const int qp = q_block >> 2;
  const int p_lists = list_count(p, pp);
  const int q_lists = list_count(q, qp);
  if (p_lists == 1 && q_lists == 1) {
    const int pl = single_list(p, pp);
    const int ql = single_list(q, qp);
    // Each single-list side may use a different list; only the picture each names and the two
    // vectors count.
    const bool same = same_reference(reference_of(p, pl, pp), reference_of(q, ql, qp));
    return !(same && vectors_close(vector_of(p, pl, p_block), vector_of(q, ql, q_block), vertical_limit));
  }
  if (p_lists == 2 && q_lists == 2) {
    const BlockRef p0 = reference_of(p, 0, pp), p1 = reference_of(p, 1, pp);
    const BlockRef q0 = reference_of(q, 0, qp), q1 = reference_of(q, 1, qp);
    const bool straight_refs = same_reference(p0, q0) && same_reference(p1, q1);
    // The crossed pairing compares p's list 1 with q's list 0 and vice versa. Two bi-predicted
    // blocks with swapped lists therefore still give 0 when their pictures and vectors agree.
    const bool crossed_refs = same_reference(p1, q0) && same_reference(p0, q1);
    const bool straight_mvs = vectors_close(p->mv_l0[p_block], q->mv_l0[q_block], vertical_limit) &&
                              vectors_close(p->mv_l1[p_block], q->mv_l1[q_block], vertical_limit);
    const bool crossed_mvs = vectors_close(p->mv_l1[p_block], q->mv_l0[q_block], vertical_limit) &&
                             vectors_close(p->mv_l0[p_block], q->mv_l1[q_block], vertical_limit);
    return !((straight_refs && straight_mvs) || (crossed_refs && crossed_mvs));
  }
  // One side bi-predicted and the other not, or a block using no list.
  return 1;
}

void avcdec_bs_left_edge(const AvcMbMotion* left, const AvcMbMotion* current, const AvcMbContext* left_ctx,
                         const AvcMbContext* current_ctx, uint8_t* strengths) {
  // The neighbour's right column (blocks 5, 7, 13, 15) faces the current macroblock's left column
  // (0, 2, 8, 10); the results go to strengths[0..3].
  edge(left, current, left_ctx, current_ctx, kAvcBsLeftP, kAvcBsLeftQ, strengths + kAvcBsLeft);
}

void avcdec_bs_top_edge(const AvcMbMotion* top, const AvcMbMotion* current, const AvcMbContext* top_ctx,
                        const AvcMbContext* current_ctx, uint8_t* strengths) {
  edge(top, current, top_ctx, current_ctx, kAvcBsTopP, kAvcBsTopQ, strengths + kAvcBsTop);
}

void avcdec_bs_inner_clear(uint8_t* strengths) { std::memset(strengths + kAvcBsInner, 0, kAvcBsInnerCount); }

void avcdec_bs_inner_coded(const AvcMbContext* current_ctx, uint8_t* strengths) {
  // Pairs of 4x4 blocks (luma4x4BlkIdx) across each inner segment, in array order.
  static constexpr uint8_t kPairs[kAvcBsInnerCount][2] = {
      {0, 1}, {2, 3}, {8, 9}, {10, 11},     // x = 4
      {1, 4}, {3, 6}, {9, 12}, {11, 14},    // x = 8
      {4, 5}, {6, 7}, {12, 13}, {14, 15},   // x = 12
      {0, 2}, {1, 3}, {4, 6}, {5, 7},       // y = 4
      {2, 8}, {3, 9}, {6, 12}, {7, 13},     // y = 8
      {8, 10}, {9, 11}, {12, 14}, {13, 15}  // y = 12
  };
  // For example, the first segment at x = 8 pairs blocks 1 and 4; if only block 4 is coded, its
  // strength is 2.
  const uint8_t* f = current_ctx->coded;
  for (int i = 0; i < kAvcBsInnerCount; ++i)
    strengths[kAvcBsInner + i] = (f[kPairs[i][0]] || f[kPairs[i][1]]) ? 2 : 0;
}

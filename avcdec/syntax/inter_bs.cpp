// Boundary strengths of inter macroblocks: the macroblock edges toward the
// left and upper neighbours, and the inner edges of the partition shapes.
#include <array>
#include <cstring>

#include "avcdec/recon/deblock_bs.h"
#include "avcdec/syntax/context.h"
#include "avcdec/syntax/inter_mb.h"
#include "avcdec/syntax/mv_prediction.h"

namespace {

// Inner segment i (0..23) as the pair of 4x4 blocks on its two sides: edges
// x = 4, 8, 12 with four segments top to bottom, then y = 4, 8, 12 left to right.
struct SegmentBlocks {
  uint8_t p, q;
};
constexpr SegmentBlocks segment_blocks(int i) {
  const int edge = (i >> 2) % 3 + 1;  // 1..3: the edge at 4 * edge
  const int seg = i & 3;
  const int p = i < 12 ? avcdec_block_at(edge - 1, seg) : avcdec_block_at(seg, edge - 1);
  const int q = i < 12 ? avcdec_block_at(edge, seg) : avcdec_block_at(seg, edge);
  return {static_cast<uint8_t>(p), static_cast<uint8_t>(q)};
}
constexpr std::array<SegmentBlocks, kAvcBsInnerCount> make_segment_table() {
  std::array<SegmentBlocks, kAvcBsInnerCount> table{};
  for (int i = 0; i < kAvcBsInnerCount; ++i) table[i] = segment_blocks(i);
  return table;
}
constexpr std::array<SegmentBlocks, kAvcBsInnerCount> kSegments = make_segment_table();

// Quadrants of a block: 16x8 partitions split rows of quadrants, 8x16 columns.
struct Different16x8 {
  static constexpr bool differ(int p, int q) { return (p >> 3) != (q >> 3); }
};
struct Different8x16 {
  static constexpr bool differ(int p, int q) { return ((p >> 2) & 1) != ((q >> 2) & 1); }
};
struct Always {
  static constexpr bool differ(int, int) { return true; }
};

// Every quadrant predicts from list 0 alone, as all inter macroblocks of P
// slices do.
bool list0_only(const AvcMbMotion& m) {
  uint32_t l0, l1;
  std::memcpy(&l0, m.ref_idx_l0, 4);
  std::memcpy(&l1, m.ref_idx_l1, 4);
  return (l0 & 0x80808080u) == 0 && l1 == 0xFFFFFFFFu;
}

// The motion rule between blocks p and q of one list-0-only macroblock: 1
// when their quadrants' references differ or the vectors are 4 or more apart
// horizontally, vertical_limit or more vertically. |d| < n is tested as one
// unsigned comparison of d + n - 1 against 2n - 1.
inline __attribute__((always_inline)) uint8_t list0_motion_differs(const AvcMbMotion& m, int p, int q,
                                                                   int vertical_limit) {
  const int pq = p >> 2, qq = q >> 2;
  const bool same_ref =
      pq == qq || (m.ref_poc_l0[pq] == m.ref_poc_l0[qq] && m.ref_parity_l0[pq] == m.ref_parity_l0[qq]);
  const int dx = m.mv_l0[p][0] - m.mv_l0[q][0];
  const int dy = m.mv_l0[p][1] - m.mv_l0[q][1];
  const bool close =
      unsigned(dx + 3) < 7u && unsigned(dy + vertical_limit - 1) < unsigned(2 * vertical_limit - 1);
  return static_cast<uint8_t>(!(same_ref && close));
}

// One inner segment: 2 for coefficients on either side, else the motion rule
// when the two blocks may differ in motion (Shape::differ), else 0.
template <typename Shape>
void inner_strengths(const AvcMbMotion* motion, const AvcMbContext* mb, uint8_t* strengths) {
  const int vertical_limit = 4 >> (mb->field & 1);
  if (list0_only(*motion)) {
    // Unrolled, so that the block pairs and the shape test are constants and
    // each segment is a few loads and compares without a call or a branch.
#pragma GCC unroll 24
    for (int i = 0; i < kAvcBsInnerCount; ++i) {
      const SegmentBlocks b = kSegments[i];
      const bool coded = (mb->coded[b.p] | mb->coded[b.q]) != 0;
      const uint8_t moved = Shape::differ(b.p, b.q) ? list0_motion_differs(*motion, b.p, b.q, vertical_limit) : 0;
      strengths[kAvcBsInner + i] = coded ? uint8_t(2) : moved;
    }
    return;
  }
  for (int i = 0; i < kAvcBsInnerCount; ++i) {
    const SegmentBlocks b = kSegments[i];
    uint8_t value = 0;
    if (mb->coded[b.p] || mb->coded[b.q]) {
      value = 2;
    } else if (Shape::differ(b.p, b.q)) {
      value = static_cast<uint8_t>(avcdec_bs_motion(motion, motion, b.p, b.q, vertical_limit));
    }
    strengths[kAvcBsInner + i] = value;
  }
}

// P_Skip and P_16x16 macroblocks: every block has the list-0 reference and
// vector of block 0, and list 1 is unused.
bool single_motion(const AvcMbMotion& m) {
  return (m.mb_type == kAvcMbTypePSkip || m.mb_type == kAvcMbTypeP16x16) && m.ref_idx_l0[0] >= 0 &&
         m.ref_idx_l1[0] == -1;
}

bool any_coded(const AvcMbContext& mb) {
  uint64_t flags[2];
  std::memcpy(flags, mb.coded, 16);
  return (flags[0] | flags[1]) != 0;
}

// What both macroblock edges need of the current macroblock, read once.
struct CurrentSide {
  const AvcMbMotion& motion;
  const AvcMbContext& mb;
  bool single;
  bool coded;
  int vertical_limit;  // 4 in frames, 2 in fields
};

// The edge kernels' rule for two single-motion macroblocks, which needs one
// comparison of the motion for the whole edge: 2 for coefficients on either
// side of a segment, else 1 when the references or the vectors differ.
inline __attribute__((always_inline)) void single_motion_edge(const AvcMbMotion& p, const AvcMbContext& p_ctx,
                                                              const CurrentSide& q, const uint8_t* p_blocks,
                                                              const uint8_t* q_blocks, uint8_t* strengths) {
  const int dx = p.mv_l0[0][0] - q.motion.mv_l0[0][0];
  const int dy = p.mv_l0[0][1] - q.motion.mv_l0[0][1];
  const bool same = p.ref_poc_l0[0] == q.motion.ref_poc_l0[0] && p.ref_parity_l0[0] == q.motion.ref_parity_l0[0] &&
                    dx > -4 && dx < 4 && dy > -q.vertical_limit && dy < q.vertical_limit;
  const uint8_t motion = same ? 0 : 1;
  if (!q.coded && !any_coded(p_ctx)) {  // no coefficients on either side
    std::memset(strengths, motion, 4);
    return;
  }
  for (int i = 0; i < 4; ++i) strengths[i] = (p_ctx.coded[p_blocks[i]] | q.mb.coded[q_blocks[i]]) != 0 ? 2 : motion;
}

}  // namespace

void avcdec_bs_inner_16x8(const AvcMbMotion* motion, const AvcMbContext* mb, uint8_t* strengths) {
  inner_strengths<Different16x8>(motion, mb, strengths);
}

void avcdec_bs_inner_8x16(const AvcMbMotion* motion, const AvcMbContext* mb, uint8_t* strengths) {
  inner_strengths<Different8x16>(motion, mb, strengths);
}

void avcdec_bs_inner_p8x8(const AvcMbMotion* motion, const AvcMbContext* mb, uint8_t* strengths) {
  inner_strengths<Always>(motion, mb, strengths);
}

void avcdec_bs_inter_edges(const AvcContext* ctx, AvcSliceState* s) {
  const uint32_t idc = ctx->slice.disable_deblocking_filter_idc;
  if (idc == 1) return;
  uint8_t* bs = s->work.strengths;
  const AvcMbContext& cur = *s->nb[kAvcNbCurrent];
  const AvcMbMotion& cur_motion = *s->nb_motion[kAvcNbCurrent];
  const CurrentSide q{cur_motion, cur, single_motion(cur_motion), any_coded(cur), 4 >> (cur.field & 1)};

  const AvcMbContext& left = *s->nb[kAvcNbLeft];
  const AvcMbMotion& left_motion = *s->nb_motion[kAvcNbLeft];
  if (s->work.mb_x == 0 || (idc == 2 && !left.available)) {
    std::memset(bs + kAvcBsLeft, 0, 4);
  } else if (avcdec_mb_is_intra(left_motion)) {
    std::memset(bs + kAvcBsLeft, 4, 4);
  } else if (q.single && single_motion(left_motion)) {
    single_motion_edge(left_motion, left, q, kAvcBsLeftP, kAvcBsLeftQ, bs + kAvcBsLeft);
  } else {
    ctx->dsp.bs_left(&left_motion, &cur_motion, &left, &cur, bs);
  }

  const AvcMbContext& above = *s->nb[kAvcNbAbove];
  const AvcMbMotion& above_motion = *s->nb_motion[kAvcNbAbove];
  if (s->work.mb_y == 0 || (idc == 2 && !above.available)) {
    std::memset(bs + kAvcBsTop, 0, 4);
  } else if (avcdec_mb_is_intra(above_motion)) {
    std::memset(bs + kAvcBsTop, static_cast<int>(4 - (ctx->slice.field_pic_flag & 1)), 4);
  } else if (q.single && single_motion(above_motion)) {
    single_motion_edge(above_motion, above, q, kAvcBsTopP, kAvcBsTopQ, bs + kAvcBsTop);
  } else {
    ctx->dsp.bs_top(&above_motion, &cur_motion, &above, &cur, bs);
  }
}

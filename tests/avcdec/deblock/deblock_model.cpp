/*
 * A reference model of H.264 deblocking for 8-bit samples, used as the expected result in tests.
 * filter_line filters one line of samples across an edge in place, using the alpha, beta and tC0
 * tables. edge_strength derives a strength of 0, 1 or 2 from coded flags and from the references
 * and vectors of two 4×4 blocks. filter_macroblock walks one macroblock's edges in each plane,
 * vertical edges before horizontal ones, reading strengths from a 40-byte array and calling
 * filter_line on each line. near_sample draws random samples biased around a centre value.
 */
#include "tests/avcdec/deblock/deblock_model.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "avcdec/recon/deblock_edge.h"

namespace deblock_model {

namespace {

int clip3(int lo, int hi, int v) { return v < lo ? lo : (v > hi ? hi : v); }
int clip1(int v) { return clip3(0, 255, v); }

struct RefPicture {
  int32_t poc;
  uint8_t parity;
  bool operator==(const RefPicture&) const = default;
};

struct Prediction {
  std::vector<RefPicture> refs;
  std::vector<std::pair<int, int>> mvs;
};

// Blocks use the order of block_index, so block / 4 is the 8×8 partition whose references apply. A
// ref_idx of -1 leaves that list unused, and list 0 comes before list 1.
Prediction prediction_of(const AvcMbMotion& m, int block) {
  Prediction pr;
  const int part = block / 4;
  if (m.ref_idx_l0[part] != -1) {
    pr.refs.push_back({m.ref_poc_l0[part], m.ref_parity_l0[part]});
    pr.mvs.push_back({m.mv_l0[block][0], m.mv_l0[block][1]});
  }
  if (m.ref_idx_l1[part] != -1) {
    pr.refs.push_back({m.ref_poc_l1[part], m.ref_parity_l1[part]});
    pr.mvs.push_back({m.mv_l1[block][0], m.mv_l1[block][1]});
  }
  return pr;
}

// Horizontal vector components must differ by 4 quarter samples to count as far. For example,
// field vectors differing by 2 vertically are far, but frame vectors differing by 2 are not.
bool far(std::pair<int, int> a, std::pair<int, int> b, bool field) {
  // Vertical difference in units of quarter frame samples: a field vector's
  // quarter sample is half a frame quarter sample, so the limit halves.
  return std::abs(a.first - b.first) >= 4 || std::abs(a.second - b.second) >= (field ? 2 : 4);
}

}  // namespace

// Maps x and y in 0..3 to z-order. For example, (3,2) gives 8 + 4 + 0 + 1 = 13, and 13 / 4 = 3 is
// the bottom-right 8×8 block.
int block_index(int x, int y) { return 8 * (y / 2) + 4 * (x / 2) + 2 * (y % 2) + (x % 2); }

// p[0] and q[0] are the samples next to the edge. A line is left as it is when bS is 0 or any
// threshold test fails.
void filter_line(int p[4], int q[4], int bs, int index_a, int index_b, bool chroma) {
  const int alpha = kAvcDeblockAlpha[index_a];
  const int beta = kAvcDeblockBeta[index_b];
  const bool filter = bs != 0 && std::abs(p[0] - q[0]) < alpha && std::abs(p[1] - p[0]) < beta &&
                      std::abs(q[1] - q[0]) < beta;
  if (!filter) return;
  const int ap = std::abs(p[2] - p[0]);
  const int aq = std::abs(q[2] - q[0]);
  int np[3] = {p[0], p[1], p[2]};
  int nq[3] = {q[0], q[1], q[2]};
  if (bs < 4) {
    const int tc0 = kAvcDeblockTc0[index_a][bs - 1];
    // Luma adds 1 to tc for each side whose p2 or q2 lies within beta of p0 or q0.
    const int tc = chroma ? tc0 + 1 : tc0 + (ap < beta ? 1 : 0) + (aq < beta ? 1 : 0);
    // For example, p0 = 100, p1 = 102, q0 = 110, q1 = 108 gives (40 - 6 + 4) >> 3 = 4. With tc = 2
    // this clips to 2, so p0 becomes 102 and q0 becomes 108.
    const int delta = clip3(-tc, tc, ((((q[0] - p[0]) << 2) + (p[1] - q[1]) + 4) >> 3));
    np[0] = clip1(p[0] + delta);
    nq[0] = clip1(q[0] - delta);
    if (!chroma && ap < beta) np[1] = p[1] + clip3(-tc0, tc0, (p[2] + ((p[0] + q[0] + 1) >> 1) - (p[1] << 1)) >> 1);
    if (!chroma && aq < beta) nq[1] = q[1] + clip3(-tc0, tc0, (q[2] + ((p[0] + q[0] + 1) >> 1) - (q[1] << 1)) >> 1);
  } else {
    // The three-sample luma filter needs both a smooth side (ap or aq < beta) and a small step
    // (for alpha 40, under 12). Otherwise only p0 or q0 changes.
    const bool small_gap = std::abs(p[0] - q[0]) < ((alpha >> 2) + 2);
    if (!chroma && ap < beta && small_gap) {
      np[0] = (p[2] + 2 * p[1] + 2 * p[0] + 2 * q[0] + q[1] + 4) >> 3;
      np[1] = (p[2] + p[1] + p[0] + q[0] + 2) >> 2;
      np[2] = (2 * p[3] + 3 * p[2] + p[1] + p[0] + q[0] + 4) >> 3;
    } else {
      np[0] = (2 * p[1] + p[0] + q[1] + 2) >> 2;
    }
    if (!chroma && aq < beta && small_gap) {
      nq[0] = (p[1] + 2 * p[0] + 2 * q[0] + 2 * q[1] + q[2] + 4) >> 3;
      nq[1] = (p[0] + q[0] + q[1] + q[2] + 2) >> 2;
      nq[2] = (2 * q[3] + 3 * q[2] + q[1] + q[0] + p[0] + 4) >> 3;
    } else {
      nq[0] = (2 * q[1] + q[0] + p[1] + 2) >> 2;
    }
  }
  // p[3] and q[3] are never written.
  for (int i = 0; i < 3; ++i) {
    p[i] = np[i];
    q[i] = nq[i];
  }
}

int edge_strength(const AvcMbMotion& p, const AvcMbContext& p_ctx, int p_block, const AvcMbMotion& q,
                  const AvcMbContext& q_ctx, int q_block, bool field) {
  // Strengths 3 and 4 never come out of this function. Any coded block in the pair gives 2.
  if (p_ctx.coded[p_block] || q_ctx.coded[q_block]) return 2;
  const Prediction a = prediction_of(p, p_block);
  const Prediction b = prediction_of(q, q_block);
  if (a.refs.size() != b.refs.size()) return 1;
  // A different count of references, or a different set of pictures compared with ==, gives
  // strength 1.
  if (!std::is_permutation(a.refs.begin(), a.refs.end(), b.refs.begin(), b.refs.end())) return 1;
  if (a.refs.size() == 1) return far(a.mvs[0], b.mvs[0], field) ? 1 : 0;
  if (a.refs[0] == a.refs[1]) {
    // Both vectors of each block refer to the same picture: filter only when
    // neither pairing of the vectors is close.
    const bool straight = far(a.mvs[0], b.mvs[0], field) || far(a.mvs[1], b.mvs[1], field);
    const bool crossed = far(a.mvs[0], b.mvs[1], field) || far(a.mvs[1], b.mvs[0], field);
    return (straight && crossed) ? 1 : 0;
  }
  // Two different pictures: compare the vectors that refer to the same one.
  for (int i = 0; i < 2; ++i) {
    // The references differ here and the sets match, so b.refs[j] is a.refs[i]'s picture.
    const int j = (b.refs[0] == a.refs[i]) ? 0 : 1;
    if (far(a.mvs[i], b.mvs[j], field)) return 1;
  }
  return 0;
}

void filter_macroblock(const PlaneView planes[3], int mb_x, int mb_y, const uint8_t strengths[40], MbQp current,
                       MbQp left, MbQp top, int offset_a, int offset_b) {
  // Index 0 is luma; indices 1 and 2 are Cb and Cr.
  const int qp_cur[3] = {current.y, current.cb, current.cr};
  const int qp_left[3] = {left.y, left.cb, left.cr};
  const int qp_top[3] = {top.y, top.cb, top.cr};
  for (int plane = 0; plane < 3; ++plane) {
    const bool chroma = plane != 0;
    const int size = chroma ? 8 : 16;
    const int x0 = mb_x * size, y0 = mb_y * size;
    const PlaneView& v = planes[plane];
    // Edges in units of samples of this plane; chroma has edges 0 and 4,
    // which take the strengths of luma edges 0 and 8.
    const int edge_step = 4;
    for (int dir = 0; dir < 2; ++dir) {  // 0 vertical edges, 1 horizontal edges
      for (int e = 0; e < size; e += edge_step) {
        const int luma_edge = chroma ? 2 * e : e;
        if (chroma && e != 0 && e != 4) continue;
        const uint8_t* seg;
        int qp_p;
        if (luma_edge == 0) {
          // Outer edges read bytes 0..3 (vertical) or 8..11 (horizontal) and take the neighbour's
          // QP for p.
          seg = strengths + (dir == 0 ? 0 : 8);
          qp_p = dir == 0 ? qp_left[plane] : qp_top[plane];
        } else {
          // Inner luma edges 4, 8 and 12 read bytes 16..27 when vertical and 28..39 when
          // horizontal. Chroma edge 4 maps to luma edge 8 and so reads bytes 20..23 or 32..35.
          seg = strengths + 16 + (dir == 0 ? 0 : 12) + 4 * (luma_edge / 4 - 1);
          qp_p = qp_cur[plane];
        }
        // For example, QPs 30 and 33 average to 32, and adding the offset then clipping to 0..51
        // gives the index.
        const int qp_av = (qp_p + qp_cur[plane] + 1) >> 1;
        const int index_a = clip3(0, 51, qp_av + offset_a);
        const int index_b = clip3(0, 51, qp_av + offset_b);
        for (int k = 0; k < size; ++k) {
          // Chroma lines come in pairs, with line k using segment k / 2.
          const int bs = seg[chroma ? k / 2 : k / 4];
          if (bs == 0) continue;  // nothing is read across an edge that is not filtered
          int p[4], q[4];
          for (int i = 0; i < 4; ++i) {
            if (dir == 0) {
              // Chroma filtering never uses p2 or q2 to choose its output, so those entries are
              // filled with 0 instead of being read from the plane.
              p[i] = (chroma && i >= 2) ? 0 : v.at(x0 + e - 1 - i, y0 + k);
              q[i] = (chroma && i >= 2) ? 0 : v.at(x0 + e + i, y0 + k);
            } else {
              p[i] = (chroma && i >= 2) ? 0 : v.at(x0 + k, y0 + e - 1 - i);
              q[i] = (chroma && i >= 2) ? 0 : v.at(x0 + k, y0 + e + i);
            }
          }
          filter_line(p, q, bs, index_a, index_b, chroma);
          // Luma rewrites three samples on each side and chroma rewrites one, matching what
          // filter_line can change.
          const int written = chroma ? 1 : 3;
          for (int i = 0; i < written; ++i) {
            if (dir == 0) {
              v.at(x0 + e - 1 - i, y0 + k) = static_cast<uint8_t>(p[i]);
              v.at(x0 + e + i, y0 + k) = static_cast<uint8_t>(q[i]);
            } else {
              v.at(x0 + k, y0 + e - 1 - i) = static_cast<uint8_t>(p[i]);
              v.at(x0 + k, y0 + e + i) = static_cast<uint8_t>(q[i]);
            }
          }
        }
      }
    }
  }
}

// One draw in 16 is uniform over 0..255 so that threshold failures occur. Otherwise the result is
// centre ± spread, clipped to 0..255, and spread must be at least 0.
int near_sample(Rng& rng, int centre, int spread) {
  if (rng() % 16 == 0) return static_cast<int>(rng() % 256);
  const int d = static_cast<int>(rng() % (2 * spread + 1)) - spread;
  return clip1(centre + d);
}

}  // namespace deblock_model

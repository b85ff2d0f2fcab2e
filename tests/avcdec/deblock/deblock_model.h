// Reference model of the deblocking filter written directly from the
// standard's equations, sample by sample and edge by edge, for checking the
// kernels and the driver. It shares nothing with the code under test except
// the threshold tables (which the kernel test checks against the text files).
#pragma once
#include <cstdint>
#include <random>
#include <vector>

#include "avcdec/recon/mb_records.h"

namespace deblock_model {

// One line across an edge: p[i] = p_i, q[i] = q_i (i = 0 next to the edge).
// Filters it in place for strength bs (0..4).
void filter_line(int p[4], int q[4], int bs, int index_a, int index_b, bool chroma);

// Boundary strength of an edge segment between 4x4 blocks p_block and
// q_block of two inter macroblocks (the standard's derivation for non-intra
// blocks): 2 for coefficients, else 1 when the sets of reference pictures,
// the number of vectors or the vectors differ, else 0.
int edge_strength(const AvcMbMotion& p, const AvcMbContext& p_ctx, int p_block, const AvcMbMotion& q,
                  const AvcMbContext& q_ctx, int q_block, bool field);

// luma4x4BlkIdx of the 4x4 block at column x, row y (0..3).
int block_index(int x, int y);

// A plane of samples addressed by (x, y); pitch may be twice the stride to
// address one field of an interleaved frame.
struct PlaneView {
  uint8_t* base;
  int pitch;
  uint8_t& at(int x, int y) const { return base[y * pitch + x]; }
};

struct MbQp {
  int y, cb, cr;
};

// Deblocks macroblock (mb_x, mb_y) of a picture in place, luma then chroma,
// vertical edges left to right then horizontal edges top to bottom, with the
// 40 strengths in the decoder's layout. Left and top QPs are used for the
// macroblock edges.
void filter_macroblock(const PlaneView planes[3], int mb_x, int mb_y, const uint8_t strengths[40], MbQp current,
                       MbQp left, MbQp top, int offset_a, int offset_b);

// Seeded generator shared by the tests; the seed is printed by the tests on failure.
using Rng = std::mt19937;

// A sample near `centre` (within `spread`), or fully random now and then.
int near_sample(Rng& rng, int centre, int spread);

}  // namespace deblock_model

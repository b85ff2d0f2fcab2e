// Plain intra prediction kernels and the filler of the intra slots.
#include "avcdec/recon/intra_pred.h"

#include "avcdec/recon/dsp.h"

namespace {

int filter3(int a, int b, int c) { return (a + 2 * b + c + 2) >> 2; }
int average2(int a, int b) { return (a + b + 1) >> 1; }

// The sum is formed in 16 bits, as the SIMD forms do with 16-bit lanes, so both forms
// agree even on residuals no conforming stream produces.
uint8_t add_clip(int prediction, int16_t residual) {
  // Example: prediction 200 plus residual 100 gives 300, which the next line clips to 255;
  // prediction 10 plus residual -40 gives -30, which clips to 0.
  const auto sum = static_cast<int16_t>(prediction + residual);
  return static_cast<uint8_t>(sum < 0 ? 0 : (sum > 255 ? 255 : sum));
}

// Clips the plane modes' results, which can leave 0..255 on a steep edge slope, before they reach
// write_block.
uint8_t clip255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Neighbours of one block, indexed from -1 so that index -1 of either row is the corner.
struct BlockEdge {
  // The 4x4 modes read top entries only up to x = 7 (top_row[8]); x = 8..15 are filled and read
  // only for 8x8 blocks.
  int top_row[17];   // p[x, -1], x = -1..15
  // Entries for y = 4..7 are filled and read only for 8x8 blocks; the 4x4 modes stop at p[-1, 3].
  int left_col[9];   // p[-1, y], y = -1..7
  // Any negative y reads top_row, so the corner p[-1, -1] always comes from top_row[0]. A
  // non-negative y reads left_col, so callers pass x = -1 there.
  int p(int x, int y) const { return y < 0 ? top_row[x + 1] : left_col[y + 1]; }
};

// Writes an n x n prediction at dst (row step 8), adding the residual (same layout) when coded.
template <typename Predict>
void write_block(uint8_t* dst, const int16_t* residual, bool coded, int n, Predict predict) {
  // predict is called once for each of the n * n samples, so a mode's closure can derive its value
  // from (x, y) alone.
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const int pred = predict(x, y);
      // An uncoded block stores the prediction with a plain narrowing cast, so predict must
      // already return 0..255. The shown modes do: filters, averages and DC of bytes stay in
      // range, and the plane modes clip.
      dst[8 * y + x] = coded ? add_clip(pred, residual[8 * y + x]) : static_cast<uint8_t>(pred);
    }
  }
}

// ---- Intra 4x4 ----

BlockEdge fetch4x4(int block, const uint8_t* s) {
  // Value-initialised, so the top entries that the 4x4 table leaves unset (x = 8..15) hold zero.
  BlockEdge e{};
  // Per block, each row of this table gives an offset into s. Row 12 gives the corner, rows 0..3
  // the left column, and rows 4..11 the eight top and top-right samples. Rows 13 and 14 are the
  // availability bytes read by the DC mode.
  const auto& t = avcdec_intra4x4_edge;
  e.top_row[0] = e.left_col[0] = s[t[12][block]];
  for (int i = 0; i < 4; ++i) e.left_col[1 + i] = s[t[i][block]];
  for (int i = 0; i < 8; ++i) e.top_row[1 + i] = s[t[4 + i][block]];
  return e;
}

template <typename Mode>
void run4x4(int block, uint8_t* s, const int16_t* residual, int cbp, Mode mode) {
  const BlockEdge e = fetch4x4(block, s);
  // The block's area in s and in the residual share one offset, since both use a row step of 8.
  const int offset = avcdec_luma4x4_offset[block];
  // One cbp bit covers a group of four blocks. Block 5 tests bit 5 >> 2 = 1, so blocks 4..7 are
  // coded or uncoded together.
  const bool coded = ((cbp >> (block >> 2)) & 1) != 0;
  write_block(s + offset, residual + offset, coded, 4, [&](int x, int y) { return mode(e, x, y); });
}

int vertical_right(const BlockEdge& e, int x, int y) {
  // z sorts each sample into a diagonal band of the mode: even, odd, -1, or further left.
  const int z = 2 * x - y;
  // For x = 1, y = 2, z = 0 is even, so the sample averages p[-1, -1] and p[0, -1].
  if (z >= 0 && (z & 1) == 0) return average2(e.p(x - (y >> 1) - 1, -1), e.p(x - (y >> 1), -1));
  if (z >= 0) return filter3(e.p(x - (y >> 1) - 2, -1), e.p(x - (y >> 1) - 1, -1), e.p(x - (y >> 1), -1));
  // z = -1 (for example x = 0, y = 1) filters across the corner, with the corner as centre tap.
  if (z == -1) return filter3(e.p(-1, 0), e.p(-1, -1), e.p(0, -1));
  // Below that band only left samples are used. For x = 0, y = 3 the taps are p[-1, 2], p[-1, 1]
  // and p[-1, 0].
  return filter3(e.p(-1, y - 2 * x - 1), e.p(-1, y - 2 * x - 2), e.p(-1, y - 2 * x - 3));
}

int horizontal_down(const BlockEdge& e, int x, int y) {
  // These are vertical_right's bands with x and y, and the top and left edges, exchanged.
  const int z = 2 * y - x;
  if (z >= 0 && (z & 1) == 0) return average2(e.p(-1, y - (x >> 1) - 1), e.p(-1, y - (x >> 1)));
  if (z >= 0) return filter3(e.p(-1, y - (x >> 1) - 2), e.p(-1, y - (x >> 1) - 1), e.p(-1, y - (x >> 1)));
  if (z == -1) return filter3(e.p(-1, 0), e.p(-1, -1), e.p(0, -1));
  return filter3(e.p(x - 2 * y - 1, -1), e.p(x - 2 * y - 2, -1), e.p(x - 2 * y - 3, -1));
}

int diagonal_down_right(const BlockEdge& e, int x, int y) {
  // Above the diagonal only top samples are used. x = 2, y = 0 filters p[0, -1], p[1, -1] and p[2,
  // -1]; when x - y = 1, the first tap is the corner.
  if (x > y) return filter3(e.p(x - y - 2, -1), e.p(x - y - 1, -1), e.p(x - y, -1));
  if (x < y) return filter3(e.p(-1, y - x - 2), e.p(-1, y - x - 1), e.p(-1, y - x));
  // On the diagonal the corner is the centre tap, between p[0, -1] and p[-1, 0].
  return filter3(e.p(0, -1), e.p(-1, -1), e.p(-1, 0));
}

int vertical_left(const BlockEdge& e, int x, int y) {
  // Each pair of rows moves the window one top sample to the right. Even rows average two samples
  // and odd rows filter three.
  const int i = x + (y >> 1);
  if ((y & 1) == 0) return average2(e.p(i, -1), e.p(i + 1, -1));
  return filter3(e.p(i, -1), e.p(i + 1, -1), e.p(i + 2, -1));
}

// n is the block size: 4 or 8 (the last left sample is p[-1, n - 1]).
int horizontal_up(const BlockEdge& e, int x, int y, int n) {
  // For n = 4, last is 5. At x = 1, y = 2 (z = 5) the sample mixes p[-1, 2] and p[-1, 3], and any
  // larger z, such as 9 at x = 3, y = 3, repeats p[-1, 3]. For n = 8 the split falls at z = 13.
  const int z = x + 2 * y;
  const int i = y + (x >> 1);
  const int last = 2 * n - 3;
  // While z < last, the highest index read, i + 1 or i + 2, never passes n - 1, so reads stay
  // inside the left column.
  if (z < last && (z & 1) == 0) return average2(e.p(-1, i), e.p(-1, i + 1));
  if (z < last) return filter3(e.p(-1, i), e.p(-1, i + 1), e.p(-1, i + 2));
  if (z == last) return (e.p(-1, n - 2) + 3 * e.p(-1, n - 1) + 2) >> 2;
  return e.p(-1, n - 1);
}

// ---- Intra 8x8 ----

BlockEdge fetch8x8(int q, const uint8_t* s) {
  BlockEdge e{};
  // Per quadrant, entry 0 is the corner, entries 1..8 the left column, entry 9 the start of eight
  // contiguous top samples and entries 10..17 the eight top-right samples, taken one by one.
  const auto& t = avcdec_intra8x8_edge[q];
  e.top_row[0] = e.left_col[0] = s[t[0]];
  for (int y = 0; y < 8; ++y) e.left_col[1 + y] = s[t[1 + y]];
  for (int x = 0; x < 8; ++x) e.top_row[1 + x] = s[t[9] + x];
  for (int x = 8; x < 16; ++x) e.top_row[1 + x] = s[t[10 + x - 8]];
  return e;
}

// Reference sample filtering of 8x8 prediction; top_left says whether p[-1, -1] takes part.
BlockEdge filter8x8(const BlockEdge& e, bool top_left) {
  BlockEdge f{};
  // Without the corner, the first sample takes its place. p[0, -1] = 100 and p[1, -1] = 104 give
  // (300 + 104 + 2) >> 2 = 101.
  f.top_row[1] = top_left ? filter3(e.p(-1, -1), e.p(0, -1), e.p(1, -1)) : (3 * e.p(0, -1) + e.p(1, -1) + 2) >> 2;
  for (int x = 1; x < 15; ++x) f.top_row[1 + x] = filter3(e.p(x - 1, -1), e.p(x, -1), e.p(x + 1, -1));
  // The last top sample has no right neighbour, so it is weighted three times; the same holds for
  // p[-1, 7] below.
  f.top_row[16] = (e.p(14, -1) + 3 * e.p(15, -1) + 2) >> 2;
  f.left_col[1] = top_left ? filter3(e.p(-1, -1), e.p(-1, 0), e.p(-1, 1)) : (3 * e.p(-1, 0) + e.p(-1, 1) + 2) >> 2;
  for (int y = 1; y < 7; ++y) f.left_col[1 + y] = filter3(e.p(-1, y - 1), e.p(-1, y), e.p(-1, y + 1));
  f.left_col[8] = (e.p(-1, 6) + 3 * e.p(-1, 7) + 2) >> 2;
  // The filtered corner is always formed from the unfiltered corner. Only the three diagonal-right
  // modes read it, and run8x8 forces top_left on for them.
  f.top_row[0] = f.left_col[0] = filter3(e.p(0, -1), e.p(-1, -1), e.p(-1, 0));
  return f;
}

// Modes that read the top-left availability byte filter with it; the three modes that
// need every neighbour (diagonal down right, vertical right, horizontal down) do not.
template <typename Mode>
void run8x8(int q, uint8_t* s, const int16_t* residual, int cbp, bool reads_top_left, Mode mode) {
  // For diagonal down right, vertical right and horizontal down, reads_top_left is false and
  // top_left is forced true; the availability byte is then not read.
  const bool top_left = !reads_top_left || s[avcdec_intra8x8_avail_top_left(q)] != 0;
  // Every 8x8 mode predicts from the filtered edge f only, never from the raw samples.
  const BlockEdge f = filter8x8(fetch8x8(q, s), top_left);
  // Each 8x8 quadrant has its own cbp bit, numbered q.
  const bool coded = ((cbp >> q) & 1) != 0;
  // Quadrant q occupies 64 bytes of s and 64 residual entries, as 8 rows of 8.
  write_block(s + 64 * q, residual + 64 * q, coded, 8, [&](int x, int y) { return mode(f, x, y); });
}

// ---- 16x16 and chroma helpers ----

// Writes a 16x16 luma prediction into the quadrant layout and always adds the residual.
template <typename Predict>
void write_luma16x16(uint8_t* s, const int16_t* residual, Predict predict) {
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The position map places sample (x, y) into the quadrant layout; s and the residual use the
      // same map.
      const int pos = avcdec_luma_position(x, y);
      // The residual is added regardless of any coded flag; an all-zero residual leaves the
      // prediction unchanged.
      s[pos] = add_clip(predict(x, y), residual[pos]);
    }
  }
}

// The 16x16 edge samples sit at fixed offsets of the sample area, indexed 0..15.
int luma_left(const uint8_t* s, int y) { return s[AVC_POS_LEFT + y]; }
int luma_top(const uint8_t* s, int x) { return s[AVC_POS_TOP + x]; }
int chroma_left(const uint8_t* c, int y) { return c[AVC_CHROMA_LEFT + y]; }
int chroma_top(const uint8_t* c, int x) { return c[AVC_CHROMA_TOP + x]; }

// Predicts both chroma components with the same rule and adds their residuals when coded.
template <typename Predict>
void run_chroma(uint8_t* cb, uint8_t* cr, const int16_t* cb_residual, const int16_t* cr_residual,
                int chroma_cbp, Predict predict) {
  // cb and cr each have their own area and residual, and the same rule runs on each in turn.
  uint8_t* const areas[2] = {cb, cr};
  const int16_t* const residuals[2] = {cb_residual, cr_residual};
  for (int c = 0; c < 2; ++c) {
    const uint8_t* area = areas[c];
    // Any nonzero chroma_cbp marks both components coded, and both residuals are added.
    write_block(areas[c], residuals[c], chroma_cbp != 0, 8, [&](int x, int y) { return predict(area, x, y); });
  }
}

// DC of one 4x4 chroma block from up to two sums of four, each with its availability.
int chroma_dc_value(int first_sum, bool first, int second_sum, bool second) {
  // Both sums together cover eight samples, hence the shift by 3 with rounding 4.
  if (first && second) return (first_sum + second_sum + 4) >> 3;
  if (first) return (first_sum + 2) >> 2;
  if (second) return (second_sum + 2) >> 2;
  // With neither neighbour available, the mid value 128 is used.
  return 128;
}

// DC of one 4x4 chroma block from one sum of four: the first when available, else the second.
int chroma_dc_single(int first_sum, bool first, int second_sum, bool second) {
  // Only the preferred sum is used, even when both neighbours are available.
  if (first) return (first_sum + 2) >> 2;
  if (second) return (second_sum + 2) >> 2;
  return 128;
}

}  // namespace

// ---------------------------------------------------------------- Intra 4x4

void avcdec_intra4x4_vertical(int b, uint8_t* s, const int16_t* r, int cbp) {
  // Each column repeats its top sample p[x, -1].
  run4x4(b, s, r, cbp, [](const BlockEdge& e, int x, int) { return e.p(x, -1); });
}

void avcdec_intra4x4_horizontal(int b, uint8_t* s, const int16_t* r, int cbp) {
  run4x4(b, s, r, cbp, [](const BlockEdge& e, int, int y) { return e.p(-1, y); });
}

void avcdec_intra4x4_dc(int b, uint8_t* s, const int16_t* r, int cbp) {
  // Availability bytes come from rows 13 and 14 of the edge table. An unavailable side's samples
  // are still fetched but left out of the DC.
  const bool left = s[avcdec_intra4x4_edge[13][b]] != 0;
  const bool top = s[avcdec_intra4x4_edge[14][b]] != 0;
  const BlockEdge e = fetch4x4(b, s);
  int sum_left = 0;
  int sum_top = 0;
  for (int i = 0; i < 4; ++i) {
    sum_left += e.p(-1, i);
    sum_top += e.p(i, -1);
  }
  int dc = 128;
  if (left && top) {
    // Example: left sum 400 and top sum 420 give (820 + 4) >> 3 = 103.
    dc = (sum_left + sum_top + 4) >> 3;
  } else if (left) {
    dc = (sum_left + 2) >> 2;
  } else if (top) {
    dc = (sum_top + 2) >> 2;
  }
  // The edge is ignored, and the same dc fills all sixteen samples.
  run4x4(b, s, r, cbp, [dc](const BlockEdge&, int, int) { return dc; });
}

void avcdec_intra4x4_diagonal_down_left(int b, uint8_t* s, const int16_t* r, int cbp) {
  run4x4(b, s, r, cbp, [](const BlockEdge& e, int x, int y) {
    // The run ends at p[7, -1], so the last sample weights it three times instead of reading a
    // ninth sample.
    if (x == 3 && y == 3) return (e.p(6, -1) + 3 * e.p(7, -1) + 2) >> 2;
    // Samples with equal x + y share a value; outside the corner case the third tap reaches at
    // most p[6, -1].
    return filter3(e.p(x + y, -1), e.p(x + y + 1, -1), e.p(x + y + 2, -1));
  });
}

void avcdec_intra4x4_diagonal_down_right(int b, uint8_t* s, const int16_t* r, int cbp) {
  // The shared band kernels read within the 4x4 edge for x, y < 4, and within the 8x8 edge for x,
  // y < 8.
  run4x4(b, s, r, cbp, diagonal_down_right);
}

void avcdec_intra4x4_vertical_right(int b, uint8_t* s, const int16_t* r, int cbp) {
  run4x4(b, s, r, cbp, vertical_right);
}

void avcdec_intra4x4_horizontal_down(int b, uint8_t* s, const int16_t* r, int cbp) {
  run4x4(b, s, r, cbp, horizontal_down);
}

void avcdec_intra4x4_vertical_left(int b, uint8_t* s, const int16_t* r, int cbp) {
  run4x4(b, s, r, cbp, vertical_left);
}

void avcdec_intra4x4_horizontal_up(int b, uint8_t* s, const int16_t* r, int cbp) {
  // n = 4 sets where horizontal_up stops filtering and starts repeating p[-1, 3].
  run4x4(b, s, r, cbp, [](const BlockEdge& e, int x, int y) { return horizontal_up(e, x, y, 4); });
}

// ---------------------------------------------------------------- Intra 8x8

void avcdec_intra8x8_vertical(int q, uint8_t* s, const int16_t* r, int cbp) {
  // The filtered p'[x, -1] is copied down each column. The availability byte decides how p'[0, -1]
  // is formed.
  run8x8(q, s, r, cbp, true, [](const BlockEdge& f, int x, int) { return f.p(x, -1); });
}

void avcdec_intra8x8_horizontal(int q, uint8_t* s, const int16_t* r, int cbp) {
  run8x8(q, s, r, cbp, true, [](const BlockEdge& f, int, int y) { return f.p(-1, y); });
}

void avcdec_intra8x8_dc(int q, uint8_t* s, const int16_t* r, int cbp) {
  const bool left = s[avcdec_intra8x8_avail_left(q)] != 0;
  const bool top = s[avcdec_intra8x8_avail_top(q)] != 0;
  const bool top_left = s[avcdec_intra8x8_avail_top_left(q)] != 0;
  // DC filters with the availability byte always consulted, as the non-diagonal modes do in
  // run8x8.
  const BlockEdge f = filter8x8(fetch8x8(q, s), top_left);
  int sum_left = 0;
  int sum_top = 0;
  for (int i = 0; i < 8; ++i) {
    sum_left += f.p(-1, i);
    sum_top += f.p(i, -1);
  }
  int dc = 128;
  if (left && top) {
    // Sixteen samples, so shift by 4 with rounding 8; a single side uses eight samples and shift
    // 3.
    dc = (sum_left + sum_top + 8) >> 4;
  } else if (left) {
    dc = (sum_left + 4) >> 3;
  } else if (top) {
    dc = (sum_top + 4) >> 3;
  }
  const bool coded = ((cbp >> q) & 1) != 0;
  // Same output placement and cbp bit as run8x8.
  write_block(s + 64 * q, r + 64 * q, coded, 8, [dc](int, int) { return dc; });
}

void avcdec_intra8x8_diagonal_down_left(int q, uint8_t* s, const int16_t* r, int cbp) {
  run8x8(q, s, r, cbp, true, [](const BlockEdge& f, int x, int y) {
    // The last sample weights p'[15, -1] three times, as in the 4x4 form one size up.
    if (x == 7 && y == 7) return (f.p(14, -1) + 3 * f.p(15, -1) + 2) >> 2;
    return filter3(f.p(x + y, -1), f.p(x + y + 1, -1), f.p(x + y + 2, -1));
  });
}

void avcdec_intra8x8_diagonal_down_right(int q, uint8_t* s, const int16_t* r, int cbp) {
  // false forces the corner into the filter; this mode and the next two read the filtered corner.
  run8x8(q, s, r, cbp, false, diagonal_down_right);
}

void avcdec_intra8x8_vertical_right(int q, uint8_t* s, const int16_t* r, int cbp) {
  run8x8(q, s, r, cbp, false, vertical_right);
}

void avcdec_intra8x8_horizontal_down(int q, uint8_t* s, const int16_t* r, int cbp) {
  run8x8(q, s, r, cbp, false, horizontal_down);
}

void avcdec_intra8x8_vertical_left(int q, uint8_t* s, const int16_t* r, int cbp) {
  run8x8(q, s, r, cbp, true, vertical_left);
}

void avcdec_intra8x8_horizontal_up(int q, uint8_t* s, const int16_t* r, int cbp) {
  // n = 8 gives last = 13. z = 13 mixes p'[-1, 6] and p'[-1, 7], and larger z repeats p'[-1, 7].
  run8x8(q, s, r, cbp, true, [](const BlockEdge& f, int x, int y) { return horizontal_up(f, x, y, 8); });
}

// ---------------------------------------------------------------- Intra 16x16

void avcdec_intra16x16_vertical(uint8_t* s, const int16_t* r) {
  // Each column copies its top sample, read from s for every sample.
  write_luma16x16(s, r, [s](int x, int) { return luma_top(s, x); });
}

void avcdec_intra16x16_horizontal(uint8_t* s, const int16_t* r) {
  write_luma16x16(s, r, [s](int, int y) { return luma_left(s, y); });
}

void avcdec_intra16x16_dc(uint8_t* s, const int16_t* r) {
  const bool top = s[AVC_POS_AVAIL_TOP] != 0;
  // Left counts only when both bytes, at AVC_POS_AVAIL_LEFT and two past it, are set. The chroma
  // DC mode reads the two separately.
  const bool left = s[AVC_POS_AVAIL_LEFT] != 0 && s[AVC_POS_AVAIL_LEFT + 2] != 0;
  int sum_left = 0;
  int sum_top = 0;
  for (int i = 0; i < 16; ++i) {
    sum_left += luma_left(s, i);
    sum_top += luma_top(s, i);
  }
  int dc = 128;
  if (left && top) {
    // Thirty-two samples: all edge samples at 90 give (2880 + 16) >> 5 = 90.
    dc = (sum_left + sum_top + 16) >> 5;
  } else if (left) {
    dc = (sum_left + 8) >> 4;
  } else if (top) {
    dc = (sum_top + 8) >> 4;
  }
  write_luma16x16(s, r, [dc](int, int) { return dc; });
}

void avcdec_intra16x16_plane(uint8_t* s, const int16_t* r) {
  // Index -1 of the edges is the corner.
  auto top = [s](int x) { return x < 0 ? s[AVC_POS_CORNER] : s[AVC_POS_TOP + x]; };
  // Index -1 returns the corner; the gradient sums reach it at i = 7, where 6 - i = -1.
  auto left = [s](int y) { return y < 0 ? s[AVC_POS_CORNER] : s[AVC_POS_LEFT + y]; };
  int h = 0;
  int v = 0;
  for (int i = 0; i < 8; ++i) {
    // Weighted differences across the centre: i = 0 pairs samples 8 and 6, and i = 7 pairs sample
    // 15 with the corner at weight 8.
    h += (i + 1) * (top(8 + i) - top(6 - i));
    v += (i + 1) * (left(8 + i) - left(6 - i));
  }
  // a is 16 times the sum of the last left sample and the last top sample.
  const int a = 16 * (left(15) + top(15));
  const int b = (5 * h + 32) >> 6;
  const int c = (5 * v + 32) >> 6;
  // A flat edge of 100 gives h = v = 0, a = 3200 and b = c = 0, so every sample is (3200 + 16) >>
  // 5 = 100. clip255 catches steep slopes.
  write_luma16x16(s, r, [=](int x, int y) { return clip255((a + b * (x - 7) + c * (y - 7) + 16) >> 5); });
}

// ---------------------------------------------------------------- Chroma

void avcdec_intra_chroma_dc(uint8_t* s, uint8_t* cb, uint8_t* cr, const int16_t* cb_residual,
                            const int16_t* cr_residual, int chroma_cbp) {
  // Only the DC form reads availability, and it reads it from the luma sample area s.
  const bool top = s[AVC_POS_AVAIL_TOP] != 0;
  const bool left_upper = s[AVC_POS_AVAIL_LEFT] != 0;
  // The upper and lower halves of the left edge have separate availability bytes, which select per
  // 4x4 block.
  const bool left_lower = s[AVC_POS_AVAIL_LEFT + 2] != 0;
  run_chroma(cb, cr, cb_residual, cr_residual, chroma_cbp, [=](const uint8_t* area, int x, int y) {
    // Sums four edge samples, from start within the top or left run of this component's area.
    auto sum4 = [area](int first, int start) {
      int sum = 0;
      for (int i = 0; i < 4; ++i) sum += area[first + start + i];
      return sum;
    };
    // x & 4 selects top samples 0..3 or 4..7 for the block holding x, and y & 4 does the same on
    // the left.
    const int top_sum = sum4(AVC_CHROMA_TOP, x & 4);
    const int left_sum = sum4(AVC_CHROMA_LEFT, y & 4);
    // Left availability follows the half of the block that the sample lies in.
    const bool left = y < 4 ? left_upper : left_lower;
    // The top-right block prefers its top neighbours, the bottom-left block its left ones.
    if ((x < 4) == (y < 4)) return chroma_dc_value(top_sum, top, left_sum, left);
    // Top-right block (x >= 4, y < 4): top samples 4..7 when the top is available, else left
    // samples 0..3. The DC is recomputed for each of the 64 samples.
    if (y < 4) return chroma_dc_single(top_sum, top, left_sum, left);
    // Bottom-left block: left samples 4..7 when the lower left is available, else top samples
    // 0..3.
    return chroma_dc_single(left_sum, left, top_sum, top);
  });
}

// Each row copies its left sample, in both components.
void avcdec_intra_chroma_horizontal(uint8_t*, uint8_t* cb, uint8_t* cr, const int16_t* cb_residual,
                                    const int16_t* cr_residual, int chroma_cbp) {
  run_chroma(cb, cr, cb_residual, cr_residual, chroma_cbp,
             [](const uint8_t* area, int, int y) { return chroma_left(area, y); });
}

void avcdec_intra_chroma_vertical(uint8_t*, uint8_t* cb, uint8_t* cr, const int16_t* cb_residual,
                                  const int16_t* cr_residual, int chroma_cbp) {
  run_chroma(cb, cr, cb_residual, cr_residual, chroma_cbp,
             [](const uint8_t* area, int x, int) { return chroma_top(area, x); });
}

void avcdec_intra_chroma_plane(uint8_t*, uint8_t* cb, uint8_t* cr, const int16_t* cb_residual,
                               const int16_t* cr_residual, int chroma_cbp) {
  uint8_t* const areas[2] = {cb, cr};
  const int16_t* const residuals[2] = {cb_residual, cr_residual};
  for (int k = 0; k < 2; ++k) {
    const uint8_t* area = areas[k];
    // Index -1 returns the chroma corner; the sums reach it at i = 3, where 2 - i = -1.
    auto top = [area](int x) { return x < 0 ? area[AVC_CHROMA_CORNER] : area[AVC_CHROMA_TOP + x]; };
    auto left = [area](int y) { return y < 0 ? area[AVC_CHROMA_CORNER] : area[AVC_CHROMA_LEFT + y]; };
    int h = 0;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      // Four weighted differences around the centre: i = 0 pairs samples 4 and 2.
      h += (i + 1) * (top(4 + i) - top(2 - i));
      v += (i + 1) * (left(4 + i) - left(2 - i));
    }
    const int a = 16 * (left(7) + top(7));
    // Scale 34 suits the 8-sample edge: h = 64 gives (2176 + 32) >> 6 = 34.
    const int b = (34 * h + 32) >> 6;
    const int c = (34 * v + 32) >> 6;
    // Centre 3. A flat edge of 50 gives a = 1600 and (1600 + 16) >> 5 = 50 for every sample.
    write_block(areas[k], residuals[k], chroma_cbp != 0, 8,
                [=](int x, int y) { return clip255((a + b * (x - 3) + c * (y - 3) + 16) >> 5); });
  }
}

// ---------------------------------------------------------------- Tables

const AvcIntra4x4Fn avcdec_intra4x4_table[9] = {
    avcdec_intra4x4_vertical,           avcdec_intra4x4_horizontal,          avcdec_intra4x4_dc,
    avcdec_intra4x4_diagonal_down_left, avcdec_intra4x4_diagonal_down_right, avcdec_intra4x4_vertical_right,
    avcdec_intra4x4_horizontal_down,    avcdec_intra4x4_vertical_left,       avcdec_intra4x4_horizontal_up,
};

// Same mode order as the 4x4 table. Entries 4..6 filter with the corner always included; the rest
// consult the top-left availability byte.
const AvcIntra8x8Fn avcdec_intra8x8_table[9] = {
    avcdec_intra8x8_vertical,           avcdec_intra8x8_horizontal,          avcdec_intra8x8_dc,
    avcdec_intra8x8_diagonal_down_left, avcdec_intra8x8_diagonal_down_right, avcdec_intra8x8_vertical_right,
    avcdec_intra8x8_horizontal_down,    avcdec_intra8x8_vertical_left,       avcdec_intra8x8_horizontal_up,
};

// The order is vertical, horizontal, DC, plane.
const AvcIntra16x16Fn avcdec_intra16x16_table[4] = {
    avcdec_intra16x16_vertical, avcdec_intra16x16_horizontal, avcdec_intra16x16_dc, avcdec_intra16x16_plane};

// The chroma order is DC, horizontal, vertical, plane, unlike the 16x16 order.
const AvcIntraChromaFn avcdec_intra_chroma_table[4] = {
    avcdec_intra_chroma_dc, avcdec_intra_chroma_horizontal, avcdec_intra_chroma_vertical,
    avcdec_intra_chroma_plane};

// Points the four intra slots of the dispatch table at the plain kernel tables.
void avcdec_dsp_fill_intra(AvcDspTable* table) {
  table->intra4x4 = avcdec_intra4x4_table;
  table->intra8x8 = avcdec_intra8x8_table;
  table->intra16x16 = avcdec_intra16x16_table;
  table->intra_chroma = avcdec_intra_chroma_table;
}

#if AVCDEC_HAVE_SSE2
// Fills the same four slots with the SSE2 tables, so whichever filler runs last decides the
// kernels.
void avcdec_dsp_fill_intra_sse2(AvcDspTable* table) {
  table->intra4x4 = avcdec_intra4x4_table_sse2;
  table->intra8x8 = avcdec_intra8x8_table_sse2;
  table->intra16x16 = avcdec_intra16x16_table_sse2;
  table->intra_chroma = avcdec_intra_chroma_table_sse2;
}
#endif

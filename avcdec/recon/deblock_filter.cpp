// The per-macroblock deblocking driver and the deblocking family's entry in
// the kernel table.
#include "avcdec/recon/deblock_filter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "avcdec/recon/deblock_bs.h"
#include "avcdec/recon/deblock_edge.h"
#include "avcdec/recon/deblock_move.h"

namespace {

enum Plane { kLuma = 0, kCb = 1, kCr = 2 };

struct Thresholds {
  uint8_t alpha[3];
  uint8_t beta[3];
  uint8_t tc0[3][4];  // per plane by strength 0..3 (0 for strength 0)
};

int clip_index(int v) { return std::clamp(v, 0, 51); }

// qPav of the two macroblocks per plane, then indexA / indexB.
Thresholds edge_thresholds(const AvcMbContext& p, const AvcMbContext& q, const AvcDeblockMb& mb) {
  const int qp_p[3] = {p.qp_y, p.qp_cb, p.qp_cr};
  const int qp_q[3] = {q.qp_y, q.qp_cb, q.qp_cr};
  Thresholds t{};
  for (int plane = 0; plane < 3; ++plane) {
    const int average = (qp_p[plane] + qp_q[plane] + 1) >> 1;
    const int index_a = clip_index(average + mb.filter_offset_a);
    t.alpha[plane] = kAvcDeblockAlpha[index_a];
    t.tc0[plane][0] = 0;
    for (int strength = 1; strength <= 3; ++strength) t.tc0[plane][strength] = kAvcDeblockTc0[index_a][strength - 1];
    t.beta[plane] = kAvcDeblockBeta[clip_index(average + mb.filter_offset_b)];
  }
  return t;
}

// tC0 of a normal-filter segment; a stray strength above 3 (never set for
// inner edges) takes the strength-3 column instead of reading past the row.
uint8_t tc0_of(const Thresholds& t, int plane, uint8_t strength) {
  return t.tc0[plane][strength > 3 ? 3 : strength];
}

// Alpha word of a call: byte j is the alpha of the segment that covers
// lines 2j and 2j + 1, or 0 where that segment's strength is 0, which
// switches those lines off.
uint32_t masked_alpha_word(uint32_t alpha, const uint8_t* segments, int lines_per_segment) {
  if (lines_per_segment == 4) {
    return (segments[0] != 0 ? alpha * 0x0101u : 0u) | (segments[1] != 0 ? alpha * 0x01010000u : 0u);
  }
  uint32_t word = 0;
  for (int j = 0; j < 4; ++j)
    if (segments[j] != 0) word |= alpha << (8 * j);
  return word;
}

// One luma call: 8 lines, two segments of four lines.
void luma_normal(const AvcDspTable* dsp, uint8_t* p, uint8_t* q, const Thresholds& t, const uint8_t* segments) {
  if ((segments[0] | segments[1]) == 0) return;
  const uint8_t tc0_first = tc0_of(t, kLuma, segments[0]);
  const uint8_t tc0_second = tc0_of(t, kLuma, segments[1]);
  const uint8_t tc0[4] = {tc0_first, tc0_first, tc0_second, tc0_second};
  dsp->luma_normal(p, q, masked_alpha_word(t.alpha[kLuma], segments, 4), t.beta[kLuma], tc0);
}

// One chroma call: 8 lines of Cb and of Cr, four segments of two lines.
void chroma_normal(const AvcDspTable* dsp, uint8_t* cb_p, uint8_t* cb_q, uint8_t* cr_p, uint8_t* cr_q,
                   const Thresholds& t, const uint8_t* segments) {
  if ((segments[0] | segments[1] | segments[2] | segments[3]) == 0) return;
  uint8_t tc0[8];
  for (int s = 0; s < 4; ++s) {
    tc0[s] = tc0_of(t, kCb, segments[s]);
    tc0[4 + s] = tc0_of(t, kCr, segments[s]);
  }
  dsp->chroma_normal(cb_p, cb_q, cr_p, cr_q, masked_alpha_word(t.alpha[kCb], segments, 2), t.beta[kCb],
                     masked_alpha_word(t.alpha[kCr], segments, 2), t.beta[kCr], tc0, 8);
}

bool any_nonzero(const uint8_t* segments) { return (segments[0] | segments[1] | segments[2] | segments[3]) != 0; }

// A macroblock edge: p blocks in the scratch (luma p3..p0 rows; chroma p1, p0
// rows), q blocks in the work area; the first luma pair holds segments 0 and
// 1, the second segments 2 and 3. Strength 4 is only ever set for a whole
// edge, so segment 0 decides between the strong and the normal filters.
void macroblock_edge(const AvcDspTable* dsp, const uint8_t* segments, const Thresholds& t, uint8_t* first_p,
                     uint8_t* first_q, uint8_t* second_p, uint8_t* second_q, uint8_t* cb_p, uint8_t* cb_q,
                     uint8_t* cr_p, uint8_t* cr_q) {
  if (segments[0] == 4) {
    dsp->luma_strong(first_p, first_q, t.alpha[kLuma], t.beta[kLuma]);
    dsp->luma_strong(second_p, second_q, t.alpha[kLuma], t.beta[kLuma]);
    dsp->chroma_strong(cb_p, cb_q, cr_p, cr_q, t.alpha[kCb], t.beta[kCb], t.alpha[kCr], t.beta[kCr]);
    return;
  }
  luma_normal(dsp, first_p, first_q, t, segments);
  luma_normal(dsp, second_p, second_q, t, segments + 2);
  chroma_normal(dsp, cb_p, cb_q, cr_p, cr_q, t, segments);
}

struct WorkBlocks {
  uint8_t* luma[4];
  uint8_t* cb;
  uint8_t* cr;
};

// Blocks of the vertical-edge pass, as bits of a transpose mask.
enum : unsigned {
  kBlockTopLeft = 1,
  kBlockTopRight = 2,
  kBlockBottomLeft = 4,
  kBlockBottomRight = 8,
  kBlockChroma = 16,
};

uint32_t load_word(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// The blocks that the vertical edges with nonzero strengths touch; the
// others are neither filtered nor transposed. Segments 0, 1 of an edge run
// through the upper blocks, segments 2, 3 through the lower ones.
unsigned vertical_blocks(const uint8_t* bs) {
  const uint8_t* inner = bs + kAvcBsInner;
  const bool left = load_word(bs + kAvcBsLeft) != 0;
  const bool middle = load_word(inner + 4) != 0;
  unsigned mask = 0;
  if (left) mask |= kBlockTopLeft | kBlockBottomLeft | kBlockChroma;
  if (middle) mask |= kBlockChroma;
  if ((inner[0] | inner[1] | inner[4] | inner[5]) != 0) mask |= kBlockTopLeft;
  if ((inner[2] | inner[3] | inner[6] | inner[7]) != 0) mask |= kBlockBottomLeft;
  if ((inner[4] | inner[5] | inner[8] | inner[9]) != 0) mask |= kBlockTopRight;
  if ((inner[6] | inner[7] | inner[10] | inner[11]) != 0) mask |= kBlockBottomRight;
  return mask;
}

void transpose_blocks(const AvcDspTable* dsp, const WorkBlocks& w, unsigned mask) {
  for (int b = 0; b < 4; ++b)
    if (mask & (1u << b)) dsp->transpose8x8(w.luma[b]);
  if (mask & kBlockChroma) {
    dsp->transpose8x8(w.cb);
    dsp->transpose8x8(w.cr);
  }
}

bool any_inner(const uint8_t* inner12) {
  return (load_word(inner12) | load_word(inner12 + 4) | load_word(inner12 + 8)) != 0;
}

// Inner edges at 4, 8 and 12 in one direction; the blocks are arranged so
// that the edge runs between rows. first/second are the two blocks crossed
// by edges 1 and 2 in the first half, third/fourth in the second half.
void inner_edges(const AvcDspTable* dsp, const uint8_t* segments, const Thresholds& t, uint8_t* first,
                 uint8_t* second, uint8_t* third, uint8_t* fourth, const WorkBlocks& w) {
  luma_normal(dsp, first, first + 32, t, segments);
  luma_normal(dsp, third, third + 32, t, segments + 2);
  luma_normal(dsp, first + 32, second, t, segments + 4);
  luma_normal(dsp, third + 32, fourth, t, segments + 6);
  chroma_normal(dsp, w.cb + 16, w.cb + 32, w.cr + 16, w.cr + 32, t, segments + 4);
  luma_normal(dsp, second, second + 32, t, segments + 8);
  luma_normal(dsp, fourth, fourth + 32, t, segments + 10);
}

std::ptrdiff_t rows(int count, int pitch) { return static_cast<std::ptrdiff_t>(count) * pitch; }

}  // namespace

void avcdec_deblock_macroblock(const AvcDspTable* dsp, const AvcDeblockMb* mb) {
  const uint8_t* bs = mb->strengths;
  // A field lives on every other row of the frame store, in every plane.
  const int luma_pitch = mb->luma_stride << (mb->field_pic ? 1 : 0);
  const int chroma_pitch = luma_pitch / 2;
  const WorkBlocks w{{mb->work_luma, mb->work_luma + 64, mb->work_luma + 128, mb->work_luma + 192},
                     mb->work_cb, mb->work_cr};
  // Nothing to filter (a skipped macroblock in a still area, say): a copy.
  const bool vertical_inner = any_inner(bs + kAvcBsInner);
  const bool horizontal_inner = any_inner(bs + kAvcBsInner + 12);
  if ((load_word(bs + kAvcBsLeft) | load_word(bs + kAvcBsTop)) == 0 && !vertical_inner && !horizontal_inner) {
    dsp->store_mb_luma(mb->picture_luma, mb->work_luma, luma_pitch);
    dsp->store_mb_chroma(mb->picture_cb, mb->picture_cr, mb->work_cb, mb->work_cr, chroma_pitch);
    return;
  }

  // Inner thresholds depend only on the macroblock's own QPs; worked out once
  // and only when an inner edge is filtered.
  Thresholds inner{};
  if (vertical_inner || horizontal_inner) inner = edge_thresholds(*mb->current, *mb->current, *mb);

  // Vertical edges, on transposed blocks.
  const unsigned transposed = vertical_blocks(bs);
  transpose_blocks(dsp, w, transposed);
  if (any_nonzero(bs + kAvcBsLeft)) {
    const Thresholds t = edge_thresholds(*mb->left, *mb->current, *mb);
    alignas(16) uint8_t luma_scratch[64];
    alignas(16) uint8_t chroma_scratch[64];
    uint8_t* luma_left = mb->picture_luma - 4;
    dsp->load_left(luma_left, luma_left + rows(8, luma_pitch), luma_scratch, luma_pitch);
    dsp->load_left(mb->picture_cb - 4, mb->picture_cr - 4, chroma_scratch, chroma_pitch);
    macroblock_edge(dsp, bs + kAvcBsLeft, t, luma_scratch, w.luma[0], luma_scratch + 32, w.luma[2],
                    chroma_scratch + 16, w.cb, chroma_scratch + 48, w.cr);
    dsp->store_left(luma_left, luma_left + rows(8, luma_pitch), luma_scratch, luma_pitch);
    dsp->store_left(mb->picture_cb - 4, mb->picture_cr - 4, chroma_scratch, chroma_pitch);
  }
  if (vertical_inner) inner_edges(dsp, bs + kAvcBsInner, inner, w.luma[0], w.luma[1], w.luma[2], w.luma[3], w);
  transpose_blocks(dsp, w, transposed);

  // Horizontal edges.
  if (any_nonzero(bs + kAvcBsTop)) {
    const Thresholds t = edge_thresholds(*mb->top, *mb->current, *mb);
    alignas(16) uint8_t luma_left[32];
    alignas(16) uint8_t luma_right[32];
    alignas(16) uint8_t cb_rows[16];
    alignas(16) uint8_t cr_rows[16];
    dsp->load_top_luma(luma_left, luma_right, mb->picture_luma - rows(4, luma_pitch), luma_pitch);
    dsp->load_top_chroma(cb_rows, mb->picture_cb - rows(2, chroma_pitch), chroma_pitch);
    dsp->load_top_chroma(cr_rows, mb->picture_cr - rows(2, chroma_pitch), chroma_pitch);
    macroblock_edge(dsp, bs + kAvcBsTop, t, luma_left, w.luma[0], luma_right, w.luma[1], cb_rows, w.cb, cr_rows,
                    w.cr);
    dsp->store_top_luma(luma_left + 8, luma_right + 8, mb->picture_luma - rows(3, luma_pitch), luma_pitch);
    dsp->store_top_chroma(cb_rows + 8, mb->picture_cb - chroma_pitch);
    dsp->store_top_chroma(cr_rows + 8, mb->picture_cr - chroma_pitch);
  }
  if (horizontal_inner) inner_edges(dsp, bs + kAvcBsInner + 12, inner, w.luma[0], w.luma[2], w.luma[1], w.luma[3], w);

  dsp->store_mb_luma(mb->picture_luma, mb->work_luma, luma_pitch);
  dsp->store_mb_chroma(mb->picture_cb, mb->picture_cr, mb->work_cb, mb->work_cr, chroma_pitch);
}

void avcdec_dsp_fill_deblock(AvcDspTable* table) {
  // Slots 8 and 12 to 17 are never called by the decoder and stay empty.
  table->bs_left = avcdec_bs_left_edge;
  table->bs_top = avcdec_bs_top_edge;
  table->bs_inner_clear = avcdec_bs_inner_clear;
  table->bs_inner_coded = avcdec_bs_inner_coded;
  table->transpose8x8 = avcdec_deblock_transpose8x8;
  table->luma_normal = avcdec_deblock_luma_normal;
  table->luma_strong = avcdec_deblock_luma_strong;
  table->chroma_normal = avcdec_deblock_chroma_normal;
  table->chroma_strong = avcdec_deblock_chroma_strong;
  table->load_left = avcdec_deblock_load_left;
  table->store_left = avcdec_deblock_store_left;
  table->load_top_chroma = avcdec_deblock_load_top_chroma;
  table->store_top_chroma = avcdec_deblock_store_top_chroma;
  table->load_top_luma = avcdec_deblock_load_top_luma;
  table->store_top_luma = avcdec_deblock_store_top_luma;
  table->store_mb_luma = avcdec_store_mb_luma;
  table->store_mb_chroma = avcdec_store_mb_chroma;
}

#if AVCDEC_HAVE_SSE2
void avcdec_dsp_fill_deblock_sse2(AvcDspTable* table) {
  table->bs_left = avcdec_bs_left_edge_sse2;
  table->bs_top = avcdec_bs_top_edge_sse2;
  table->bs_inner_clear = avcdec_bs_inner_clear_sse2;
  table->bs_inner_coded = avcdec_bs_inner_coded_sse2;
  table->transpose8x8 = avcdec_deblock_transpose8x8_sse2;
  table->luma_normal = avcdec_deblock_luma_normal_sse2;
  table->luma_strong = avcdec_deblock_luma_strong_sse2;
  table->chroma_normal = avcdec_deblock_chroma_normal_sse2;
  table->chroma_strong = avcdec_deblock_chroma_strong_sse2;
  table->load_left = avcdec_deblock_load_left_sse2;
  table->store_left = avcdec_deblock_store_left_sse2;
  table->load_top_chroma = avcdec_deblock_load_top_chroma_sse2;
  table->store_top_chroma = avcdec_deblock_store_top_chroma_sse2;
  table->load_top_luma = avcdec_deblock_load_top_luma_sse2;
  table->store_top_luma = avcdec_deblock_store_top_luma_sse2;
  table->store_mb_luma = avcdec_store_mb_luma_sse2;
  table->store_mb_chroma = avcdec_store_mb_chroma_sse2;
}
#endif

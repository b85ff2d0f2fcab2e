// The per-macroblock deblocking driver and the deblocking family's entry in
// the kernel table.
#include "avcdec/recon/deblock_filter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "avcdec/recon/deblock_bs.h"
#include "avcdec/recon/deblock_edge.h"
#include "avcdec/recon/deblock_move.h"

namespace {

enum Plane { kLuma = 0, kCb = 1, kCr = 2 };

// Thresholds of one plane for one edge. The per-strength entries are indexed
// by the segment strength clamped to 0..4: alpha is 0 for strength 0, which
// switches a segment off in the normal kernels, and tC0 of strength 4 repeats
// the strength-3 column (a stray strength above 3 on a normal-filter segment
// filters as 3).
struct PlaneThresholds {
  uint8_t alpha[5];
  uint8_t tc0[5];
  uint8_t beta;
  uint8_t strong_alpha;
};

struct Thresholds {
  PlaneThresholds plane[3];
};

int clip_index(int v) { return std::clamp(v, 0, 51); }

// Everything of PlaneThresholds but beta, by indexA.
PlaneThresholds index_a_entries(int index_a) {
  const uint8_t alpha = kAvcDeblockAlpha[index_a];
  const uint8_t* tc0 = kAvcDeblockTc0[index_a];
  return {{0, alpha, alpha, alpha, alpha}, {0, tc0[0], tc0[1], tc0[2], tc0[2]}, 0, alpha};
}

std::array<PlaneThresholds, 52> make_index_a_table() {
  std::array<PlaneThresholds, 52> table{};
  for (int index_a = 0; index_a < 52; ++index_a) table[index_a] = index_a_entries(index_a);
  return table;
}

// The threshold tables are constant data, so this is filled before any
// decoder can run.
const std::array<PlaneThresholds, 52> kByIndexA = make_index_a_table();

inline __attribute__((always_inline)) PlaneThresholds plane_thresholds(int qp_p, int qp_q, const AvcDeblockMb& mb) {
  const int average = (qp_p + qp_q + 1) >> 1;
  PlaneThresholds t = kByIndexA[clip_index(average + mb.filter_offset_a)];
  t.beta = kAvcDeblockBeta[clip_index(average + mb.filter_offset_b)];
  return t;
}

// qPav of the two macroblocks per plane, then indexA / indexB.
Thresholds edge_thresholds(const AvcMbContext& p, const AvcMbContext& q, const AvcDeblockMb& mb) {
  Thresholds t;
  t.plane[kLuma] = plane_thresholds(p.qp_y, q.qp_y, mb);
  t.plane[kCb] = plane_thresholds(p.qp_cb, q.qp_cb, mb);
  // Equal chroma QP offsets (the usual case) give Cr the thresholds of Cb.
  t.plane[kCr] = p.qp_cr == p.qp_cb && q.qp_cr == q.qp_cb ? t.plane[kCb] : plane_thresholds(p.qp_cr, q.qp_cr, mb);
  return t;
}

// Planes of an edge on which the filter can change a sample, as bits.
enum : unsigned { kLumaOn = 1, kChromaOn = 2 };

// Every line test of every kernel asks |p0 - q0| < alpha and |p1 - p0| <
// beta, so a plane whose alpha or beta is 0 (indexA or indexB below 16, as
// at low QP) keeps its samples whatever the strengths: its edge needs no
// gather, transpose or kernel call. The tables rise from a run of zeros, so
// this is a least qPav per slice offsets.
int first_nonzero(const uint8_t (&table)[52]) {
  int index = 0;
  while (index < 51 && table[index] == 0) ++index;
  return index;
}

const int kFirstAlphaIndex = first_nonzero(kAvcDeblockAlpha);
const int kFirstBetaIndex = first_nonzero(kAvcDeblockBeta);

// Twice the least qPav at which alpha and beta are both nonzero: a plane can
// change when the sum of its two QPs, + 1, reaches it.
int least_filtering_qp_sum(int filter_offset_a, int filter_offset_b) {
  return 2 * std::max(kFirstAlphaIndex - filter_offset_a, kFirstBetaIndex - filter_offset_b);
}

// Cb and Cr share the chroma calls, so chroma is on when either can change.
unsigned planes_that_change(const AvcMbContext& p, const AvcMbContext& q, int least_sum) {
  // (qp_p + qp_q + 1) >> 1 >= least  <=>  qp_p + qp_q + 1 >= 2 * least.
  unsigned planes = p.qp_y + q.qp_y + 1 >= least_sum ? kLumaOn : 0u;
  if (p.qp_cb + q.qp_cb + 1 >= least_sum || p.qp_cr + q.qp_cr + 1 >= least_sum) planes |= kChromaOn;
  return planes;
}

bool same_qps(const AvcMbContext& a, const AvcMbContext& b) {
  return a.qp_y == b.qp_y && a.qp_cb == b.qp_cb && a.qp_cr == b.qp_cr;
}

// Thresholds of the macroblock's edges, worked out when first needed. Those
// of the inner edges depend only on the macroblock's own QPs; an edge toward
// a neighbour with the same QPs (the common case) shares them.
class EdgeThresholds {
 public:
  explicit EdgeThresholds(const AvcDeblockMb& mb) : mb_(mb) {}
  const Thresholds& inner() {
    if (!have_inner_) {
      inner_ = edge_thresholds(*mb_.current, *mb_.current, mb_);
      have_inner_ = true;
    }
    return inner_;
  }
  const Thresholds& toward(const AvcMbContext& neighbour) {
    if (same_qps(neighbour, *mb_.current)) return inner();
    edge_ = edge_thresholds(neighbour, *mb_.current, mb_);
    return edge_;
  }

 private:
  const AvcDeblockMb& mb_;
  bool have_inner_ = false;
  Thresholds inner_;
  Thresholds edge_;
};

uint32_t load_word(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

unsigned clamped(uint8_t strength) { return strength > 4 ? 4u : strength; }

// Four bytes from four table entries, low byte first.
uint32_t bytes4(uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) {
  return b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
}

// The per-segment alpha word and tC0 group of one plane for an edge's four
// segments (byte j for segment j). The kernels take the tC0 groups as bytes in
// memory, so byte j of the word must lie at address j: little-endian order.
static_assert(std::endian::native == std::endian::little, "tC0 groups are passed as little-endian words");
struct SegmentWords {
  uint32_t alpha;
  uint32_t tc0;
};

inline __attribute__((always_inline)) SegmentWords segment_words(const PlaneThresholds& t, const uint8_t* segments,
                                                                 uint32_t strengths) {
  if (strengths == segments[0] * 0x01010101u) {
    // One strength along the whole edge (the usual case): bytes repeated.
    const unsigned s = clamped(segments[0]);
    return {t.alpha[s] * 0x01010101u, t.tc0[s] * 0x01010101u};
  }
  const unsigned s[4] = {clamped(segments[0]), clamped(segments[1]), clamped(segments[2]), clamped(segments[3])};
  return {bytes4(t.alpha[s[0]], t.alpha[s[1]], t.alpha[s[2]], t.alpha[s[3]]),
          bytes4(t.tc0[s[0]], t.tc0[s[1]], t.tc0[s[2]], t.tc0[s[3]])};
}

// Where a luma edge's 16 lines lie: lines 0..7 across first_p / first_q,
// lines 8..15 across second_p / second_q.
struct LumaEdge {
  uint8_t* first_p;
  uint8_t* first_q;
  uint8_t* second_p;
  uint8_t* second_q;
};

// One luma call: the 16 lines of an edge, four segments of four lines.
inline __attribute__((always_inline)) void luma_normal(const AvcDspTable* dsp, const LumaEdge& e,
                                                       const PlaneThresholds& t, const uint8_t* segments) {
  const uint32_t strengths = load_word(segments);
  if (strengths == 0) return;
  const SegmentWords words = segment_words(t, segments, strengths);
  dsp->luma_normal(e.first_p, e.first_q, e.second_p, e.second_q, words.alpha, t.beta,
                   reinterpret_cast<const uint8_t*>(&words.tc0));
}

// One chroma call: 8 lines of Cb and of Cr, four segments of two lines.
inline __attribute__((always_inline)) void chroma_normal(const AvcDspTable* dsp, uint8_t* cb_p, uint8_t* cb_q, uint8_t* cr_p, uint8_t* cr_q,
                   const Thresholds& t, const uint8_t* segments) {
  const uint32_t strengths = load_word(segments);
  if (strengths == 0) return;
  const PlaneThresholds& cb = t.plane[kCb];
  const PlaneThresholds& cr = t.plane[kCr];
  const SegmentWords cb_words = segment_words(cb, segments, strengths);
  const SegmentWords cr_words = segment_words(cr, segments, strengths);
  const uint32_t tc0[2] = {cb_words.tc0, cr_words.tc0};
  dsp->chroma_normal(cb_p, cb_q, cr_p, cr_q, cb_words.alpha, cb.beta, cr_words.alpha, cr.beta,
                     reinterpret_cast<const uint8_t*>(tc0), 8);
}

bool any_nonzero(const uint8_t* segments) { return (segments[0] | segments[1] | segments[2] | segments[3]) != 0; }

// A macroblock edge: p blocks in the scratch (luma p3..p0 rows; chroma p1, p0
// rows), q blocks in the work area. Strength 4 is only ever set for a whole
// edge, so segment 0 decides between the strong and the normal filters.
// Only the planes in `planes` are filtered.
void macroblock_edge(const AvcDspTable* dsp, const uint8_t* segments, const Thresholds& t, unsigned planes,
                     const LumaEdge& luma, uint8_t* cb_p, uint8_t* cb_q, uint8_t* cr_p, uint8_t* cr_q) {
  if (segments[0] == 4) {
    const PlaneThresholds& y = t.plane[kLuma];
    const PlaneThresholds& cb = t.plane[kCb];
    const PlaneThresholds& cr = t.plane[kCr];
    if (planes & kLumaOn)
      dsp->luma_strong(luma.first_p, luma.first_q, luma.second_p, luma.second_q, y.strong_alpha, y.beta);
    if (planes & kChromaOn)
      dsp->chroma_strong(cb_p, cb_q, cr_p, cr_q, cb.strong_alpha, cb.beta, cr.strong_alpha, cr.beta);
    return;
  }
  if (planes & kLumaOn) luma_normal(dsp, luma, t.plane[kLuma], segments);
  if (planes & kChromaOn) chroma_normal(dsp, cb_p, cb_q, cr_p, cr_q, t, segments);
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

// The blocks that the vertical edges to be filtered touch (nonzero strengths,
// a plane that can change: left_planes and inner_planes); the others are
// neither filtered nor transposed. Segments 0, 1 of an edge run through the
// upper blocks, segments 2, 3 through the lower ones. A luma call spans all
// four segments, so it may still be handed a block left out here; the
// segments through it have strength 0, hence alpha 0, and its lines keep
// their samples.
unsigned vertical_blocks(const uint8_t* bs, unsigned left_planes, unsigned inner_planes) {
  const uint8_t* inner = bs + kAvcBsInner;
  unsigned mask = 0;
  if (left_planes & kLumaOn) mask |= kBlockTopLeft | kBlockBottomLeft;
  if (left_planes & kChromaOn) mask |= kBlockChroma;
  if ((inner_planes & kChromaOn) && load_word(inner + 4) != 0) mask |= kBlockChroma;
  if (!(inner_planes & kLumaOn)) return mask;
  if ((inner[0] | inner[1] | inner[4] | inner[5]) != 0) mask |= kBlockTopLeft;
  if ((inner[2] | inner[3] | inner[6] | inner[7]) != 0) mask |= kBlockBottomLeft;
  if ((inner[4] | inner[5] | inner[8] | inner[9]) != 0) mask |= kBlockTopRight;
  if ((inner[6] | inner[7] | inner[10] | inner[11]) != 0) mask |= kBlockBottomRight;
  return mask;
}

inline __attribute__((always_inline)) void transpose_blocks(const AvcDspTable* dsp, const WorkBlocks& w, unsigned mask) {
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
// by edges 1 and 2 in the first half of the lines, third/fourth in the
// second half. Only the planes in `planes` are filtered.
void inner_edges(const AvcDspTable* dsp, const uint8_t* segments, const Thresholds& t, unsigned planes,
                 uint8_t* first, uint8_t* second, uint8_t* third, uint8_t* fourth, const WorkBlocks& w) {
  if (planes & kChromaOn) chroma_normal(dsp, w.cb + 16, w.cb + 32, w.cr + 16, w.cr + 32, t, segments + 4);
  if (!(planes & kLumaOn)) return;
  const PlaneThresholds& luma = t.plane[kLuma];
  luma_normal(dsp, {first, first + 32, third, third + 32}, luma, segments);
  luma_normal(dsp, {first + 32, second, third + 32, fourth}, luma, segments + 4);
  luma_normal(dsp, {second, second + 32, fourth, fourth + 32}, luma, segments + 8);
}

std::ptrdiff_t rows(int count, int pitch) { return static_cast<std::ptrdiff_t>(count) * pitch; }


// Whether any byte of the strength array is nonzero. The bytes of no edge
// are 0 as the drivers leave them; a nonzero one would only cost the copy
// shortcut, as the filtering path skips every edge whose strengths are 0.
bool any_strength(const uint8_t* bs) {
  uint64_t words[5];
  std::memcpy(words, bs, sizeof(words));
  return (words[0] | words[1] | words[2] | words[3] | words[4]) != 0;
}

}  // namespace

void avcdec_deblock_macroblock(const AvcDspTable* dsp, const AvcDeblockMb* mb) {
  const uint8_t* bs = mb->strengths;
  // A field lives on every other row of the frame store, in every plane.
  const int luma_pitch = mb->luma_stride << (mb->field_pic ? 1 : 0);
  const int chroma_pitch = luma_pitch / 2;
  // Nothing to filter (a skipped macroblock in a still area, say): a copy,
  // decided before any of the filtering set-up.
  if (!any_strength(bs)) {
    dsp->store_mb_luma(mb->picture_luma, mb->work_luma, luma_pitch);
    dsp->store_mb_chroma(mb->picture_cb, mb->picture_cr, mb->work_cb, mb->work_cr, chroma_pitch);
    return;
  }
  const bool vertical_inner = any_inner(bs + kAvcBsInner);
  const bool horizontal_inner = any_inner(bs + kAvcBsInner + 12);
  // The planes each group of edges can change; the left and top records are
  // read only when their edge has a nonzero strength.
  const int least_sum = least_filtering_qp_sum(mb->filter_offset_a, mb->filter_offset_b);
  const unsigned left_planes = any_nonzero(bs + kAvcBsLeft) ? planes_that_change(*mb->left, *mb->current, least_sum) : 0u;
  const unsigned top_planes = any_nonzero(bs + kAvcBsTop) ? planes_that_change(*mb->top, *mb->current, least_sum) : 0u;
  const unsigned inner_planes =
      vertical_inner || horizontal_inner ? planes_that_change(*mb->current, *mb->current, least_sum) : 0u;
  // No edge can change a sample (every edge at low QP, say): a copy as well.
  if ((left_planes | top_planes | inner_planes) == 0) {
    dsp->store_mb_luma(mb->picture_luma, mb->work_luma, luma_pitch);
    dsp->store_mb_chroma(mb->picture_cb, mb->picture_cr, mb->work_cb, mb->work_cr, chroma_pitch);
    return;
  }
  const WorkBlocks w{{mb->work_luma, mb->work_luma + 64, mb->work_luma + 128, mb->work_luma + 192},
                     mb->work_cb, mb->work_cr};

  EdgeThresholds thresholds(*mb);

  // Vertical edges, on transposed blocks.
  const unsigned vertical_inner_planes = vertical_inner ? inner_planes : 0u;
  const unsigned transposed = vertical_blocks(bs, left_planes, vertical_inner_planes);
  transpose_blocks(dsp, w, transposed);
  if (left_planes != 0) {
    const Thresholds& t = thresholds.toward(*mb->left);
    alignas(16) uint8_t luma_scratch[64];
    alignas(16) uint8_t chroma_scratch[64];
    uint8_t* luma_left = mb->picture_luma - 4;
    if (left_planes & kLumaOn) dsp->load_left(luma_left, luma_left + rows(8, luma_pitch), luma_scratch, luma_pitch);
    if (left_planes & kChromaOn) dsp->load_left(mb->picture_cb - 4, mb->picture_cr - 4, chroma_scratch, chroma_pitch);
    macroblock_edge(dsp, bs + kAvcBsLeft, t, left_planes, {luma_scratch, w.luma[0], luma_scratch + 32, w.luma[2]},
                    chroma_scratch + 16, w.cb, chroma_scratch + 48, w.cr);
    if (left_planes & kLumaOn) dsp->store_left(luma_left, luma_left + rows(8, luma_pitch), luma_scratch, luma_pitch);
    if (left_planes & kChromaOn) dsp->store_left(mb->picture_cb - 4, mb->picture_cr - 4, chroma_scratch, chroma_pitch);
  }
  if (vertical_inner_planes != 0)
    inner_edges(dsp, bs + kAvcBsInner, thresholds.inner(), vertical_inner_planes, w.luma[0], w.luma[1], w.luma[2],
                w.luma[3], w);
  transpose_blocks(dsp, w, transposed);

  // Horizontal edges.
  if (top_planes != 0) {
    const Thresholds& t = thresholds.toward(*mb->top);
    alignas(16) uint8_t luma_left[32];
    alignas(16) uint8_t luma_right[32];
    alignas(16) uint8_t cb_rows[16];
    alignas(16) uint8_t cr_rows[16];
    if (top_planes & kLumaOn)
      dsp->load_top_luma(luma_left, luma_right, mb->picture_luma - rows(4, luma_pitch), luma_pitch);
    if (top_planes & kChromaOn) {
      dsp->load_top_chroma(cb_rows, mb->picture_cb - rows(2, chroma_pitch), chroma_pitch);
      dsp->load_top_chroma(cr_rows, mb->picture_cr - rows(2, chroma_pitch), chroma_pitch);
    }
    macroblock_edge(dsp, bs + kAvcBsTop, t, top_planes, {luma_left, w.luma[0], luma_right, w.luma[1]}, cb_rows, w.cb,
                    cr_rows, w.cr);
    if (top_planes & kLumaOn)
      dsp->store_top_luma(luma_left + 8, luma_right + 8, mb->picture_luma - rows(3, luma_pitch), luma_pitch);
    if (top_planes & kChromaOn) {
      dsp->store_top_chroma(cb_rows + 8, mb->picture_cb - chroma_pitch);
      dsp->store_top_chroma(cr_rows + 8, mb->picture_cr - chroma_pitch);
    }
  }
  if (horizontal_inner && inner_planes != 0)
    inner_edges(dsp, bs + kAvcBsInner + 12, thresholds.inner(), inner_planes, w.luma[0], w.luma[2], w.luma[1],
                w.luma[3], w);

  dsp->store_mb_luma(mb->picture_luma, mb->work_luma, luma_pitch);
  dsp->store_mb_chroma(mb->picture_cb, mb->picture_cr, mb->work_cb, mb->work_cr, chroma_pitch);
}

bool avcdec_deblock_may_change(const AvcMbContext* current, const AvcMbContext* left, const AvcMbContext* top,
                               int filter_offset_a, int filter_offset_b) {
  // The largest QP sum of any plane over the inner, left and top edges
  // decides: a plane changes when its sum + 1 reaches the least sum.
  auto largest_sum = [&](uint8_t AvcMbContext::*qp) {
    return current->*qp + std::max({current->*qp, left->*qp, top->*qp});
  };
  const int largest = std::max({largest_sum(&AvcMbContext::qp_y), largest_sum(&AvcMbContext::qp_cb),
                                largest_sum(&AvcMbContext::qp_cr)});
  return largest + 1 >= least_filtering_qp_sum(filter_offset_a, filter_offset_b);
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

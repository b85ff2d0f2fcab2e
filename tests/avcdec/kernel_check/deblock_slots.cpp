// Slots 2-13 and 18-25: boundary strengths, the edge filters and the byte
// movers of deblocking, plus the per-macroblock driver run once with each
// table (every deblocking kernel in the order the decoder calls them).
#include <algorithm>
#include <cstring>

#include "tests/avcdec/kernel_check/check_work.h"
#include "avcdec/recon/deblock_bs.h"
#include "avcdec/recon/deblock_edge.h"
#include "avcdec/recon/deblock_filter.h"

namespace kernel_check {
namespace {

// ---- boundary strengths -------------------------------------------------------

// Vectors within `spread` of a common base: differences straddle the limits
// of 4 (horizontal) and 4 or 2 (vertical, frame or field).
void random_motion(Random& rng, AvcMbMotion& m, bool field, int base_x, int base_y, int spread) {
  // Every record is typed P8x8, so each of the four partitions carries its own references.
  m.mb_type = kAvcMbTypeP8x8;
  m.field = field;
  for (int part = 0; part < 4; ++part) {
    // lists is a bitmask: range 0..2 plus one gives 1, 2 or 3.
    const int lists = 1 + rng.range(0, 2);  // 1: list 0, 2: list 1, 3: both
    const bool used[2] = {(lists & 1) != 0, (lists & 2) != 0};
    int8_t* idx[2] = {&m.ref_idx_l0[part], &m.ref_idx_l1[part]};
    uint8_t* parity[2] = {&m.ref_parity_l0[part], &m.ref_parity_l1[part]};
    int32_t* poc[2] = {&m.ref_poc_l0[part], &m.ref_poc_l1[part]};
    // Used lists get a reference index of 0..2 and a POC of 0 or 2. Unused ones get -1,
    // kAvcParityUnused and POC 0.
    for (int list = 0; list < 2; ++list) {
      *idx[list] = static_cast<int8_t>(used[list] ? rng.range(0, 2) : -1);
      // The parity code is drawn for unused lists as well, so the number of draws per partition
      // stays fixed. About one used list in four gets parity 1 or 2; the rest get 0.
      const int parity_code = rng.range(0, 3) == 0 ? rng.range(1, 2) : 0;
      *parity[list] = used[list] ? static_cast<uint8_t>(parity_code) : uint8_t{kAvcParityUnused};
      *poc[list] = used[list] ? 2 * rng.range(0, 1) : 0;
    }
  }
  // All 16 vectors of both lists are written, even where a list is unused. With base 10 and spread
  // 2, each component lies in 8..12.
  for (auto* mv : {m.mv_l0, m.mv_l1}) {
    for (int b = 0; b < 16; ++b) {
      mv[b][0] = static_cast<int16_t>(base_x + rng.range(-spread, spread));
      mv[b][1] = static_cast<int16_t>(base_y + rng.range(-spread, spread));
    }
  }
}

template <typename T>
void random_bytes(Random& rng, T& record, bool bias_to_ff) {
  auto* bytes = reinterpret_cast<uint8_t*>(&record);
  // With the bias, about one byte in three is 0xFF. Without it, the && short-circuits, so only
  // byte() is drawn.
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = bias_to_ff && rng.range(0, 2) == 0 ? 0xFF : rng.byte();
}

// Coded flags: 0/1 mostly, any nonzero byte now and then.
void random_coded(Random& rng, AvcMbContext& ctx, Pattern pattern) {
  for (uint8_t& flag : ctx.coded) {
    // kFlat leaves every block uncoded. Otherwise one block in five is coded, and kExtremes
    // replaces the 1 with any of 1..255.
    const bool coded = pattern == Pattern::kFlat ? false : rng.range(0, 4) == 0;
    flag = coded ? static_cast<uint8_t>(pattern == Pattern::kExtremes ? rng.range(1, 255) : 1) : 0;
  }
}

// Two neighbouring macroblocks' records: realistic ones, equal ones, or any bytes at all.
class MotionPair {
 public:
  void fill(Random& rng, Pattern pattern) {
    // kExtremes hands the kernels arbitrary records: motion bytes lean towards 0xFF, and context
    // bytes are uniform.
    if (pattern == Pattern::kExtremes) {
      random_bytes(rng, p_motion_[0], true);
      random_bytes(rng, q_motion_[0], true);
      random_bytes(rng, p_ctx_[0], false);
      random_bytes(rng, q_ctx_[0], false);
      return;
    }
    // Contexts start as random bytes; only the coded flags and the field flag are overwritten
    // below, so their other fields stay arbitrary.
    random_bytes(rng, p_ctx_[0], false);
    random_bytes(rng, q_ctx_[0], false);
    const bool field = rng.coin();
    const int base_x = rng.range(-100, 100), base_y = rng.range(-100, 100);
    // p and q vectors share one base, so their differences reach twice the spread. With spread 2
    // that is up to 4, right at the limits; with 5 it is up to 10, well past them.
    const int spread = pattern == Pattern::kNearLimits ? 5 : 2;
    random_motion(rng, p_motion_[0], field, base_x, base_y, spread);
    // kFlat gives q an exact copy of p's motion, so both sides are equal.
    if (pattern == Pattern::kFlat) q_motion_[0] = p_motion_[0];
    else random_motion(rng, q_motion_[0], field, base_x, base_y, spread);
    random_coded(rng, p_ctx_[0], pattern);
    random_coded(rng, q_ctx_[0], pattern);
    // Both contexts take the field flag used for the motion records.
    p_ctx_[0].field = q_ctx_[0].field = static_cast<int8_t>(field);
  }
  std::vector<Region> regions() const {
    return {region("p motion", p_motion_), region("q motion", q_motion_), region("p context", p_ctx_),
            region("q context", q_ctx_)};
  }
  const AvcMbMotion* p_motion() const { return p_motion_.data(); }
  const AvcMbMotion* q_motion() const { return q_motion_.data(); }
  const AvcMbContext* p_ctx() const { return p_ctx_.data(); }
  const AvcMbContext* q_ctx() const { return q_ctx_.data(); }

 private:
  Buffer<AvcMbMotion> p_motion_{1}, q_motion_{1};
  Buffer<AvcMbContext> p_ctx_{1}, q_ctx_{1};
};

class EdgeStrengthWork : public Work {
 public:
  explicit EdgeStrengthWork(bool top) : top_(top) {}
  void fill(Random& rng, Pattern pattern) override {
    pair_.fill(rng, pattern);
    // The strengths start as random bytes, identical in both Works, so any byte that one kernel
    // writes and the other does not shows up in the comparison.
    SampleSource(rng, Pattern::kRandom).fill(strengths_.data(), strengths_.size());
  }
  // top_ selects bs_top; otherwise bs_left runs on the same inputs.
  void call(const AvcDspTable& t) override {
    (top_ ? t.bs_top : t.bs_left)(pair_.p_motion(), pair_.q_motion(), pair_.p_ctx(), pair_.q_ctx(), strengths_.data());
  }
  std::vector<Region> regions() const override {
    auto r = pair_.regions();
    r.push_back(region("strengths", strengths_));
    return r;
  }

 private:
  bool top_;
  MotionPair pair_;
  Buffer<uint8_t> strengths_{kAvcBsArraySize};
};

class InnerStrengthWork : public Work {
 public:
  explicit InnerStrengthWork(bool coded) : coded_(coded) {}
  void fill(Random& rng, Pattern pattern) override {
    random_bytes(rng, ctx_[0], false);
    random_coded(rng, ctx_[0], pattern);
    SampleSource(rng, Pattern::kRandom).fill(strengths_.data(), strengths_.size());
  }
  void call(const AvcDspTable& t) override {
    // bs_inner_clear takes only the strength array; the context is filled anyway, so fill does not
    // depend on which kernel runs.
    if (coded_) t.bs_inner_coded(ctx_.data(), strengths_.data());
    else t.bs_inner_clear(strengths_.data());
  }
  std::vector<Region> regions() const override { return {region("context", ctx_), region("strengths", strengths_)}; }

 private:
  bool coded_;
  Buffer<AvcMbContext> ctx_{1};
  Buffer<uint8_t> strengths_{kAvcBsArraySize};
};

// ---- edge filters ---------------------------------------------------------------

// Thresholds of one plane: from the tables (indexA / indexB in 0..51) or,
// with random patterns, any bytes the kernels might be handed.
struct PlaneThresholds {
  // alpha_word holds alpha in byte j for each of the four segments whose strength is nonzero, and
  // 0 in the other bytes.
  uint32_t alpha_word = 0;
  int alpha = 0;
  int beta = 0;
  uint8_t tc0[4] = {};
};

PlaneThresholds random_thresholds(Random& rng, Pattern pattern) {
  PlaneThresholds t;
  // kRandom ignores the tables: alpha and beta may exceed a byte, and each tc0 entry is either any
  // byte or a value in 0..30.
  if (pattern == Pattern::kRandom) {
    t.alpha_word = rng.word();
    t.alpha = static_cast<int>(rng.word());
    t.beta = rng.coin() ? static_cast<int>(rng.word()) : rng.range(0, 40);
    for (uint8_t& v : t.tc0) v = static_cast<uint8_t>(rng.coin() ? rng.byte() : rng.range(0, 30));
    return t;
  }
  // kExtremes uses only index 0 or 51, the two ends of the table range.
  const int index_a = pattern == Pattern::kExtremes ? (rng.coin() ? 51 : 0) : rng.range(0, 51);
  const int index_b = pattern == Pattern::kExtremes ? (rng.coin() ? 51 : 0) : rng.range(0, 51);
  t.alpha = kAvcDeblockAlpha[index_a];
  t.beta = kAvcDeblockBeta[index_b];
  for (int j = 0; j < 4; ++j) {
    // Example: segment strengths 2, 0, 1, 3 give alpha in bytes 0, 2 and 3 of alpha_word, a zero
    // byte 1, and tc0[1] = 0.
    const int bs = rng.range(0, 3);  // 0 switches the segment off
    if (bs != 0) t.alpha_word |= uint32_t(t.alpha) << (8 * j);
    t.tc0[j] = bs != 0 ? kAvcDeblockTc0[index_a][bs - 1] : 0;
  }
  return t;
}

// One line across an edge (p3..p0, q0..q3 with p[0] = p0): with the smooth
// pattern the steps land on alpha - 1, alpha, beta - 1 or beta, so the filter
// decisions flip between neighbouring lines.
void threshold_line(Random& rng, const PlaneThresholds& t, int p[4], int q[4]) {
  // Only the low byte of a kRandom alpha or beta steers the line.
  const int alpha = t.alpha & 0xFF, beta = t.beta & 0xFF;
  // A step is the limit or one below it, with a random sign and never below zero. With alpha 40,
  // q0 - p0 is ±40 or ±39, so the step falls on either side of the alpha threshold.
  auto step = [&](int limit) { return std::max(0, limit - rng.range(0, 1)) * (rng.coin() ? 1 : -1); };
  p[0] = rng.range(0, 255);
  q[0] = p[0] + step(alpha);
  p[1] = p[0] + step(beta);
  q[1] = q[0] + step(beta);
  p[2] = p[0] + step(beta);
  q[2] = q[0] + step(beta);
  // p3 and q3 stay within 4 of p2 and q2.
  p[3] = p[2] + rng.range(-4, 4);
  q[3] = q[2] + rng.range(-4, 4);
  // Clamping can shorten a step, so lines near 0 or 255 may fall well inside the thresholds.
  for (int i = 0; i < 4; ++i) {
    p[i] = std::clamp(p[i], 0, 255);
    q[i] = std::clamp(q[i], 0, 255);
  }
}

// p block rows hold p3..p0 (luma, 4 rows) or p1, p0 (chroma, 2 rows); q block rows q0, q1, ...
void fill_edge_blocks(Random& rng, Pattern pattern, const PlaneThresholds& t, int rows, uint8_t* p, uint8_t* q) {
  // Patterns other than kSmooth ignore the thresholds and fill both blocks with plain samples from
  // one source.
  if (pattern != Pattern::kSmooth) {
    SampleSource samples(rng, pattern);
    samples.fill(p, size_t(8 * rows));
    samples.fill(q, size_t(8 * rows));
    return;
  }
  for (int k = 0; k < 8; ++k) {
    int pl[4], ql[4];
    threshold_line(rng, t, pl, ql);
    for (int i = 0; i < rows; ++i) {
      // Line k is column k. Row rows-1-i of the p block holds p[i], so p0 sits in the last row,
      // next to the edge, and q0 in the first. With 4 rows, p3 lands in row 0; with 2 rows only
      // p0, p1, q0 and q1 are kept.
      p[8 * (rows - 1 - i) + k] = static_cast<uint8_t>(pl[i]);
      q[8 * i + k] = static_cast<uint8_t>(ql[i]);
    }
  }
}

// A whole luma macroblock edge: 16 lines in two halves of 8, each with its
// own p and q blocks.
class LumaEdgeWork : public Work {
 public:
  explicit LumaEdgeWork(bool strong) : strong_(strong) {}
  void fill(Random& rng, Pattern pattern) override {
    t_ = random_thresholds(rng, pattern);
    // tc0 is copied into its own guarded buffer, so a read past its four bytes reaches the
    // inaccessible page.
    std::memcpy(tc0_.data(), t_.tc0, 4);
    for (int half = 0; half < 2; ++half) fill_edge_blocks(rng, pattern, t_, 4, p_[half].data(), q_[half].data());
  }
  void call(const AvcDspTable& t) override {
    // The strong filter takes the scalar alpha and beta; the normal one takes the per-segment
    // alpha_word and tc0.
    if (strong_) t.luma_strong(p_[0].data(), q_[0].data(), p_[1].data(), q_[1].data(), t_.alpha, t_.beta);
    else t.luma_normal(p_[0].data(), q_[0].data(), p_[1].data(), q_[1].data(), t_.alpha_word, t_.beta, tc0_.data());
  }
  std::vector<Region> regions() const override {
    return {region("p lines 0-7", p_[0]), region("q lines 0-7", q_[0]), region("p lines 8-15", p_[1]),
            region("q lines 8-15", q_[1]), region("tc0", tc0_)};
  }

 private:
  bool strong_;
  PlaneThresholds t_;
  // Each block ends at an inaccessible page on one side, the p and q blocks
  // of a half on opposite sides, so a read past either end of either block
  // faults.
  Buffer<uint8_t> p_[2] = {Buffer<uint8_t>(32, Guard::kPageBefore), Buffer<uint8_t>(32, Guard::kPageAfter)};
  Buffer<uint8_t> q_[2] = {Buffer<uint8_t>(32, Guard::kPageAfter), Buffer<uint8_t>(32, Guard::kPageBefore)};
  Buffer<uint8_t> tc0_{4, Guard::kPageAfter};
};

class ChromaEdgeWork : public Work {
 public:
  explicit ChromaEdgeWork(bool strong) : strong_(strong) {}
  void fill(Random& rng, Pattern pattern) override {
    for (int plane = 0; plane < 2; ++plane) {
      t_[plane] = random_thresholds(rng, pattern);
      // Cb thresholds go into tc0 bytes 0..3 and Cr thresholds into bytes 4..7.
      std::memcpy(tc0_.data() + 4 * plane, t_[plane].tc0, 4);
      fill_edge_blocks(rng, pattern, t_[plane], 2, p_[plane].data(), q_[plane].data());
    }
  }
  void call(const AvcDspTable& t) override {
    if (strong_) {
      // Each plane is passed its own thresholds, drawn independently in fill.
      t.chroma_strong(p_[0].data(), q_[0].data(), p_[1].data(), q_[1].data(), t_[0].alpha, t_[0].beta, t_[1].alpha,
                      t_[1].beta);
    } else {
      t.chroma_normal(p_[0].data(), q_[0].data(), p_[1].data(), q_[1].data(), t_[0].alpha_word, t_[0].beta,
                      t_[1].alpha_word, t_[1].beta, tc0_.data(), 8);
    }
  }
  std::vector<Region> regions() const override {
    return {region("cb p", p_[0]), region("cb q", q_[0]), region("cr p", p_[1]), region("cr q", q_[1]),
            region("tc0", tc0_)};
  }

 private:
  bool strong_;
  PlaneThresholds t_[2];
  // Guarded as the luma blocks are: every block against a page on one side.
  Buffer<uint8_t> p_[2] = {Buffer<uint8_t>(16, Guard::kPageBefore), Buffer<uint8_t>(16, Guard::kPageAfter)};
  Buffer<uint8_t> q_[2] = {Buffer<uint8_t>(16, Guard::kPageAfter), Buffer<uint8_t>(16, Guard::kPageBefore)};
  Buffer<uint8_t> tc0_{8, Guard::kPageAfter};
};

// ---- byte movers ------------------------------------------------------------------

// Picture strides the movers meet: narrow pictures, field strides, odd values.
int random_mover_stride(Random& rng) {
  // There are eight strides, matching range(0, 7).
  const int strides[] = {16, 20, 24, 48, 67, 352, 704, 1920};
  return strides[rng.range(0, 7)];
}

class TransposeWork : public Work {
 public:
  // The block is transposed in place, so the one buffer is both input and output.
  void fill(Random& rng, Pattern pattern) override { SampleSource(rng, pattern).fill(block_.data(), 64); }
  void call(const AvcDspTable& t) override { t.transpose8x8(block_.data()); }
  std::vector<Region> regions() const override { return {region("block", block_)}; }

 private:
  Buffer<uint8_t> block_{64};
};

// The movers between the picture and the scratch or work blocks. Every
// picture area is its own guarded buffer of whole rows.
enum class Mover { kLoadLeft, kStoreLeft, kLoadTopChroma, kStoreTopChroma, kLoadTopLuma, kStoreTopLuma, kStoreMbLuma,
                   kStoreMbChroma };

class MoverWork : public Work {
 public:
  explicit MoverWork(Mover mover) : mover_(mover) {}
  void fill(Random& rng, Pattern pattern) override {
    // The stride is redrawn on each fill, so both picture areas are rebuilt at 16 rows of that
    // stride; the 16-byte areas made at construction are replaced here.
    stride_ = random_mover_stride(rng);
    SampleSource samples(rng, pattern);
    for (auto& area : areas_) {
      area = Buffer<uint8_t>(size_t(stride_) * 16);
      samples.fill(area.data(), area.size());
    }
    // One SampleSource fills the areas and then the scratch and work blocks in this order, so two
    // Works from the same seed hold equal bytes.
    for (auto* b : {&scratch_a_, &scratch_b_, &work_luma_, &work_cb_, &work_cr_}) samples.fill(b->data(), b->size());
  }
  void call(const AvcDspTable& t) override {
    uint8_t* a = areas_[0].data();
    uint8_t* b = areas_[1].data();
    switch (mover_) {
      case Mover::kLoadLeft: t.load_left(a, b, scratch_a_.data(), stride_); break;
      case Mover::kStoreLeft: t.store_left(a, b, scratch_a_.data(), stride_); break;
      case Mover::kLoadTopChroma: t.load_top_chroma(scratch_a_.data(), a, stride_); break;
      // The top stores are handed their scratch blocks starting at byte 8.
      case Mover::kStoreTopChroma: t.store_top_chroma(scratch_a_.data() + 8, a); break;
      case Mover::kLoadTopLuma: t.load_top_luma(scratch_a_.data(), scratch_b_.data(), a, stride_); break;
      case Mover::kStoreTopLuma: t.store_top_luma(scratch_a_.data() + 8, scratch_b_.data() + 8, a, stride_); break;
      case Mover::kStoreMbLuma: t.store_mb_luma(a, work_luma_.data(), stride_); break;
      case Mover::kStoreMbChroma:
        t.store_mb_chroma(a, b, work_cb_.data(), work_cr_.data(), stride_);
        break;
    }
  }
  std::vector<Region> regions() const override {
    return {region("picture area 0", areas_[0]), region("picture area 1", areas_[1]),
            region("scratch 0", scratch_a_),     region("scratch 1", scratch_b_),
            region("work luma", work_luma_),     region("work cb", work_cb_),
            region("work cr", work_cr_)};
  }

 private:
  Mover mover_;
  int stride_ = 16;
  Buffer<uint8_t> areas_[2] = {Buffer<uint8_t>(16), Buffer<uint8_t>(16)};
  Buffer<uint8_t> scratch_a_{64}, scratch_b_{32};
  Buffer<uint8_t> work_luma_{256}, work_cb_{64}, work_cr_{64};
};

// ---- the per-macroblock driver ------------------------------------------------------

// One macroblock in the middle of a 3x3-macroblock picture (frame or field
// pair), with random strengths and QPs: the driver calls the table's
// transpose, edge filters and movers as in decoding.
class MacroblockWork : public Work {
 public:
  void fill(Random& rng, Pattern pattern) override {
    SampleSource samples(rng, pattern);
    for (auto* b : {&luma_, &cb_, &cr_, &work_}) samples.fill(b->data(), b->size());
    field_ = rng.coin();
    for (int edge = 0; edge < 2; ++edge) {
      uint8_t* segments = strengths_.data() + (edge == 0 ? kAvcBsLeft : kAvcBsTop);
      const bool strong = rng.range(0, 3) == 0;
      // The left edge segments start at kAvcBsLeft and the top ones at kAvcBsTop. One edge in four
      // is strong: 4, or 3 for the top edge in field mode. Otherwise each segment is 0..2.
      for (int s = 0; s < 4; ++s) segments[s] = strong ? (edge == 1 && field_ ? 3 : 4) : rng.range(0, 2);
    }
    // Inner entries, from kAvcBsInner to the end of the array, take 0..3.
    for (int i = kAvcBsInner; i < kAvcBsArraySize; ++i) strengths_[size_t(i)] = static_cast<uint8_t>(rng.range(0, 3));
    // The three contexts are reset before their QPs are set, so nothing of an earlier fill
    // remains. Luma QP is 0..51, chroma QPs are 0..39, and all three share the field flag.
    for (auto* ctx : {&current_, &left_, &top_}) {
      (*ctx)[0] = AvcMbContext{};
      (*ctx)[0].qp_y = static_cast<uint8_t>(rng.range(0, 51));
      (*ctx)[0].qp_cb = static_cast<uint8_t>(rng.range(0, 39));
      (*ctx)[0].qp_cr = static_cast<uint8_t>(rng.range(0, 39));
      (*ctx)[0].field = static_cast<int8_t>(field_);
    }
    // Both offsets are even, in -12..12.
    offset_a_ = 2 * rng.range(-6, 6);
    offset_b_ = 2 * rng.range(-6, 6);
  }
  void call(const AvcDspTable& t) override {
    // Macroblock (1, 1) of the frame, or of the bottom field when coded as fields.
    const int luma_row = field_ ? 2 * 16 + 1 : 16;
    const int chroma_row = field_ ? 2 * 8 + 1 : 8;
    // The 512-byte work area is split at 0, 320 and 416. The chroma planes are addressed at half
    // the luma stride, 24, starting at column 8.
    const AvcDeblockMb mb{work_.data(),         work_.data() + 320, work_.data() + 416, strengths_.data(),
                          current_.data(),      left_.data(),       top_.data(),
                          luma_.data() + luma_row * kLumaStride + 16,
                          cb_.data() + chroma_row * kLumaStride / 2 + 8,
                          cr_.data() + chroma_row * kLumaStride / 2 + 8,
                          kLumaStride,          field_,             offset_a_,          offset_b_};
    // The driver itself is the code under test; it calls the table's entries in decoding order.
    avcdec_deblock_macroblock(&t, &mb);
  }
  std::vector<Region> regions() const override {
    return {region("luma plane", luma_), region("cb plane", cb_), region("cr plane", cr_), region("work area", work_),
            region("strengths", strengths_)};
  }

 private:
  static constexpr int kLumaStride = 48;
  bool field_ = false;
  int offset_a_ = 0, offset_b_ = 0;
  // The planes hold 96 rows of 48 luma bytes and 48 rows of 24 bytes for each chroma plane.
  Buffer<uint8_t> luma_{48 * 48 * 2}, cb_{24 * 24 * 2}, cr_{24 * 24 * 2};
  Buffer<uint8_t> work_{512};
  Buffer<uint8_t> strengths_{kAvcBsArraySize};
  Buffer<AvcMbContext> current_{1}, left_{1}, top_{1};
};

// The entry reads the named table member, so its address can be compared between tables. Trials
// default to 300 here, in place of Slot's 400.
template <typename Fn, typename Make>
Slot deblock_slot(const char* name, Fn AvcDspTable::*member, Make make, int trials = 300) {
  return {"Deblock", name, [member](const AvcDspTable& t) { return entry_address(t.*member); }, make, trials};
}

}  // namespace

std::vector<Slot> deblock_slots() {
  // mover(m) returns a factory that builds a MoverWork for m.
  auto mover = [](Mover m) { return [m] { return std::make_unique<MoverWork>(m); }; };
  // Boundary strengths and edge filters run thousands of trials each; the movers keep the default
  // of 300.
  std::vector<Slot> slots = {
      deblock_slot("bs_left", &AvcDspTable::bs_left, [] { return std::make_unique<EdgeStrengthWork>(false); }, 4000),
      deblock_slot("bs_top", &AvcDspTable::bs_top, [] { return std::make_unique<EdgeStrengthWork>(true); }, 4000),
      deblock_slot("bs_inner_clear", &AvcDspTable::bs_inner_clear,
                   [] { return std::make_unique<InnerStrengthWork>(false); }, 200),
      deblock_slot("bs_inner_coded", &AvcDspTable::bs_inner_coded,
                   [] { return std::make_unique<InnerStrengthWork>(true); }, 2000),
      deblock_slot("transpose8x8", &AvcDspTable::transpose8x8, [] { return std::make_unique<TransposeWork>(); }, 500),
      deblock_slot("luma_normal", &AvcDspTable::luma_normal,
                   [] { return std::make_unique<LumaEdgeWork>(false); }, 6000),
      deblock_slot("luma_strong", &AvcDspTable::luma_strong, [] { return std::make_unique<LumaEdgeWork>(true); }, 6000),
      deblock_slot("chroma_normal", &AvcDspTable::chroma_normal,
                   [] { return std::make_unique<ChromaEdgeWork>(false); }, 6000),
      deblock_slot("chroma_strong", &AvcDspTable::chroma_strong,
                   [] { return std::make_unique<ChromaEdgeWork>(true); }, 6000),
      deblock_slot("load_left", &AvcDspTable::load_left, mover(Mover::kLoadLeft)),
      deblock_slot("store_left", &AvcDspTable::store_left, mover(Mover::kStoreLeft)),
      deblock_slot("load_top_chroma", &AvcDspTable::load_top_chroma, mover(Mover::kLoadTopChroma)),
      deblock_slot("store_top_chroma", &AvcDspTable::store_top_chroma, mover(Mover::kStoreTopChroma)),
      deblock_slot("load_top_luma", &AvcDspTable::load_top_luma, mover(Mover::kLoadTopLuma)),
      deblock_slot("store_top_luma", &AvcDspTable::store_top_luma, mover(Mover::kStoreTopLuma)),
      deblock_slot("store_mb_luma", &AvcDspTable::store_mb_luma, mover(Mover::kStoreMbLuma)),
      deblock_slot("store_mb_chroma", &AvcDspTable::store_mb_chroma, mover(Mover::kStoreMbChroma)),
  };
  // The driver has no slot of its own; it counts as SIMD whenever the edge filters do.
  slots.push_back({"Deblock", "macroblock_driver", [](const AvcDspTable& t) { return entry_address(t.luma_normal); },
                   [] { return std::make_unique<MacroblockWork>(); }, 1000});
  return slots;
}

}  // namespace kernel_check

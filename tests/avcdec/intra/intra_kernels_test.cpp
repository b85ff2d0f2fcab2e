// Intra kernels: every table entry, plain and SSE2, against a model written from the
// standard's equations (whole macroblocks, with the neighbour availability combinations
// and coded-block patterns) and on worked examples. (Plain against SSE2 on areas of pure
// noise: the kernel check, tests/avcdec/kernel_check.)
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/avcdec/intra/intra_model.h"
#include "tests/avcdec/kernel_check/kernel_random.h"
#include "avcdec/recon/dsp.h"
#include "avcdec/recon/intra_pred.h"
#include "avcdec/recon/mb_samples.h"
#include "tests/support/guarded_buffer.h"

namespace {

using intra_model::Neighbourhood;
using kernel_test::Random;
// Every buffer of a Work sits between canaries, which canaries_intact checks after each kernel
// run.
template <typename T>
using Guarded = testsupport::GuardedBuffer<T>;

// One kernel table with the label that PrintTo and the suite instantiation use to name each
// parameterised run.
struct KernelSet {
  const char* name;
  AvcDspTable table;
};

void PrintTo(const KernelSet& set, std::ostream* os) { *os << set.name; }

// The plain set always comes first. When SSE2 is built in, a second table is filled with the plain
// kernels and then passed to the SSE2 fill. Any entry that fill leaves untouched therefore still
// holds a plain kernel.
std::vector<KernelSet> kernel_sets() {
  std::vector<KernelSet> sets;
  KernelSet plain{"plain", {}};
  avcdec_dsp_fill_intra(&plain.table);
  sets.push_back(plain);
#if AVCDEC_HAVE_SSE2
  KernelSet simd{"sse2", {}};
  avcdec_dsp_fill_intra(&simd.table);
  avcdec_dsp_fill_intra_sse2(&simd.table);
  sets.push_back(simd);
#endif
  return sets;
}

// One 8x8 block of residual per chroma component.
constexpr int kChromaResidualValues = 64;

// The work area of one macroblock: the sample area and the three residual blocks, each
// between canaries.
struct Work {
  // Bytes 0..255 hold the luma samples. The neighbour, availability and chroma positions lie above
  // 255, which is why expect_only_luma_changed checks 256..511.
  Guarded<uint8_t> area{512};
  Guarded<int16_t> luma{256};
  Guarded<int16_t> cb{kChromaResidualValues};
  Guarded<int16_t> cr{kChromaResidualValues};
  uint8_t* s() { return area.data(); }
  bool canaries_intact() const { return area.intact() && luma.intact() && cb.intact() && cr.intact(); }
};

// The sample style is chosen once per neighbourhood. Style 0 covers the whole range, 1 stays near
// 255, 2 stays near 0, and 3 stays near mid-grey. The above-right neighbour can only be available
// when the one above is.
Neighbourhood random_neighbourhood(Random& rng) {
  Neighbourhood n;
  // Mostly random samples; sometimes near the ends of the range so that clipping happens.
  const int style = rng.range(0, 3);
  auto sample = [&] { return style == 0 ? rng.range(0, 255) : (style == 1 ? rng.range(230, 255) : (style == 2 ? rng.range(0, 25) : rng.range(100, 140))); };
  for (auto& row : n.luma) {
    for (int& v : row) v = sample();
  }
  for (auto& component : n.chroma) {
    for (auto& row : component) {
      for (int& v : row) v = sample();
    }
  }
  n.left = rng.coin();
  n.above = rng.coin();
  n.above_right = n.above && rng.coin();
  n.above_left = rng.coin();
  return n;
}

// Fills the neighbour positions and availability bytes as the intra driver does; every
// other byte of the area gets noise that no kernel may depend on.
void load_area(const Neighbourhood& n, Random& rng, uint8_t* s) {
  // Noise goes in first, so a kernel that reads a byte the driver would not have set gives a
  // result that differs from the model.
  for (int i = 0; i < 512; ++i) s[i] = rng.byte();
  for (int y = 0; y < 16; ++y) s[AVC_POS_LEFT + y] = static_cast<uint8_t>(n.at(-1, y));
  for (int x = 0; x < 16; ++x) s[AVC_POS_TOP + x] = static_cast<uint8_t>(n.at(x, -1));
  for (int i = 0; i < 8; ++i) {
    // When the above-right macroblock is missing, these eight positions repeat p[15, -1], matching
    // what the model's Neighbourhood::at is expected to give.
    s[AVC_POS_TOP_RIGHT + i] = static_cast<uint8_t>(n.above_right ? n.at(16 + i, -1) : n.at(15, -1));
  }
  s[AVC_POS_CORNER] = static_cast<uint8_t>(n.at(-1, -1));
  s[AVC_POS_ONE] = 1;
  s[AVC_POS_AVAIL_TOP_LEFT] = n.above_left;
  s[AVC_POS_AVAIL_TOP] = n.above;
  // The left availability is written both to the Q2 byte and to the four AVC_POS_AVAIL_LEFT bytes.
  s[AVC_POS_AVAIL_LEFT_Q2] = n.left;
  for (int i = 0; i < 4; ++i) s[AVC_POS_AVAIL_LEFT + i] = n.left;
  const int areas[2] = {AVC_POS_CB, AVC_POS_CR};
  for (int c = 0; c < 2; ++c) {
    uint8_t* a = s + areas[c];
    for (int i = 0; i < 8; ++i) {
      // chroma[c] is indexed [row + 1][column + 1]. So [i + 1][0] is left sample i, [0][i + 1] is
      // top sample i, and [0][0] is the corner, the same layout predict_chroma reads.
      a[AVC_CHROMA_LEFT + i] = static_cast<uint8_t>(n.chroma[c][i + 1][0]);
      a[AVC_CHROMA_TOP + i] = static_cast<uint8_t>(n.chroma[c][0][i + 1]);
    }
    a[AVC_CHROMA_CORNER] = static_cast<uint8_t>(n.chroma[c][0][0]);
  }
}

// Values are drawn uniformly from -bound..bound.
void random_residual(Random& rng, int16_t* r, int count, int bound) {
  for (int i = 0; i < count; ++i) r[i] = static_cast<int16_t>(rng.range(-bound, bound));
}

// Residual bound: what a conforming stream's transforms give stays far inside it.
int residual_bound(Random& rng) { return rng.range(0, 3) == 0 ? 4096 : 300; }

// Each test draws a fresh seed. Tests that trace it with seed_note print it when a run fails.
class IntraKernels : public ::testing::TestWithParam<KernelSet> {
 protected:
  const AvcDspTable& table() const { return GetParam().table; }
  uint32_t seed_ = kernel_test::test_seed();
};

// Luma kernels may write only positions 0..255. Everything above must stay byte-for-byte as
// loaded.
void expect_only_luma_changed(const uint8_t* before, const uint8_t* after) {
  for (int i = 256; i < 512; ++i) ASSERT_EQ(before[i], after[i]) << "position " << i;
}

// Blocks run in decoding order 0..15. Each block redraws its mode until the model finds all the
// samples that mode needs. Afterwards the expected samples are written back into n, so later
// blocks predict from the reconstruction of earlier ones, just as the kernel reads them back from
// the area.
TEST_P(IntraKernels, Intra4x4MacroblocksMatchTheModel) {
  SCOPED_TRACE(kernel_test::seed_note(seed_));
  Random rng(seed_);
  for (int trial = 0; trial < 400; ++trial) {
    Neighbourhood n = random_neighbourhood(rng);
    Work w;
    load_area(n, rng, w.s());
    std::vector<uint8_t> initial(w.s(), w.s() + 512);
    // A pattern up to 47 also sets bits above the four luma bits, and the luma result must not
    // depend on them.
    const int cbp = rng.range(0, 47);
    random_residual(rng, w.luma.data(), 256, residual_bound(rng));
    std::vector<int16_t> residual(w.luma.data(), w.luma.data() + 256);
    for (int b = 0; b < 16; ++b) {
      std::optional<intra_model::Block4x4> pred;
      int mode = 0;
      do {
        mode = rng.range(0, 8);
        pred = intra_model::predict4x4(n, b, mode);
      } while (!pred);
      // A 4x4 block is coded when the bit of its 8x8 quadrant (b >> 2) is set.
      const bool coded = (cbp >> (b >> 2)) & 1;
      table().intra4x4[mode](b, w.s(), w.luma.data(), cbp);
      // Raster origin of block b. For example, b = 5 gives x0 = 8 + 4 = 12 and y0 = 0, and b = 7
      // gives (12, 4).
      const int x0 = 8 * ((b >> 2) & 1) + 4 * (b & 1);
      const int y0 = 8 * (b >> 3) + 4 * ((b >> 1) & 1);
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
          // The residual is laid out like the sample area, so one position indexes both.
          const int pos = avcdec_luma_position(x0 + x, y0 + y);
          const int expected = coded ? intra_model::clip1((*pred)[4 * y + x] + residual[pos]) : (*pred)[4 * y + x];
          ASSERT_EQ(w.s()[pos], expected) << "trial " << trial << " block " << b << " mode " << mode << " x " << x
                                          << " y " << y << " cbp " << cbp;
          n.at(x0 + x, y0 + y) = expected;
        }
      }
    }
    expect_only_luma_changed(initial.data(), w.s());
    // The kernels read the residual but must not modify it.
    ASSERT_EQ(0, std::memcmp(residual.data(), w.luma.data(), sizeof(int16_t) * 256)) << "residual changed";
    ASSERT_TRUE(w.canaries_intact());
  }
}

// Same scheme as the 4x4 test, with quadrants in decoding order and quadrant q coded by bit q of
// the pattern.
TEST_P(IntraKernels, Intra8x8MacroblocksMatchTheModel) {
  SCOPED_TRACE(kernel_test::seed_note(seed_));
  Random rng(seed_);
  for (int trial = 0; trial < 400; ++trial) {
    Neighbourhood n = random_neighbourhood(rng);
    Work w;
    load_area(n, rng, w.s());
    std::vector<uint8_t> initial(w.s(), w.s() + 512);
    const int cbp = rng.range(0, 47);
    random_residual(rng, w.luma.data(), 256, residual_bound(rng));
    std::vector<int16_t> residual(w.luma.data(), w.luma.data() + 256);
    for (int q = 0; q < 4; ++q) {
      std::optional<intra_model::Block8x8> pred;
      int mode = 0;
      do {
        mode = rng.range(0, 8);
        pred = intra_model::predict8x8(n, q, mode);
      } while (!pred);
      const bool coded = (cbp >> q) & 1;
      table().intra8x8[mode](q, w.s(), w.luma.data(), cbp);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          // Luma is stored quadrant by quadrant, 64 bytes each with a stride of 8. For example,
          // quadrant 1 at (0, 0) is position 64.
          const int pos = 64 * q + 8 * y + x;
          const int expected = coded ? intra_model::clip1((*pred)[8 * y + x] + residual[pos]) : (*pred)[8 * y + x];
          ASSERT_EQ(w.s()[pos], expected) << "trial " << trial << " quadrant " << q << " mode " << mode << " x "
                                          << x << " y " << y << " cbp " << cbp << " A" << n.left << " B" << n.above
                                          << " C" << n.above_right << " D" << n.above_left;
          // The model's coordinates are raster macroblock coordinates, so the quadrant origin is
          // added back here.
          n.at(8 * (q & 1) + x, 8 * (q >> 1) + y) = expected;
        }
      }
    }
    expect_only_luma_changed(initial.data(), w.s());
    ASSERT_EQ(0, std::memcmp(residual.data(), w.luma.data(), sizeof(int16_t) * 256)) << "residual changed";
    ASSERT_TRUE(w.canaries_intact());
  }
}

// The 16x16 mode and the chroma mode are each drawn once per trial. When the model returns
// nothing, that kernel is not run in that trial. The 16x16 kernel takes no pattern and always adds
// the residual.
TEST_P(IntraKernels, Intra16x16AndChromaMatchTheModel) {
  SCOPED_TRACE(kernel_test::seed_note(seed_));
  Random rng(seed_);
  for (int trial = 0; trial < 600; ++trial) {
    const Neighbourhood n = random_neighbourhood(rng);
    Work w;
    load_area(n, rng, w.s());
    std::vector<uint8_t> initial(w.s(), w.s() + 512);
    const int bound = residual_bound(rng);
    random_residual(rng, w.luma.data(), 256, bound);
    random_residual(rng, w.cb.data(), 64, bound);
    random_residual(rng, w.cr.data(), 64, bound);
    const std::vector<int16_t> luma(w.luma.data(), w.luma.data() + 256);
    const std::vector<int16_t> cb(w.cb.data(), w.cb.data() + 64);
    const std::vector<int16_t> cr(w.cr.data(), w.cr.data() + 64);

    const int mode16 = rng.range(0, 3);
    if (const auto pred = intra_model::predict16x16(n, mode16)) {
      table().intra16x16[mode16](w.s(), w.luma.data());
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
          const int pos = avcdec_luma_position(x, y);
          ASSERT_EQ(w.s()[pos], intra_model::clip1((*pred)[16 * y + x] + luma[pos]))
              << "trial " << trial << " mode " << mode16 << " x " << x << " y " << y;
        }
      }
    }
    // A chroma pattern of 0 leaves the residual out. Both 1 and 2 add it to both components.
    const int chroma_mode = rng.range(0, 3);
    const int chroma_cbp = rng.range(0, 2);
    const auto pred_cb = intra_model::predict_chroma(n, 0, chroma_mode);
    const auto pred_cr = intra_model::predict_chroma(n, 1, chroma_mode);
    if (pred_cb && pred_cr) {
      table().intra_chroma[chroma_mode](w.s(), w.s() + AVC_POS_CB, w.s() + AVC_POS_CR, w.cb.data(), w.cr.data(),
                                        chroma_cbp);
      for (int i = 0; i < 64; ++i) {
        const int exp_cb = chroma_cbp ? intra_model::clip1((*pred_cb)[i] + cb[i]) : (*pred_cb)[i];
        const int exp_cr = chroma_cbp ? intra_model::clip1((*pred_cr)[i] + cr[i]) : (*pred_cr)[i];
        ASSERT_EQ(w.s()[AVC_POS_CB + i], exp_cb) << "trial " << trial << " chroma mode " << chroma_mode << " i " << i;
        ASSERT_EQ(w.s()[AVC_POS_CR + i], exp_cr) << "trial " << trial << " chroma mode " << chroma_mode << " i " << i;
      }
    }
    // Luma may have changed, so only positions above 255 outside the two 64-byte chroma blocks are
    // required to be unchanged.
    for (int i = 256; i < 512; ++i) {
      const bool chroma_sample = (i >= AVC_POS_CB && i < AVC_POS_CB + 64) || (i >= AVC_POS_CR && i < AVC_POS_CR + 64);
      if (!chroma_sample) {
        ASSERT_EQ(initial[i], w.s()[i]) << "position " << i;
      }
    }
    ASSERT_TRUE(w.canaries_intact());
  }
}

// With the quadrant's bit clear the residual is neither added nor changed: fill it with
// values that would saturate every sample.
TEST_P(IntraKernels, UncodedBlocksIgnoreTheResidual) {
  SCOPED_TRACE(kernel_test::seed_note(seed_));
  Random rng(seed_);
  for (int mode = 0; mode < 9; ++mode) {
    for (int b = 0; b < 16; ++b) {
      Work coded_zero;
      Work uncoded;
      const Neighbourhood n = random_neighbourhood(rng);
      load_area(n, rng, coded_zero.s());
      uncoded.area.copy_from(coded_zero.area);
      std::fill(uncoded.luma.data(), uncoded.luma.data() + 256, int16_t{32000});
      std::fill(coded_zero.luma.data(), coded_zero.luma.data() + 256, int16_t{0});
      // The uncoded run clears only the bit of block b's quadrant. The reference run sets all four
      // bits but adds a zero residual, so equal areas mean the uncoded block received the bare
      // prediction.
      const int cbp_without = 0xF & ~(1 << (b >> 2));
      table().intra4x4[mode](b, uncoded.s(), uncoded.luma.data(), cbp_without);
      table().intra4x4[mode](b, coded_zero.s(), coded_zero.luma.data(), 0xF);
      ASSERT_EQ(0, std::memcmp(uncoded.s(), coded_zero.s(), 512)) << "4x4 mode " << mode << " block " << b;
      // The saturating residual must come back unmodified.
      for (int i = 0; i < 256; ++i) ASSERT_EQ(uncoded.luma[i], 32000);
      // Both areas already carry identical 4x4 results, so the 8x8 runs start from equal inputs.
      // Only quadrants 0..3 exist, hence b < 4.
      if (b < 4) {
        table().intra8x8[mode](b, uncoded.s(), uncoded.luma.data(), 0xF & ~(1 << b));
        table().intra8x8[mode](b, coded_zero.s(), coded_zero.luma.data(), 0xF);
        ASSERT_EQ(0, std::memcmp(uncoded.s(), coded_zero.s(), 512)) << "8x8 mode " << mode << " block " << b;
      }
    }
  }
  // Chroma gets the same comparison: pattern 0 with a saturating residual against pattern 2 with a
  // zero residual.
  for (int mode = 0; mode < 4; ++mode) {
    Work coded_zero;
    Work uncoded;
    load_area(random_neighbourhood(rng), rng, coded_zero.s());
    uncoded.area.copy_from(coded_zero.area);
    std::fill(uncoded.cb.data(), uncoded.cb.data() + 64, int16_t{-32000});
    std::fill(uncoded.cr.data(), uncoded.cr.data() + 64, int16_t{32000});
    std::fill(coded_zero.cb.data(), coded_zero.cb.data() + 64, int16_t{0});
    std::fill(coded_zero.cr.data(), coded_zero.cr.data() + 64, int16_t{0});
    table().intra_chroma[mode](uncoded.s(), uncoded.s() + AVC_POS_CB, uncoded.s() + AVC_POS_CR, uncoded.cb.data(),
                               uncoded.cr.data(), 0);
    table().intra_chroma[mode](coded_zero.s(), coded_zero.s() + AVC_POS_CB, coded_zero.s() + AVC_POS_CR,
                               coded_zero.cb.data(), coded_zero.cr.data(), 2);
    ASSERT_EQ(0, std::memcmp(uncoded.s(), coded_zero.s(), 512)) << "chroma mode " << mode;
  }
}

// Worked examples with known results; each runs on one block of a prepared area.
struct Example {
  // prepare writes into an all-zero area whose AVC_POS_ONE byte is already 1. run calls exactly
  // one kernel, and only the listed positions are checked.
  const char* name;
  void (*prepare)(uint8_t* s);
  void (*run)(const AvcDspTable& t, uint8_t* s, const int16_t* r);
  std::vector<std::pair<int, int>> expected;  // (position, value)
};

// Positions 0..63 make up quadrant 0, the top-left 8x8 of luma.
std::vector<std::pair<int, int>> quadrant0_all(int v) {
  std::vector<std::pair<int, int>> e;
  for (int i = 0; i < 64; ++i) e.emplace_back(i, v);
  return e;
}

// Sets the top row to 0, 10, ..., 150, the left column to 100, 105, ..., 135, and the corner to
// 200. Top and left are marked available, while the top-left availability is left to each example.
void gradient_edges(uint8_t* s) {
  for (int x = 0; x < 16; ++x) s[AVC_POS_TOP + x] = static_cast<uint8_t>(10 * x);
  for (int y = 0; y < 8; ++y) s[AVC_POS_LEFT + y] = static_cast<uint8_t>(100 + 5 * y);
  s[AVC_POS_CORNER] = 200;
  s[AVC_POS_AVAIL_TOP] = 1;
  for (int i = 0; i < 4; ++i) s[AVC_POS_AVAIL_LEFT + i] = 1;
}

// The top row of block 3 is 10, 20, 30, 40. Its top-right lies in block 4, which is not yet
// decoded, so it repeats 40. For example, f3(10, 20, 30) = 20 and f3(30, 40, 40) = (30 + 80 + 40 +
// 2) >> 2 = 38.
std::vector<std::pair<int, int>> diagonal_down_left_block3() {
  const int rows[4][4] = {{20, 30, 38, 40}, {30, 38, 40, 40}, {38, 40, 40, 40}, {40, 40, 40, 40}};
  std::vector<std::pair<int, int>> e;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) e.emplace_back(avcdec_luma_position(4 + x, 4 + y), rows[y][x]);
  }
  return e;
}

// Derivation for the plane example: H = 255 · (1 + … + 8) = 9180 and V = 0. That gives a = 16 ·
// 255 = 4080, b = (5 · 9180 + 32) >> 6 = 717 and c = 0. Then x = 2 gives (4096 − 3585) >> 5 = 15,
// x = 7 gives 128, and x = 13 gives 262, clipped to 255.
std::vector<std::pair<int, int>> plane_ramp_rows() {
  const int row[16] = {0, 0, 15, 38, 60, 83, 105, 128, 150, 172, 195, 217, 240, 255, 255, 255};
  std::vector<std::pair<int, int>> e;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) e.emplace_back(avcdec_luma_position(x, y), row[x]);
  }
  return e;
}

// The chroma plane example has H = 0. V is 0 − 4 − 12 + 16 = 0. So a = 16 · (24 + 20) = 704 and
// every sample is (704 + 16) >> 5 = 22.
std::vector<std::pair<int, int>> chroma_flat(int v) {
  std::vector<std::pair<int, int>> e;
  for (int i = 0; i < 64; ++i) {
    e.emplace_back(AVC_POS_CB + i, v);
    e.emplace_back(AVC_POS_CR + i, v);
  }
  return e;
}

// For the two 8x8 DC cases: without the corner, the filtered top sums to 3 + 280 and the left to
// 940, giving (1223 + 8) >> 4 = 76. With the corner at 200, the first top sample becomes 53 and
// the first left sample 126, giving (1298 + 8) >> 4 = 81.
std::vector<Example> examples() {
  return {
      {"8x8 DC without the top-left neighbour",
       [](uint8_t* s) { gradient_edges(s), s[AVC_POS_AVAIL_TOP_LEFT] = 0; },
       [](const AvcDspTable& t, uint8_t* s, const int16_t* r) { t.intra8x8[2](0, s, r, 0); }, quadrant0_all(76)},
      {"8x8 DC with the top-left neighbour",
       [](uint8_t* s) { gradient_edges(s), s[AVC_POS_AVAIL_TOP_LEFT] = 1; },
       [](const AvcDspTable& t, uint8_t* s, const int16_t* r) { t.intra8x8[2](0, s, r, 0); }, quadrant0_all(81)},
      {"8x8 DC with no neighbours",
       [](uint8_t* s) {
         gradient_edges(s);
         s[AVC_POS_AVAIL_TOP] = 0;
         for (int i = 0; i < 4; ++i) s[AVC_POS_AVAIL_LEFT + i] = 0;
       },
       [](const AvcDspTable& t, uint8_t* s, const int16_t* r) { t.intra8x8[2](0, s, r, 0); }, quadrant0_all(128)},
      {"4x4 DC with no neighbours",
       [](uint8_t* s) { s[AVC_POS_AVAIL_TOP] = 0, s[AVC_POS_AVAIL_LEFT] = 0; },
       [](const AvcDspTable& t, uint8_t* s, const int16_t* r) { t.intra4x4[2](0, s, r, 0); },
       {{0, 128}, {3, 128}, {24, 128}, {27, 128}}},
      {"4x4 DC of an inner block averages eight samples",
       [](uint8_t* s) {
         // Block 3's left neighbours are in block 2 and its top neighbours in block 1, both
         // decoded earlier, so no availability byte is needed. The DC is (40 + 84 + 4) >> 3 = 16.
         for (int i = 0; i < 4; ++i) s[avcdec_luma_position(3, 4 + i)] = 10, s[avcdec_luma_position(4 + i, 3)] = 21;
       },
       [](const AvcDspTable& t, uint8_t* s, const int16_t* r) { t.intra4x4[2](3, s, r, 0); },
       {{36, 16}, {63, 16}}},
      {"4x4 diagonal down left with the top-right replaced",
       [](uint8_t* s) {
         for (int x = 0; x < 4; ++x) s[avcdec_luma_position(4 + x, 3)] = static_cast<uint8_t>(10 * (x + 1));
       },
       [](const AvcDspTable& t, uint8_t* s, const int16_t* r) { t.intra4x4[3](3, s, r, 0); },
       diagonal_down_left_block3()},
      {"16x16 plane clips at both ends",
       [](uint8_t* s) {
         for (int i = 0; i < 16; ++i) s[AVC_POS_LEFT + i] = 0, s[AVC_POS_TOP + i] = i < 8 ? 0 : 255;
         s[AVC_POS_CORNER] = 0;
       },
       [](const AvcDspTable& t, uint8_t* s, const int16_t* r) { t.intra16x16[3](s, r); }, plane_ramp_rows()},
      {"chroma plane without gradients averages the two far corners",
       [](uint8_t* s) {
         const uint8_t left[8] = {14, 12, 10, 10, 10, 10, 10, 24};
         for (int base : {AVC_POS_CB, AVC_POS_CR}) {
           for (int i = 0; i < 8; ++i) s[base + AVC_CHROMA_LEFT + i] = left[i], s[base + AVC_CHROMA_TOP + i] = 20;
           s[base + AVC_CHROMA_CORNER] = 20;
         }
       },
       [](const AvcDspTable& t, uint8_t* s, const int16_t*) {
         t.intra_chroma[3](s, s + AVC_POS_CB, s + AVC_POS_CR, nullptr, nullptr, 0);
       },
       chroma_flat(22)},
  };
}

TEST_P(IntraKernels, WorkedExamples) {
  for (const Example& ex : examples()) {
    SCOPED_TRACE(ex.name);
    Work w;
    std::memset(w.s(), 0, 512);
    // 512 bytes is the whole 256-value luma residual.
    std::memset(w.luma.data(), 0, 512);
    w.s()[AVC_POS_ONE] = 1;
    ex.prepare(w.s());
    ex.run(table(), w.s(), w.luma.data());
    for (const auto& [pos, value] : ex.expected) EXPECT_EQ(w.s()[pos], value) << "position " << pos;
    EXPECT_TRUE(w.canaries_intact());
  }
}

// Vertical prediction on block 0 with its quadrant coded: 250 + 10 must clip to 255 and 3 − 10 to
// 0.
TEST_P(IntraKernels, SumsClipAtBothEnds) {
  Work w;
  std::memset(w.s(), 0, 512);
  w.s()[AVC_POS_TOP + 0] = 250;
  w.s()[AVC_POS_TOP + 1] = 3;
  w.luma[0] = 10;
  w.luma[1] = -10;
  table().intra4x4[0](0, w.s(), w.luma.data(), 1);
  EXPECT_EQ(w.s()[0], 255);
  EXPECT_EQ(w.s()[1], 0);
}

// Every entry on arrays of exactly their own size, so that the address sanitizer sees
// any access outside the sample area or a residual block; block 15 and quadrant 3 sit
// at the very end of the luma arrays.
TEST_P(IntraKernels, StayInsideTheirArrays) {
  // Nothing is compared here. Random bytes, including the availability bytes, drive every mode
  // regardless of neighbours, and exact-size heap arrays let the sanitizer catch any stray access.
  Random rng(seed_);
  auto area = std::make_unique<AvcMbSamples>();
  auto luma = std::make_unique<int16_t[]>(256);
  auto cb = std::make_unique<int16_t[]>(64);
  auto cr = std::make_unique<int16_t[]>(64);
  for (uint8_t& b : area->bytes) b = rng.byte();
  random_residual(rng, luma.get(), 256, 300);
  random_residual(rng, cb.get(), 64, 300);
  random_residual(rng, cr.get(), 64, 300);
  for (int mode = 0; mode < 9; ++mode) {
    for (int b = 0; b < 16; ++b) table().intra4x4[mode](b, area->bytes, luma.get(), 0xF);
    for (int q = 0; q < 4; ++q) table().intra8x8[mode](q, area->bytes, luma.get(), 0xF);
  }
  for (int mode = 0; mode < 4; ++mode) {
    table().intra16x16[mode](area->bytes, luma.get());
    table().intra_chroma[mode](area->bytes, area->bytes + AVC_POS_CB, area->bytes + AVC_POS_CR, cb.get(), cr.get(), 2);
  }
}

// Run names come from the set's label, for example Sets/IntraKernels.WorkedExamples/sse2.
INSTANTIATE_TEST_SUITE_P(Sets, IntraKernels, ::testing::ValuesIn(kernel_sets()),
                         [](const ::testing::TestParamInfo<KernelSet>& info) { return std::string(info.param.name); });

// The position tables against their listing.
TEST(IntraPositionTables, MatchTheirListing) {
  // Only the left-column blocks 0, 2, 8 and 10 have distinct left-availability entries, and the
  // top-row blocks 0, 1, 4 and 5 share one top entry. Every other block has 298.
  const uint16_t left_avail[16] = {304, 298, 305, 298, 298, 298, 298, 298, 306, 298, 307, 298, 298, 298, 298, 298};
  const uint16_t top_avail[16] = {302, 302, 298, 298, 302, 302, 298, 298, 298, 298, 298, 298, 298, 298, 298, 298};
  const uint16_t top_left_avail[4] = {301, 302, 303, 298};
  for (int b = 0; b < 16; ++b) {
    EXPECT_EQ(avcdec_intra4x4_edge[13][b], left_avail[b]);
    EXPECT_EQ(avcdec_intra4x4_edge[14][b], top_avail[b]);
  }
  for (int q = 0; q < 4; ++q) EXPECT_EQ(avcdec_intra4x4_edge[15][q], top_left_avail[q]);
  // Blocks whose top-right lies in undecoded samples repeat p[3, -1].
  for (int b : {3, 7, 11, 13, 15}) {
    for (int row = 8; row < 12; ++row) EXPECT_EQ(avcdec_intra4x4_edge[row][b], avcdec_intra4x4_edge[7][b]) << b;
  }
  EXPECT_EQ(avcdec_intra4x4_edge[8][5], 288);
  EXPECT_EQ(avcdec_intra4x4_edge[11][5], 291);
  EXPECT_EQ(avcdec_intra4x4_edge[12][0], 296);

  // For each quadrant, 18 area positions are listed in the order the 8x8 kernels read them.
  const std::array<std::array<uint16_t, 18>, 4> expected8x8 = {{
      {296, 256, 257, 258, 259, 260, 261, 262, 263, 272, 280, 281, 282, 283, 284, 285, 286, 287},
      {279, 7, 15, 23, 31, 39, 47, 55, 63, 280, 288, 289, 290, 291, 292, 293, 294, 295},
      {263, 264, 265, 266, 267, 268, 269, 270, 271, 56, 120, 121, 122, 123, 124, 125, 126, 127},
      {63, 135, 143, 151, 159, 167, 175, 183, 191, 120, 127, 127, 127, 127, 127, 127, 127, 127},
  }};
  EXPECT_EQ(avcdec_intra8x8_edge, expected8x8);
  // The area offset of each 4x4 block's top-left sample, with a stride of 8 inside a quadrant. For
  // example, block 2 is at 32 (row 4 of quadrant 0) and block 4 is at 64 (the start of quadrant
  // 1).
  const uint8_t offsets[16] = {0, 4, 32, 36, 64, 68, 96, 100, 128, 132, 160, 164, 192, 196, 224, 228};
  for (int b = 0; b < 16; ++b) EXPECT_EQ(avcdec_luma4x4_offset[b], offsets[b]);
}

}  // namespace

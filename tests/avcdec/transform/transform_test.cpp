// Inverse transforms, the DC-only fill and inter reconstruction: plain and SSE2 forms
// against a model of the standard's equations, with canaries. (Plain against SSE2 on
// any input: the kernel check, tests/avcdec/kernel_check.)
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/avcdec/kernel_check/kernel_random.h"
#include "avcdec/recon/dsp.h"
#include "avcdec/recon/recon_inter.h"
#include "avcdec/recon/transform.h"
#include "tests/support/guarded_buffer.h"

namespace {

using kernel_test::Random;
template <typename T>
using Guarded = testsupport::GuardedBuffer<T>;

// ---- Model of the inverse transforms, exact integers; nothing when an intermediate value
// leaves the 16-bit range that conforming bitstreams respect.

class RangeCheck {
 public:
  // Returns every intermediate value unchanged and only records whether it left the int16 range.
  // Once ok_ turns false it stays false for the rest of the block.
  int64_t operator()(int64_t v) {
    if (v < -32768 || v > 32767) ok_ = false;
    return v;
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = true;
};

// Reads only c[0..15]. The first loop transforms each row, the second each column of the row
// results, and the last step rounds with (h + 32) >> 6. With only c[0] = 100, every row-pass and
// column-pass value is 100, and (100 + 32) >> 6 = 2 in all sixteen places. The final rounding
// itself is not range-checked.
std::optional<std::array<int, 16>> model4x4(const int16_t* c) {
  RangeCheck r;
  int64_t f[4][4];
  int64_t h[4][4];
  for (int i = 0; i < 4; ++i) {
    const int64_t e0 = r(c[4 * i] + c[4 * i + 2]);
    const int64_t e1 = r(c[4 * i] - c[4 * i + 2]);
    const int64_t e2 = r((c[4 * i + 1] >> 1) - c[4 * i + 3]);
    const int64_t e3 = r(c[4 * i + 1] + (c[4 * i + 3] >> 1));
    f[i][0] = r(e0 + e3);
    f[i][1] = r(e1 + e2);
    f[i][2] = r(e1 - e2);
    f[i][3] = r(e0 - e3);
  }
  for (int j = 0; j < 4; ++j) {
    const int64_t g0 = r(f[0][j] + f[2][j]);
    const int64_t g1 = r(f[0][j] - f[2][j]);
    const int64_t g2 = r((f[1][j] >> 1) - f[3][j]);
    const int64_t g3 = r(f[1][j] + (f[3][j] >> 1));
    h[0][j] = r(g0 + g3);
    h[1][j] = r(g1 + g2);
    h[2][j] = r(g1 - g2);
    h[3][j] = r(g0 - g3);
  }
  // An out-of-range value anywhere in either pass discards the whole block, so callers compare
  // only blocks a conforming stream could carry.
  if (!r.ok()) return std::nullopt;
  std::array<int, 16> out;
  for (int i = 0; i < 16; ++i) out[i] = static_cast<int>((h[i / 4][i % 4] + 32) >> 6);
  return out;
}

// One 8-point pass of clause 8.5.13.2 on the values d[0..7].
std::array<int64_t, 8> model_pass8(const std::array<int64_t, 8>& d, RangeCheck& r) {
  // e1, e3, e5 and e7 use only the odd inputs, and e0, e2, e4 and e6 only the even ones. Each sum
  // is range-checked like those of the 4x4 model.
  const int64_t e0 = r(d[0] + d[4]);
  const int64_t e1 = r(-d[3] + d[5] - d[7] - (d[7] >> 1));
  const int64_t e2 = r(d[0] - d[4]);
  const int64_t e3 = r(d[1] + d[7] - d[3] - (d[3] >> 1));
  const int64_t e4 = r((d[2] >> 1) - d[6]);
  const int64_t e5 = r(-d[1] + d[7] + d[5] + (d[5] >> 1));
  const int64_t e6 = r(d[2] + (d[6] >> 1));
  const int64_t e7 = r(d[3] + d[5] + d[1] + (d[1] >> 1));
  const int64_t f0 = r(e0 + e6), f1 = r(e1 + (e7 >> 2)), f2 = r(e2 + e4), f3 = r(e3 + (e5 >> 2));
  const int64_t f4 = r(e2 - e4), f5 = r((e3 >> 2) - e5), f6 = r(e0 - e6), f7 = r(e7 - (e1 >> 2));
  return {r(f0 + f7), r(f2 + f5), r(f4 + f3), r(f6 + f1), r(f6 - f1), r(f4 - f3), r(f2 - f5), r(f0 - f7)};
}

// Same order as the 4x4 model: all eight rows first, then each column of the row results, rounded
// with (v + 32) >> 6 as the column finishes. With only c[0] = 100 every pass value is 100, so all
// 64 outputs are 2, as in the 4x4 case. r is checked after the loops, so out is filled even for
// blocks that are then discarded.
std::optional<std::array<int, 64>> model8x8(const int16_t* c) {
  RangeCheck r;
  std::array<std::array<int64_t, 8>, 8> rows;
  for (int i = 0; i < 8; ++i) {
    std::array<int64_t, 8> d;
    for (int j = 0; j < 8; ++j) d[j] = c[8 * i + j];
    rows[i] = model_pass8(d, r);
  }
  std::array<int, 64> out;
  for (int j = 0; j < 8; ++j) {
    std::array<int64_t, 8> d;
    for (int i = 0; i < 8; ++i) d[i] = rows[i][j];
    const auto column = model_pass8(d, r);
    for (int i = 0; i < 8; ++i) out[8 * i + j] = static_cast<int>((column[i] + 32) >> 6);
  }
  if (!r.ok()) return std::nullopt;
  return out;
}

struct TransformSet {
  const char* name;
  AvcDspTable table;
};

// Lets gtest print a TransformSet by its name rather than its bytes when a test fails.
void PrintTo(const TransformSet& set, std::ostream* os) { *os << set.name; }

std::vector<TransformSet> transform_sets() {
  std::vector<TransformSet> sets;
  TransformSet plain{"plain", {}};
  avcdec_dsp_fill_transform(&plain.table);
  sets.push_back(plain);
#if AVCDEC_HAVE_SSE2
  TransformSet simd{"sse2", {}};
  // The SSE2 set is filled with the plain functions first, so any entry the SSE2 fill leaves as it
  // is keeps its plain form.
  avcdec_dsp_fill_transform(&simd.table);
  avcdec_dsp_fill_transform_sse2(&simd.table);
  sets.push_back(simd);
#endif
  return sets;
}

// Gives each instantiated test the suffix "plain" or "sse2".
std::string set_name(const ::testing::TestParamInfo<TransformSet>& info) { return info.param.name; }

class Transforms : public ::testing::TestWithParam<TransformSet> {
 protected:
  const AvcDspTable& table() const { return GetParam().table; }
  // Each test puts seed_note(seed_) in a SCOPED_TRACE, so every failure message carries the seed.
  uint32_t seed_ = kernel_test::test_seed();
};

// The 4x4 destination is one block of a quadrant: rows of 8 values, only four of each written.
std::vector<int16_t> run4x4(const AvcDspTable& t, const int16_t* coefficients) {
  // 32 values are four rows of stride 8. Columns 4 to 7 are preset to 0x5A5A and must still hold
  // it after the call, while intact() covers writes past either end.
  Guarded<int16_t> out(32);
  std::fill(out.data(), out.data() + 32, int16_t{0x5A5A});
  t.itrans4x4(coefficients, out.data());
  EXPECT_TRUE(out.intact());
  std::vector<int16_t> block;
  // Collects the block row by row, 16 values, in the order the models use.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      if (x < 4) block.push_back(out[8 * y + x]);
      else EXPECT_EQ(out[8 * y + x], 0x5A5A) << "written outside the block";
    }
  }
  return block;
}

std::vector<int16_t> run8x8(const AvcDspTable& t, const int16_t* coefficients) {
  // All 64 values are returned and compared with the model, so no fill value is set and only the
  // canaries are checked here.
  Guarded<int16_t> out(64);
  t.itrans8x8(coefficients, out.data());
  EXPECT_TRUE(out.intact());
  return std::vector<int16_t>(out.data(), out.data() + 64);
}

TEST_P(Transforms, MatchTheModelOnConformingBlocks) {
  SCOPED_TRACE(kernel_test::seed_note(seed_));
  Random rng(seed_);
  int compared4 = 0;
  int compared8 = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    // Magnitudes range from small to near the int16 limit. Large ones push many blocks out of
    // range, and the models answer those with nullopt.
    const int bound = std::array{64, 1024, 4096, 16384}[rng.range(0, 3)];
    std::array<int16_t, 64> c{};
    // Positions are drawn with repetition, so a later draw can overwrite an earlier one and a
    // block has at most nonzero distinct coefficients.
    const int nonzero = rng.range(1, 64);
    for (int i = 0; i < nonzero; ++i) c[rng.range(0, 63)] = static_cast<int16_t>(rng.range(-bound, bound));
    // The same 64 values serve both sizes; the 4x4 model reads only the first 16.
    if (const auto expected = model4x4(c.data())) {
      const auto got = run4x4(table(), c.data());
      for (int i = 0; i < 16; ++i) ASSERT_EQ(got[i], (*expected)[i]) << "4x4 trial " << trial << " value " << i;
      ++compared4;
    }
    if (const auto expected = model8x8(c.data())) {
      const auto got = run8x8(table(), c.data());
      for (int i = 0; i < 64; ++i) ASSERT_EQ(got[i], (*expected)[i]) << "8x8 trial " << trial << " value " << i;
      ++compared8;
    }
  }
  // Out-of-range blocks are skipped, so these floors keep the test from passing while comparing
  // almost nothing.
  EXPECT_GT(compared4, 5000);
  EXPECT_GT(compared8, 2000);
}

// Known outputs: zeros, DC-only blocks of either sign (an arithmetic shift, not a
// truncation), the largest DC values (the rounding must not wrap), an odd AC value.
TEST_P(Transforms, KnownBlocks) {
  struct Case {
    int position;
    int16_t value;
    int expected_first;
    bool uniform;
  };
  // Worked values: DC 100 gives (100 + 32) >> 6 = 2 and -100 gives -68 >> 6 = -2. 32767 gives
  // 32799 >> 6 = 512 and -32768 gives -32736 >> 6 = -512. 31 gives 63 >> 6 = 0 and -33 gives -1 >>
  // 6 = -1. For coefficient 1 = 3, the 4x4 row pass gives 3, 1, -1, -3, so the first value is (3 +
  // 32) >> 6 = 0.
  const Case cases[] = {{0, 0, 0, true},        {0, 100, 2, true},     {0, -100, -2, true},
                        {0, 32767, 512, true},  {0, -32768, -512, true}, {0, 31, 0, true},
                        {0, -33, -1, true},     {1, 3, 0, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE("coefficient " + std::to_string(k.position) + " = " + std::to_string(k.value));
    std::array<int16_t, 64> c{};
    c[k.position] = k.value;
    const auto b4 = run4x4(table(), c.data());
    const auto b8 = run8x8(table(), c.data());
    EXPECT_EQ(b4[0], k.expected_first);
    EXPECT_EQ(b8[0], k.expected_first);
    // Only the DC-only cases check every value. The AC case gets the first value and, for 4x4, the
    // model comparison below.
    if (k.uniform) {
      for (int16_t v : b4) EXPECT_EQ(v, k.expected_first);
      for (int16_t v : b8) EXPECT_EQ(v, k.expected_first);
    }
    if (const auto m = model4x4(c.data())) {
      for (int i = 0; i < 16; ++i) EXPECT_EQ(b4[i], (*m)[i]);
    }
  }
}

// A DC and one more coefficient, at every position in turn: a transform that treats DC-only
// blocks apart must still notice a lone coefficient anywhere else in the block.
TEST_P(Transforms, DcWithOneMoreCoefficientAtEveryPosition) {
  const int16_t dcs[] = {0, -64, 1000};
  const int16_t values[] = {300, -2048};
  // Positions under 16 are inside the 4x4 block too. From 16 on, only the 8x8 transform sees the
  // extra coefficient.
  for (int position = 1; position < 64; ++position) {
    for (const int16_t dc : dcs) {
      for (const int16_t value : values) {
        SCOPED_TRACE("dc " + std::to_string(dc) + ", " + std::to_string(value) + " at " + std::to_string(position));
        std::array<int16_t, 64> c{};
        c[0] = dc;
        c[position] = value;
        const auto expected8 = model8x8(c.data());
        // These dc and value pairs keep every intermediate within 16 bits; the assert stops the
        // test if one did not.
        ASSERT_TRUE(expected8.has_value());
        EXPECT_EQ(run8x8(table(), c.data()), std::vector<int16_t>(expected8->begin(), expected8->end()));
        if (position >= 16) continue;
        const auto expected4 = model4x4(c.data());
        ASSERT_TRUE(expected4.has_value());
        EXPECT_EQ(run4x4(table(), c.data()), std::vector<int16_t>(expected4->begin(), expected4->end()));
      }
    }
  }
}

// Exact-size arrays, so that the address sanitizer sees any access outside them: the
// coefficients of one block, and the last block or quadrant of the luma residual.
TEST_P(Transforms, StayInsideTheirArrays) {
  auto coefficients4 = std::make_unique<int16_t[]>(16);
  auto coefficients8 = std::make_unique<int16_t[]>(64);
  auto residual = std::make_unique<int16_t[]>(256);
  for (int i = 0; i < 16; ++i) coefficients4[i] = static_cast<int16_t>(i * 37 - 200);
  for (int i = 0; i < 64; ++i) coefficients8[i] = static_cast<int16_t>(i * 11 - 300);
  // The residual is four quadrants of 64 values, rows of stride 8. The block at 228 and the
  // quadrant at 192 both end on index 255, the array's last element. value() throws if the model
  // rejects these inputs, so they must stay in range.
  table().itrans4x4(coefficients4.get(), residual.get() + 228);
  EXPECT_EQ(residual[228], model4x4(coefficients4.get()).value()[0]);
  table().itrans8x8(coefficients8.get(), residual.get() + 192);
  EXPECT_EQ(residual[192], model8x8(coefficients8.get()).value()[0]);
}

INSTANTIATE_TEST_SUITE_P(Sets, Transforms, ::testing::ValuesIn(transform_sets()), set_name);

TEST(DcOnlyFill, EqualsTheTransformOfADcOnlyBlockForEveryValue) {
  // Every int16 DC, 65536 blocks in all.
  for (int dc = -32768; dc <= 32767; ++dc) {
    std::array<int16_t, 16> c{};
    c[0] = static_cast<int16_t>(dc);
    int16_t from_transform[32];
    int16_t filled[32];
    // 77 marks the columns the fill must leave alone. The only input is filled[0], since the fill
    // takes nothing but the destination.
    std::fill(std::begin(filled), std::end(filled), int16_t{77});
    filled[0] = static_cast<int16_t>(dc);
    avcdec_itrans4x4(c.data(), from_transform);
    avcdec_fill_dc_block(filled);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x) {
        if (x < 4) ASSERT_EQ(filled[8 * y + x], from_transform[8 * y + x]) << "dc " << dc;
        else ASSERT_EQ(filled[8 * y + x], 77) << "written outside the block";
      }
    }
    // Also pins each result to the rounding formula itself, e.g. dc -33 gives -1 >> 6 = -1.
    ASSERT_EQ(filled[0], (dc + 32) >> 6);
  }
}

// ---- Inter reconstruction

// The work-area arrays that reconstruction reads and writes, each between canaries.
struct ReconWork {
  // Luma arrays hold a 16x16 area stored quadrant by quadrant, 64 values each, and chroma arrays
  // are 8x8 rasters of stride 8. The model writes its result over the 0 array of each pair.
  Guarded<uint8_t> luma0{256}, luma1{256}, cb0{64}, cb1{64}, cr0{64}, cr1{64};
  Guarded<int16_t> luma_res{256}, cb_res{64}, cr_res{64};

  // bound limits only the residuals; the predictions take any byte.
  void randomise(Random& rng, int bound) {
    for (auto* a : {&luma0, &luma1}) {
      for (int i = 0; i < 256; ++i) (*a)[i] = rng.byte();
    }
    for (auto* a : {&cb0, &cb1, &cr0, &cr1}) {
      for (int i = 0; i < 64; ++i) (*a)[i] = rng.byte();
    }
    for (int i = 0; i < 256; ++i) luma_res[i] = static_cast<int16_t>(rng.range(-bound, bound));
    for (int i = 0; i < 64; ++i) {
      cb_res[i] = static_cast<int16_t>(rng.range(-bound, bound));
      cr_res[i] = static_cast<int16_t>(rng.range(-bound, bound));
    }
  }
  void copy_from(ReconWork& o) {
    luma0.copy_from(o.luma0), luma1.copy_from(o.luma1), cb0.copy_from(o.cb0), cb1.copy_from(o.cb1);
    cr0.copy_from(o.cr0), cr1.copy_from(o.cr1), luma_res.copy_from(o.luma_res), cb_res.copy_from(o.cb_res);
    cr_res.copy_from(o.cr_res);
  }
  // The record of the driver's call for quadrant q.
  AvcReconParams params(int q) {
    // Quadrant q's 4x4 chroma block starts at row 4 * (q >> 1) and column 4 * (q & 1) of the 8x8
    // raster: q = 3 gives 32 + 4 = 36.
    const int chroma_offset = 32 * (q >> 1) + 4 * (q & 1);
    return {luma0.data() + 64 * q, luma1.data() + 64 * q, cb0.data() + chroma_offset, cb1.data() + chroma_offset,
            cr0.data() + chroma_offset, cr1.data() + chroma_offset, q, 0};
  }
  void call(AvcReconFn fn, int q, int cbp) {
    const AvcReconParams p = params(q);
    fn(&p, luma_res.data(), cb_res.data(), cr_res.data(), cbp);
  }
  // The elements of every array, for comparing with the model's copy.
  std::vector<std::vector<uint8_t>> all() const {
    std::vector<std::vector<uint8_t>> arrays;
    auto add = [&arrays](const auto& a) {
      // The residual arrays are compared byte for byte as well, so a kernel that changes them is
      // caught.
      const auto* bytes = reinterpret_cast<const uint8_t*>(a.data());
      arrays.emplace_back(bytes, bytes + a.bytes());
    };
    for (const auto* a : {&luma0, &luma1, &cb0, &cb1, &cr0, &cr1}) add(*a);
    for (const auto* r : {&luma_res, &cb_res, &cr_res}) add(*r);
    return arrays;
  }
  bool intact() const {
    return luma0.intact() && luma1.intact() && cb0.intact() && cb1.intact() && cr0.intact() && cr1.intact() &&
           luma_res.intact() && cb_res.intact() && cr_res.intact();
  }
};

enum class Kind { kList0, kList1, kBi };

// Expected reconstruction of a whole call, written into the model's copy of the arrays.
void model_recon(ReconWork& m, Kind kind, int q, int cbp) {
  // Bi-prediction is the rounded average: 10 and 13 give (10 + 13 + 1) >> 1 = 12.
  auto prediction = [&](int a, int b) { return kind == Kind::kList0 ? a : (kind == Kind::kList1 ? b : (a + b + 1) >> 1); };
  // Bit q of cbp codes luma quadrant q, and any cbp of 16 or more codes chroma. For example, cbp
  // 0x2 codes only quadrant 1's luma.
  const bool luma = (cbp >> q) & 1;
  const bool chroma = cbp >= 16;
  // With list-0 prediction and no residual, the 0 array already holds the result, so nothing
  // changes. List-1 and bi must still write their prediction when uncoded.
  if (luma || kind != Kind::kList0) {
    for (int i = 0; i < 64; ++i) {
      const int at = 64 * q + i;
      const int pred = prediction(m.luma0[at], m.luma1[at]);
      // Sums are clamped to 0..255, so 250 + 10 gives 255.
      m.luma0[at] = static_cast<uint8_t>(luma ? std::clamp(pred + m.luma_res[at], 0, 255) : pred);
    }
  }
  if (chroma || kind != Kind::kList0) {
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        const int at = 8 * (4 * (q >> 1) + y) + 4 * (q & 1) + x;
        const int pred_cb = prediction(m.cb0[at], m.cb1[at]);
        const int pred_cr = prediction(m.cr0[at], m.cr1[at]);
        m.cb0[at] = static_cast<uint8_t>(chroma ? std::clamp(pred_cb + m.cb_res[at], 0, 255) : pred_cb);
        m.cr0[at] = static_cast<uint8_t>(chroma ? std::clamp(pred_cr + m.cr_res[at], 0, 255) : pred_cr);
      }
    }
  }
}

class Reconstruction : public ::testing::TestWithParam<TransformSet> {
 protected:
  const AvcReconFn* recon() const { return GetParam().table.recon; }
  uint32_t seed_ = kernel_test::test_seed();
};

TEST_P(Reconstruction, DefaultEntriesMatchTheModel) {
  SCOPED_TRACE(kernel_test::seed_note(seed_));
  Random rng(seed_);
  // Entries 0 and 1 are both checked against list-0 prediction, entry 2 against list 1 and entry 3
  // against the average.
  const std::pair<int, Kind> entries[] = {{0, Kind::kList0}, {1, Kind::kList0}, {2, Kind::kList1}, {3, Kind::kBi}};
  for (int trial = 0; trial < 3000; ++trial) {
    for (const auto& [column, kind] : entries) {
      const int q = rng.range(0, 3);
      const int cbp = rng.range(0, 47);
      ReconWork w;
      // Bound 4096 pushes many sums past 0 or 255; bound 300 keeps most inside.
      w.randomise(rng, rng.coin() ? 300 : 4096);
      ReconWork m;
      // The model works on a copy made before the call, so both start from the same bytes.
      m.copy_from(w);
      w.call(recon()[column], q, cbp);
      model_recon(m, kind, q, cbp);
      ASSERT_EQ(w.all(), m.all()) << "trial " << trial << " column " << column << " quadrant " << q << " cbp " << cbp;
      ASSERT_TRUE(w.intact()) << "written outside the arrays: trial " << trial << " column " << column;
    }
  }
}

TEST_P(Reconstruction, ClipsAndKeepsUncodedQuadrants) {
  ReconWork w;
  Random rng(1);
  w.randomise(rng, 100);
  // Index 64 is the first value of quadrant 1, which the call below codes with cbp 0x2: 250 + 10
  // clips to 255 and 3 - 10 clips to 0.
  w.luma0[64] = 250;
  w.luma_res[64] = 10;
  w.luma0[65] = 3;
  w.luma_res[65] = -10;
  const std::vector<uint8_t> quadrant0(w.luma0.data(), w.luma0.data() + 64);
  w.call(recon()[1], 1, 0x2);
  EXPECT_EQ(w.luma0[64], 255);
  EXPECT_EQ(w.luma0[65], 0);
  // Chroma-only pattern: no luma quadrant changes, every chroma block takes its residual.
  const std::vector<uint8_t> luma_before(w.luma0.data(), w.luma0.data() + 256);
  const uint8_t cb_before = w.cb0[63];
  // cbp 16 has no luma bit, so with the list-0 entry the luma must stay unchanged. cb0[63] lies in
  // quadrant 3's chroma block (8 * 7 + 4 + 3) and is reached once by this loop.
  for (int q = 0; q < 4; ++q) w.call(recon()[1], q, 16);
  EXPECT_EQ(0, std::memcmp(luma_before.data(), w.luma0.data(), 256));
  EXPECT_EQ(w.cb0[63], std::clamp(cb_before + w.cb_res[63], 0, 255));
}

TEST_P(Reconstruction, TableShape) {
  // Entries 0 to 3 are the unweighted ones that DefaultEntriesMatchTheModel calls.
  for (int column = 0; column < 4; ++column) EXPECT_NE(recon()[column], nullptr) << column;
  EXPECT_NE(recon()[4], nullptr);  // column 0 of the weighted rows is the list-0 kernel
  EXPECT_NE(recon()[9], nullptr);  // implicit weighting leaves single-list prediction as is
  for (int column = 0; column < 4; ++column) EXPECT_EQ(recon()[12 + column], nullptr) << column;
}

TEST_P(Reconstruction, StayInsideTheirArrays) {
  auto luma = std::make_unique<uint8_t[]>(256);
  auto cb = std::make_unique<uint8_t[]>(64);
  auto cr = std::make_unique<uint8_t[]>(64);
  auto luma_res = std::make_unique<int16_t[]>(256);
  auto cb_res = std::make_unique<int16_t[]>(64);
  auto cr_res = std::make_unique<int16_t[]>(64);
  // Exact-size arrays for the address sanitizer; both prediction pointers of a call share one
  // array.
  for (int i = 0; i < 256; ++i) luma[i] = static_cast<uint8_t>(i), luma_res[i] = static_cast<int16_t>(i % 7 - 3);
  for (int i = 0; i < 64; ++i) cb[i] = cr[i] = static_cast<uint8_t>(i), cb_res[i] = cr_res[i] = 1;
  for (int entry = 0; entry < 16; ++entry) {
    if (!recon()[entry]) continue;
    for (int q = 0; q < 4; ++q) {
      const int chroma_offset = 32 * (q >> 1) + 4 * (q & 1);
      const AvcReconParams p{luma.get() + 64 * q, luma.get() + 64 * q, cb.get() + chroma_offset,
                             cb.get() + chroma_offset, cr.get() + chroma_offset, cr.get() + chroma_offset, q, 0};
      // 0x2F codes all four luma quadrants and, being at least 16, chroma too, so each set entry
      // reads and writes every residual and picture area of each quadrant.
      recon()[entry](&p, luma_res.get(), cb_res.get(), cr_res.get(), 0x2F);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, Reconstruction, ::testing::ValuesIn(transform_sets()), set_name);

}  // namespace

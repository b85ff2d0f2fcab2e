// Residual decoding round-tripped through the test encoder: significance maps
// and levels of every block category (frame and field), and whole macroblock
// residuals whose coded_block_flag contexts, stored flags, scaling, scan
// placement and transforms are checked against the test's own reference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "avcdec/recon/transform.h"
#include "avcdec/syntax/cabac_init.h"
#include "avcdec/syntax/cabac_residual.h"
#include "tests/avcdec/cabac/test_encoder.h"

namespace {

// Context offsets by category 0..5 (5: 8x8 luma), as the test knows them.
const int kSig[2][6] = {{105, 120, 134, 149, 152, 402}, {277, 292, 306, 321, 324, 436}};
// last_significant_coeff_flag offsets, with the frame row first and the field row second, by
// category.
const int kLast[2][6] = {{166, 181, 195, 210, 213, 417}, {338, 353, 367, 382, 385, 451}};
// coeff_abs_level_minus1 offsets, which are the same for frame and field.
const int kAbs[6] = {227, 237, 247, 257, 266, 426};
// coded_block_flag offsets exist only for categories 0..4; no flag is ever written for an 8x8
// block (category 5).
const int kCbf[5] = {85, 89, 93, 97, 101};
// The number of coefficients per category. For example, 15 for the AC categories 1 and 4, whose DC
// is coded separately, and 4 for chroma DC.
const int kMaxCoeff[6] = {16, 15, 16, 4, 15, 64};

// Writes a block given its coefficients in scanning order (at least one nonzero).
void put_block(TestCabacEncoder& enc, int cat, int field, const std::vector<int>& coeffs) {
  // `coeffs` must have a nonzero entry; `last` becomes the index of the highest one.
  const int max = kMaxCoeff[cat];
  int last = max - 1;
  while (coeffs[last] == 0) --last;
  // Writes the significance map. Each position below max - 1 gets significant_coeff_flag, and each
  // nonzero one also gets last_significant_coeff_flag; writing stops once `last` is flagged. When
  // `last` is max - 1, no last flag is written and the decoder infers the final coefficient. For
  // 8x8 blocks, ctxIdxInc comes from the tables; for the other categories it is the position
  // itself.
  for (int i = 0; i < max - 1; ++i) {
    const int sig_inc = cat == 5 ? (field ? kAvcCabacSig8x8Field[i] : kAvcCabacSig8x8Frame[i]) : i;
    const int last_inc = cat == 5 ? kAvcCabacLast8x8[i] : i;
    enc.decision(kSig[field][cat] + sig_inc, coeffs[i] != 0);
    if (coeffs[i] != 0) {
      enc.decision(kLast[field][cat] + last_inc, i == last);
      if (i == last) break;
    }
  }
  // Levels are written in reverse scanning order. eq1 counts the levels already written with
  // magnitude 1, and gt1 counts those with magnitude above 1.
  int eq1 = 0, gt1 = 0;
  for (int i = last; i >= 0; --i) {
    if (!coeffs[i]) continue;
    const int v = std::abs(coeffs[i]) - 1;
    // This is the first-bin increment: 0 once any level above 1 has been seen, otherwise 1 + eq1
    // capped at 4. Example: after two 1s, the increment is 3.
    const int inc0 = gt1 ? 0 : std::min(4, 1 + eq1);
    // Later bins use 5 + gt1, capped at 9, or at 8 for chroma DC (category 3).
    const int inc1 = 5 + std::min(4 - (cat == 3), gt1);
    // The prefix is unary with at most 14 ones, and the terminating 0 is written only when v < 14.
    // Example: level -16 gives v = 15, so 14 ones, an Exp-Golomb (k=0) suffix of 1, and a sign bin
    // of 1.
    const int prefix = std::min(v, 14);
    for (int b = 0; b < prefix; ++b) enc.decision(kAbs[cat] + (b == 0 ? inc0 : inc1), 1);
    if (prefix < 14) enc.decision(kAbs[cat] + (prefix == 0 ? inc0 : inc1), 0);
    // The suffix carries the rest of v and is written only once the prefix has reached 14 ones.
    if (v >= 14) enc.exp_golomb(uint32_t(v - 14), 0);
    enc.bypass(coeffs[i] < 0);
    if (v == 0) ++eq1; else ++gt1;
  }
}

int random_level(std::mt19937& rng) {
  // Mostly 1s, to drive eq1. The values 14, 15 and 16 give v = 13, 14 and 15, which sit around the
  // 14-bin prefix cap. The large values exercise long Exp-Golomb suffixes.
  static const int kMagnitudes[] = {1, 1, 1, 1, 2, 2, 3, 5, 14, 15, 16, 40, 300, 2000};
  const int m = kMagnitudes[rng() % (sizeof(kMagnitudes) / sizeof(int))];
  return rng() % 2 ? -m : m;
}

std::vector<int> random_coeffs(std::mt19937& rng, int cat) {
  const int max = kMaxCoeff[cat];
  std::vector<int> c(size_t(max), 0);
  // Each position is nonzero with probability (2·density + 1)/8, which is 1/8 to 7/8.
  const int density = int(rng() % 4);
  for (int i = 0; i < max; ++i)
    if (int(rng() % 8) < density * 2 + 1) c[size_t(i)] = random_level(rng);
  if (rng() % 5 == 0) std::fill(c.begin(), c.end(), 0);  // single coefficient at an end
  bool any = false;
  for (int v : c) any |= v != 0;
  // This also guarantees the nonzero coefficient that put_block requires.
  if (!any) c[rng() % 2 ? 0 : size_t(max - 1)] = random_level(rng);
  return c;
}

// Picks a random kind, QP and idc, then copies the decoder's contexts to the encoder. This must
// run before anything is encoded, so both sides start from the same probabilities.
void start(std::mt19937& rng, TestCabacEncoder& enc, AvcCabac& dec) {
  avcdec_cabac_init_contexts(&dec, rng() % 2 ? 2u : 0u, int(rng() % 52), rng() % 3);
  std::memcpy(enc.ctx, dec.ctx, sizeof(enc.ctx));
}

// Category follows run % 6 and field follows (run / 6) % 2, so each of the 12 pairs gets 50 runs.
// Each run codes six blocks so that contexts carry over from block to block.
TEST(CabacResidual, BlocksOfEveryCategoryRoundTrip) {
  std::mt19937 rng(31337);
  for (int run = 0; run < 600; ++run) {
    const int cat = run % 6, field = (run / 6) % 2;
    TestCabacEncoder enc;
    AvcCabac dec{};
    start(rng, enc, dec);
    std::vector<std::vector<int>> blocks;
    for (int b = 0; b < 6; ++b) {
      blocks.push_back(random_coeffs(rng, cat));
      put_block(enc, cat, field, blocks.back());
    }
    enc.terminate(1);
    const std::vector<uint8_t> data = enc.bytes();
    // The data is attached at bit offset 0, and then the engine is initialised from it; these two
    // calls must come in this order.
    avcdec_cabac_attach(&dec, data.data(), uint32_t(data.size()), 0);
    avcdec_cabac_init_engine(&dec);
    for (const auto& want : blocks) {
      int16_t levels[64];
      uint8_t positions[64];
      // The last allowed index is passed as maxNumCoeff - 1. The call returns how many levels it
      // stored, and positions[] runs in strictly decreasing scanning order, as the loop asserts.
      const int n = avcdec_cabac_residual_block(&dec, levels, positions, kMaxCoeff[cat] - 1, cat, field);
      std::vector<int> got(want.size(), 0);
      for (int i = 0; i < n; ++i) {
        ASSERT_LT(positions[i], want.size());
        if (i > 0) {
          ASSERT_LT(positions[i], positions[i - 1]) << "reverse scanning order";
        }
        got[positions[i]] = levels[i];
      }
      ASSERT_EQ(got, want) << "run " << run << " cat " << cat << " field " << field;
    }
    EXPECT_EQ(avcdec_cabac_terminate(&dec), 1);
  }
}

// ---- Whole macroblocks ----

struct Fixture {
  // Context and motion records for the current macroblock and its left and above neighbours.
  AvcMbContext cur{}, left{}, above{};
  AvcMbMotion cur_m{}, left_m{}, above_m{};
  AvcDequantTables dq{};
  // Luma is stored as four 8x8 quadrants of 64 values each, with stride 8; each chroma plane is
  // one 8x8 block.
  alignas(16) int16_t luma[256];
  alignas(16) int16_t cb[64];
  alignas(16) int16_t cr[64];
  AvcCabacResidual res{};
  // Bundles pointers into this fixture, so the fixture must outlive the returned value.
  AvcCabacMb mb() { return AvcCabacMb{&cur, &left, &above, &cur_m, &left_m, &above_m}; }
};

void randomise_neighbour(std::mt19937& rng, AvcMbContext& c) {
  // Reset first so that every field not randomised below is zero.
  c = AvcMbContext{};
  // A neighbour is available with probability 2/3.
  c.available = int8_t(rng() % 3 != 0);
  for (auto& f : c.coded) f = uint8_t(rng() % 2);
  for (auto& f : c.cb_ac_coded) f = uint8_t(rng() % 2);
  for (auto& f : c.cr_ac_coded) f = uint8_t(rng() % 2);
  c.cb_dc_coded = uint8_t(rng() % 2);
  c.cr_dc_coded = uint8_t(rng() % 2);
  c.luma_dc_coded = uint8_t(rng() % 2);
}

// Computed in 64 bits and then truncated to int16, so the decoder must reproduce the same 16-bit
// wrap. Example: c=3, scale=20, qp=14 gives (60 << 2) + 8 = 248, and 248 >> 4 = 15.
int16_t scaled(int c, int scale, int qp, int round, int bits) {
  return int16_t((((int64_t(c) * scale) << (qp / 6)) + round) >> bits);
}

// The expected state, built by the encoder side as it writes.
struct Expect {
  // These are the flags the decoder must leave in `cur`; they start at zero and are filled in as
  // blocks are written.
  AvcMbContext flags{};
  alignas(16) int16_t luma[256];
  alignas(16) int16_t cb[64];
  alignas(16) int16_t cr[64];
};

// Maps a 4x4 block index to its top-left offset in the quadrant layout. Example: blk 7 is in
// quadrant 1 (+64), lower half (+32), right column (+4), giving 100.
int luma_offset(int blk) { return 64 * (blk >> 2) + 32 * ((blk >> 1) & 1) + 4 * (blk & 1); }
// Offset of chroma block k in an 8x8 plane with stride 8; for example, k=3 gives 36.
int chroma_offset(int k) { return 32 * (k >> 1) + 4 * (k & 1); }
// Column (0..3) of block b in the macroblock's 4x4 grid; for example, b=6 gives 2.
int bx(int b) { return (b & 1) + 2 * ((b >> 2) & 1); }
// Row of block b; for example, b=6 gives 1.
int by(int b) { return ((b >> 1) & 1) + 2 * (b >> 3); }
// The inverse of bx and by; for example, bat(2, 1) = 4 + 2 = 6.
int bat(int x, int y) { return 8 * (y / 2) + 4 * (x / 2) + 2 * (y % 2) + (x % 2); }

// Writes one macroblock's residual through the encoder in the decoder's reading order, and records
// the expected flags and samples in `e`. Flags stored in e.flags feed the contexts of later
// blocks, so the order of calls matters.
struct MbWriter {
  TestCabacEncoder& enc;
  Fixture& f;
  Expect& e;
  std::mt19937& rng;
  int intra, field, qp_y, qp_cb, qp_cr;

  // An unavailable neighbour counts as coded for intra macroblocks and as not coded for inter
  // ones.
  int neighbour_or_default(const AvcMbContext& n, uint8_t flag) const { return n.available ? flag : intra; }

  // ctxIdxInc is a + 2b. A block inside the macroblock uses its own left or above block's flag; an
  // edge block uses column 3 of the left neighbour or row 3 of the above neighbour. Example: blk 5
  // (x=3, y=0) takes a from block 4 and b from the above neighbour's block 15.
  int luma_inc(int blk) const {
    const int x = bx(blk), y = by(blk);
    const int a = x > 0 ? e.flags.coded[bat(x - 1, y)] : neighbour_or_default(f.left, f.left.coded[bat(3, y)]);
    const int b = y > 0 ? e.flags.coded[bat(x, y - 1)] : neighbour_or_default(f.above, f.above.coded[bat(x, 3)]);
    return a + 2 * b;
  }
  // Each component and qp % 6 has a row of 32: 16 intra entries, then 16 inter entries.
  const int16_t* scale4(int comp, int qp) const { return f.dq.scale4x4[comp][qp % 6] + (intra ? 0 : 16); }

  // A 4x4 block with coefficients from scanning position `first` (1 for AC blocks).
  void block4x4(int cat, int comp, int qp, bool coded, int16_t* dest, int first) {
    // For AC blocks (first = 1), dest[0] already holds the scaled DC, so it is copied without
    // scaling again. Scanning position p maps to scan index p + first.
    alignas(16) int16_t coeffs[16] = {};
    if (first) coeffs[0] = dest[0];
    if (coded) {
      const std::vector<int> c = random_coeffs(rng, cat);
      put_block(enc, cat, field, c);
      for (size_t p = 0; p < c.size(); ++p) {
        const int raster = kAvcCabacScan4x4[field][p + size_t(first)];
        if (c[p]) coeffs[raster] = scaled(c[p], scale4(comp, qp)[raster], qp, 8, 4);
      }
    }
    // An uncoded block with no DC is zeroed as four rows of four values at stride 8, without a
    // transform. An uncoded AC block still transforms its DC.
    if (!coded && !first) {
      for (int r = 0; r < 4; ++r) std::memset(dest + 8 * r, 0, 8);
      return;
    }
    avcdec_itrans4x4(coeffs, dest);
  }

  void luma4x4(int blk) {
    const int coded = int(rng() % 2);
    // A random coded_block_flag, written in the context of category 2.
    enc.decision(kCbf[2] + luma_inc(blk), coded);
    // total_coeff is recorded as 0 or 1, matching the flag.
    e.flags.coded[blk] = e.flags.total_coeff[blk] = uint8_t(coded);
    block4x4(2, 0, qp_y, coded, e.luma + luma_offset(blk), 0);
  }

  // No coded_block_flag is written for 8x8 blocks; the quadrant is always coded when its cbp bit
  // is set.
  void luma8x8(int q) {
    const std::vector<int> c = random_coeffs(rng, 5);
    put_block(enc, 5, field, c);
    alignas(16) int16_t coeffs[64] = {};
    for (size_t p = 0; p < 64; ++p) {
      const int raster = kAvcCabacScan8x8[field][p];
      // Each row of scale8x8 holds 64 intra entries followed by 64 inter entries; rounding is 32,
      // with a shift of 6.
      if (c[p]) coeffs[raster] = scaled(c[p], f.dq.scale8x8[qp_y % 6][raster + (intra ? 0 : 64)], qp_y, 32, 6);
    }
    avcdec_itrans8x8(coeffs, e.luma + 64 * q);
    // All four 4x4 flags of the quadrant are set to 1.
    for (int j = 0; j < 4; ++j) e.flags.coded[4 * q + j] = e.flags.total_coeff[4 * q + j] = 1;
  }

  // `value` is cbp >> 4: 0 means no chroma, 1 means DC only, 2 means DC and AC. The DC pass writes
  // Cb and then Cr.
  void chroma(int value) {
    if (value == 0) return;  // flags stay 0
    for (int comp = 1; comp <= 2; ++comp) {
      const bool is_cb = comp == 1;
      // Chroma DC contexts look only at the neighbours' DC flags.
      const int inc = neighbour_or_default(f.left, is_cb ? f.left.cb_dc_coded : f.left.cr_dc_coded) +
                      2 * neighbour_or_default(f.above, is_cb ? f.above.cb_dc_coded : f.above.cr_dc_coded);
      const int coded = int(rng() % 2);
      enc.decision(kCbf[3] + inc, coded);
      (is_cb ? e.flags.cb_dc_coded : e.flags.cr_dc_coded) = uint8_t(coded);
      int c[4] = {0, 0, 0, 0};
      if (coded) {
        const std::vector<int> v = random_coeffs(rng, 3);
        put_block(enc, 3, field, v);
        for (int i = 0; i < 4; ++i) c[i] = v[size_t(i)];
      }
      // A 2x2 Hadamard transform. Example: c = {1, 2, 3, 4} gives {10, -2, -4, 0}.
      const int fv[4] = {c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3], c[0] + c[1] - c[2] - c[3],
                         c[0] - c[1] - c[2] + c[3]};
      const int qp = is_cb ? qp_cb : qp_cr;
      int16_t* plane = is_cb ? e.cb : e.cr;
      // Each 2x2 result becomes the DC of one 4x4 chroma block, scaled with entry 0, rounding 0
      // and a shift of 5. An uncoded DC writes zeros.
      for (int k = 0; k < 4; ++k) plane[chroma_offset(k)] = scaled(fv[k], scale4(comp, qp)[0], qp, 0, 5);
    }
    // With DC only, each chroma block is completed by avcdec_fill_dc_block, and no AC flags are
    // written.
    if (value == 1) {
      for (int k = 0; k < 4; ++k) {
        avcdec_fill_dc_block(e.cb + chroma_offset(k));
        avcdec_fill_dc_block(e.cr + chroma_offset(k));
      }
      return;
    }
    // The AC pass writes all four Cb blocks, then all four Cr blocks.
    for (int comp = 1; comp <= 2; ++comp) {
      uint8_t* cur_flags = comp == 1 ? e.flags.cb_ac_coded : e.flags.cr_ac_coded;
      const uint8_t* left_flags = comp == 1 ? f.left.cb_ac_coded : f.left.cr_ac_coded;
      const uint8_t* above_flags = comp == 1 ? f.above.cb_ac_coded : f.above.cr_ac_coded;
      for (int k = 0; k < 4; ++k) {
        // An odd k takes block k - 1 of this macroblock; an even k takes the left neighbour's
        // block k + 1. In the same way, k with bit 2 set takes block k - 2, and otherwise the
        // above neighbour's block k + 2. Example: k=2 uses left block 3 and own block 0.
        const int a = (k & 1) ? cur_flags[k - 1] : neighbour_or_default(f.left, left_flags[k + 1]);
        const int b = (k & 2) ? cur_flags[k - 2] : neighbour_or_default(f.above, above_flags[k + 2]);
        const int coded = int(rng() % 2);
        enc.decision(kCbf[4] + a + 2 * b, coded);
        cur_flags[k] = uint8_t(coded);
        block4x4(4, comp, comp == 1 ? qp_cb : qp_cr, coded, (comp == 1 ? e.cb : e.cr) + chroma_offset(k), 1);
      }
    }
  }

  void intra16x16(int cbp) {
    // The DC flag's context uses only the neighbours' luma_dc_coded.
    const int inc = neighbour_or_default(f.left, f.left.luma_dc_coded) + 2 * neighbour_or_default(f.above, f.above.luma_dc_coded);
    const int coded = int(rng() % 2);
    enc.decision(kCbf[0] + inc, coded);
    e.flags.luma_dc_coded = uint8_t(coded);
    int c[16] = {};
    if (coded) {
      const std::vector<int> v = random_coeffs(rng, 0);
      put_block(enc, 0, field, v);
      // The 16 DC levels are placed in raster order using the frame or field scan.
      for (int p = 0; p < 16; ++p) c[kAvcCabacScan4x4[field][p]] = v[size_t(p)];
    }
    // f = H c H with H the 4x4 Hadamard matrix.
    static const int H[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        int sum = 0;
        for (int a = 0; a < 4; ++a)
          for (int b = 0; b < 4; ++b) sum += H[i][a] * c[4 * a + b] * H[b][j];
        // Result (i, j) is the DC of the block in column j, row i, scaled with luma entry 0,
        // rounding 32 and a shift of 6.
        e.luma[luma_offset(bat(j, i))] = scaled(sum, f.dq.scale4x4[0][qp_y % 6][0], qp_y, 32, 6);
      }
    }
    // cbp & 15 is either 0 or 15 here. With 15, each block gets a category 1 flag and an AC pass;
    // with 0, each block is completed from its DC alone. total_coeff is never written here.
    for (int blk = 0; blk < 16; ++blk) {
      if (cbp & 15) {
        const int ac = int(rng() % 2);
        enc.decision(kCbf[1] + luma_inc(blk), ac);
        e.flags.coded[blk] = uint8_t(ac);
        block4x4(1, 0, qp_y, ac, e.luma + luma_offset(blk), 1);
      } else {
        avcdec_fill_dc_block(e.luma + luma_offset(blk));
      }
    }
    chroma(cbp >> 4);
  }
};

// 8x8 blocks with a single coefficient, at the DC and elsewhere, with levels
// whose scaled value wraps in 16 bits: the decoded quadrant equals the 8x8
// transform of the scaled block, and the other quadrants stay as they were.
TEST(CabacResidual, Lone8x8CoefficientGivesTheTransformedBlock) {
  struct Case {
    int position, level, qp;
  };
  // Positions include DC, neighbours of DC and the final two. Levels such as 2000 at qp 51 wrap:
  // with a scale of 16, (2000 · 16 << 8) + 32 >> 6 = 128000, which int16 stores as -3072.
  const Case kCases[] = {
      {0, 1, 28}, {0, -1, 0},  {0, 3, 51}, {0, 2000, 51}, {0, -300, 45},
      {1, 1, 28}, {2, -2, 30}, {9, 5, 20}, {62, 1, 36},   {63, -40, 51},
  };
  for (const Case& c : kCases) {
    for (int field = 0; field < 2; ++field) {
      for (int intra = 0; intra < 2; ++intra) {
        Fixture f;
        // A deterministic ramp, so the scale differs from one raster position to the next.
        for (auto& row : f.dq.scale8x8)
          for (int k = 0; k < 128; ++k) row[k] = int16_t(16 + k % 50);
        std::vector<int> coeffs(64, 0);
        coeffs[size_t(c.position)] = c.level;
        // Each combination of position, field and intra gets its own repeatable starting state.
        std::mt19937 rng(uint32_t(c.position * 4 + field * 2 + intra));
        TestCabacEncoder enc;
        AvcCabac dec{};
        start(rng, enc, dec);
        put_block(enc, 5, field, coeffs);
        enc.terminate(1);
        const std::vector<uint8_t> data = enc.bytes();
        avcdec_cabac_attach(&dec, data.data(), uint32_t(data.size()), 0);
        avcdec_cabac_init_engine(&dec);

        alignas(16) int16_t want[256];
        for (int i = 0; i < 256; ++i) want[i] = f.luma[i] = int16_t(1000 + i);
        // cbp = 1 << q with transform8x8 on decodes only quadrant q. Comparing the whole buffer
        // then also checks that the other three quadrants keep 1000 + i.
        const int q = c.position % 4;
        const int raster = kAvcCabacScan8x8[field][c.position];
        alignas(16) int16_t scaled_block[64] = {};
        scaled_block[raster] = scaled(c.level, f.dq.scale8x8[c.qp % 6][raster + (intra ? 0 : 64)], c.qp, 32, 6);
        avcdec_itrans8x8(scaled_block, want + 64 * q);

        // The chroma QPs are 0 because cbp has no chroma bits.
        f.res =
            AvcCabacResidual{f.luma, f.cb, f.cr, &f.dq, avcdec_itrans4x4, avcdec_itrans8x8, c.qp, 0, 0, intra, field};
        AvcCabacMb mb = f.mb();
        avcdec_cabac_residual(&dec, &mb, &f.res, 1 << q, 1);
        EXPECT_EQ(avcdec_cabac_terminate(&dec), 1);
        EXPECT_EQ(std::memcmp(f.luma, want, sizeof(want)), 0)
            << "position " << c.position << " level " << c.level << " qp " << c.qp << " field " << field << " intra "
            << intra;
      }
    }
  }
}

TEST(CabacResidual, MacroblocksRoundTripWithFlagsScalingAndTransforms) {
  std::mt19937 rng(2718);
  // Every third run is Intra 16x16; the rest are other intra or inter macroblocks with random cbp
  // and transform size.
  for (int run = 0; run < 400; ++run) {
    Fixture f;
    randomise_neighbour(rng, f.left);
    randomise_neighbour(rng, f.above);
    for (auto& plane : f.dq.scale4x4)
      for (auto& row : plane)
        for (auto& v : row) v = int16_t(6 + rng() % 60);
    for (auto& row : f.dq.scale8x8)
      for (auto& v : row) v = int16_t(6 + rng() % 60);
    const bool i16 = run % 3 == 0;
    const int intra = i16 ? 1 : int(rng() % 2);
    const int field = int(rng() % 2);
    // For I16, cbp is (0 or 15) + 16 · (0..2); otherwise it is 0..47, with luma bits 0..15 plus a
    // chroma value of 0..2.
    const int cbp = i16 ? int(rng() % 2) * 15 + 16 * int(rng() % 3) : int(rng() % 48);
    const int t8 = i16 ? 0 : int(rng() % 2);
    const int qp_y = int(rng() % 52), qp_cb = int(rng() % 52), qp_cr = int(rng() % 52);
    f.cur_m.mb_type = i16 ? 30 : (intra ? 23 : 18);

    Expect e;
    for (int i = 0; i < 256; ++i) e.luma[i] = f.luma[i] = int16_t(1000 + i);  // uncoded quadrants keep these
    for (int i = 0; i < 64; ++i) e.cb[i] = f.cb[i] = e.cr[i] = f.cr[i] = int16_t(-i);
    TestCabacEncoder enc;
    AvcCabac dec{};
    start(rng, enc, dec);
    // Luma quadrants are written first and chroma last, the same order in which the decoder reads
    // them.
    MbWriter w{enc, f, e, rng, intra, field, qp_y, qp_cb, qp_cr};
    if (i16) {
      w.intra16x16(cbp);
    } else {
      for (int q = 0; q < 4; ++q) {
        if (!((cbp >> q) & 1)) continue;
        if (t8) {
          w.luma8x8(q);
        } else {
          for (int j = 0; j < 4; ++j) w.luma4x4(4 * q + j);
        }
      }
      w.chroma(cbp >> 4);
    }
    enc.terminate(1);
    const std::vector<uint8_t> data = enc.bytes();
    avcdec_cabac_attach(&dec, data.data(), uint32_t(data.size()), 0);
    avcdec_cabac_init_engine(&dec);

    // The decoder starts from stale flags, which it must overwrite.
    std::memset(f.cur.coded, 1, sizeof(f.cur.coded));
    std::memset(f.cur.total_coeff, 1, sizeof(f.cur.total_coeff));
    std::memset(f.cur.cb_ac_coded, 1, 4);
    std::memset(f.cur.cr_ac_coded, 1, 4);
    f.cur.cb_dc_coded = f.cur.cr_dc_coded = f.cur.luma_dc_coded = 1;
    if (i16) {
      // Luma coded flags of uncoded I16 quadrants are cleared; their copies are left alone.
      std::memset(e.flags.total_coeff, 1, sizeof(e.flags.total_coeff));
      if ((cbp & 15) == 0) std::memset(e.flags.coded, 0, 16);
    }
    // The AvcCabacResidual fields follow the same order as in the lone 8x8 test: buffers, tables,
    // transforms, the three QPs, intra and field.
    f.res = AvcCabacResidual{f.luma, f.cb, f.cr, &f.dq, avcdec_itrans4x4, avcdec_itrans8x8, qp_y, qp_cb, qp_cr, intra, field};
    AvcCabacMb mb = f.mb();
    if (i16) {
      avcdec_cabac_residual_i16x16(&dec, &mb, &f.res, cbp);
    } else {
      avcdec_cabac_residual(&dec, &mb, &f.res, cbp, t8);
    }
    ASSERT_EQ(avcdec_cabac_terminate(&dec), 1) << "run " << run;
    const std::string where = "run " + std::to_string(run) + " cbp " + std::to_string(cbp) + " t8 " +
                              std::to_string(t8) + " i16 " + std::to_string(i16);
    EXPECT_EQ(std::memcmp(f.cur.coded, e.flags.coded, 16), 0) << where;
    EXPECT_EQ(std::memcmp(f.cur.total_coeff, e.flags.total_coeff, 16), 0) << where;
    EXPECT_EQ(std::memcmp(f.cur.cb_ac_coded, e.flags.cb_ac_coded, 4), 0) << where;
    EXPECT_EQ(std::memcmp(f.cur.cr_ac_coded, e.flags.cr_ac_coded, 4), 0) << where;
    EXPECT_EQ(f.cur.cb_dc_coded, e.flags.cb_dc_coded) << where;
    EXPECT_EQ(f.cur.cr_dc_coded, e.flags.cr_dc_coded) << where;
    // Outside I16, the decoder must clear the stale luma_dc_coded value to 0.
    EXPECT_EQ(f.cur.luma_dc_coded, i16 ? e.flags.luma_dc_coded : 0) << where;
    EXPECT_EQ(std::memcmp(f.luma, e.luma, sizeof(f.luma)), 0) << where;
    // Without coded chroma, the chroma planes are not checked.
    if ((cbp >> 4) != 0) {
      EXPECT_EQ(std::memcmp(f.cb, e.cb, sizeof(f.cb)), 0) << where;
      EXPECT_EQ(std::memcmp(f.cr, e.cr, sizeof(f.cr)), 0) << where;
    }
  }
}

}  // namespace

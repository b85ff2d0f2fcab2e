// Macroblock syntax elements round-tripped through the test encoder: the test
// writes each binarisation with the contexts it derives on its own from the
// neighbour records, and the decoder must read back every value. A wrong
// context or binarisation desynchronises the arithmetic code and shows up as
// a wrong value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "avcdec/recon/transform.h"
#include "avcdec/syntax/cabac_init.h"
#include "avcdec/syntax/cabac_mb_syntax.h"
#include "avcdec/syntax/cabac_residual.h"
#include "avcdec/syntax/cabac_slice_loop.h"
#include "tests/avcdec/cabac/test_encoder.h"

namespace {

// The current macroblock and its left and above neighbours, each as a context record plus a motion
// record; mb() packs pointers to them in the order AvcCabacMb takes.
struct Neighbourhood {
  AvcMbContext cur{}, left{}, above{};
  AvcMbMotion cur_m{}, left_m{}, above_m{};
  AvcCabacMb mb() { return AvcCabacMb{&cur, &left, &above, &cur_m, &left_m, &above_m}; }
};

// mb_type codes in this file's numbering: -1 is skipped, 18..21 are the P partitions, 23 is I_NxN,
// 30, 41 and 47 are intra 16x16 types and 48 is I_PCM.
int32_t random_type(std::mt19937& rng) {
  static const int32_t kTypes[] = {-1, 18, 19, 20, 21, 23, 24, 30, 41, 47, 48};
  return kTypes[rng() % (sizeof(kTypes) / sizeof(kTypes[0]))];
}

// Random neighbour: available three times in four, CBP 0..47 (four luma bits plus chroma 0..2),
// reference indices 0..2, and |mvd| 0..39, which spans the thresholds 3 and 32 of the mvd
// contexts.
void randomise(std::mt19937& rng, AvcMbContext& c, AvcMbMotion& m) {
  c = AvcMbContext{};
  m = AvcMbMotion{};
  c.available = int8_t(rng() % 4 != 0);
  m.mb_type = random_type(rng);
  c.coded_block_pattern = int32_t(rng() % 48);
  c.transform_size_8x8 = int32_t(rng() % 2);
  c.intra_chroma_pred_mode = int32_t(rng() % 4);
  for (int q = 0; q < 4; ++q) c.ref_idx_l0[q] = int8_t(rng() % 3);
  for (int b = 0; b < 16; ++b)
    for (int k = 0; k < 2; ++k) c.abs_mvd_l0[b][k] = uint16_t(rng() % 40);
}

// The decoder initialises its contexts from a random QP and cabac_init_idc, and the encoder copies
// them, so both sides start from the same probability states.
void start_both(std::mt19937& rng, TestCabacEncoder& enc, AvcCabac& dec, uint32_t slice_type) {
  const int qp = int(rng() % 52);
  const uint32_t idc = rng() % 3;
  avcdec_cabac_init_contexts(&dec, slice_type, qp, idc);
  std::memcpy(enc.ctx, dec.ctx, sizeof(enc.ctx));
}

// The engine is attached at bit 0, then initialised by reading its first bits; this is the order
// the decoder needs before any element is read.
void decode_from(AvcCabac& dec, const std::vector<uint8_t>& data) {
  avcdec_cabac_attach(&dec, data.data(), uint32_t(data.size()), 0);
  avcdec_cabac_init_engine(&dec);
}

// ---- The test's own binarisations and context choices ----

// Unary bins (value ones, then a 0 unless value == max) with per-bin contexts.
void put_unary(TestCabacEncoder& enc, int value, int max, const std::function<int(int)>& ctx_of_bin) {
  for (int i = 0; i < value; ++i) enc.decision(ctx_of_bin(i), 1);
  if (value < max) enc.decision(ctx_of_bin(value), 0);
}

bool avail(const AvcMbContext& c) { return c.available != 0; }

// m 25 is I_PCM, coded as a terminate bin of 1. Other values split into a luma-CBP bin, a
// chroma-CBP bin or two and a 2-bit prediction mode; e.g. m 24 gives luma 1, chroma 2 and mode 3,
// so five 1 bins on contexts ctx[0], ctx[1], ctx[2], ctx[4] and ctx[6].
void put_mb_type_i_suffix(TestCabacEncoder& enc, int m, const int* ctx) {
  // m: I-slice mb_type 1..25 after a first bin of 1; ctx: contexts of b2, b3, b4 (with chroma),
  // b4 (without chroma), b5 (with chroma), b5 (without), b6.
  if (m == 25) {
    enc.terminate(1);
    return;
  }
  enc.terminate(0);
  const int luma = (m - 1) / 12, chroma = ((m - 1) / 4) % 3, mode = (m - 1) % 4;
  enc.decision(ctx[0], luma);
  enc.decision(ctx[1], chroma != 0);
  if (chroma) {
    enc.decision(ctx[2], chroma == 2);
    enc.decision(ctx[4], mode >> 1);
    enc.decision(ctx[6], mode & 1);
  } else {
    enc.decision(ctx[3], mode >> 1);
    enc.decision(ctx[5], mode & 1);
  }
}

void put_mb_type(TestCabacEncoder& enc, Neighbourhood& n, bool intra_slice, int32_t code) {
  static const int kISuffix[7] = {6, 7, 8, 9, 9, 10, 10};
  static const int kPSuffix[7] = {18, 19, 19, 20, 20, 20, 20};
  if (intra_slice) {
    const int inc = (avail(n.left) && n.left_m.mb_type != 23) + (avail(n.above) && n.above_m.mb_type != 23);
    enc.decision(3 + inc, code != 23);
    if (code != 23) put_mb_type_i_suffix(enc, code - 23, kISuffix);
    return;
  }
  // P partition types use three bins on contexts 14, 15 and then 16 or 17; for example 19 writes
  // 0, 1, 1 on 14, 15, 17.
  if (code < 23) {
    static const int kBins[4][2] = {{0, 0}, {1, 1}, {1, 0}, {0, 1}};  // 18 16x16, 19 16x8, 20 8x16, 21 8x8
    const int* b = kBins[code - 18];
    enc.decision(14, 0);
    enc.decision(15, b[0]);
    enc.decision(b[0] ? 17 : 16, b[1]);
    return;
  }
  // Intra types in a P slice are a 1 prefix on context 14, then the intra type's first bin on
  // context 17 and the suffix on contexts 18..20.
  enc.decision(14, 1);
  enc.decision(17, code != 23);
  if (code != 23) put_mb_type_i_suffix(enc, code - 23, kPSuffix);
}

// Each luma bit's context is 73 plus 1 when the left 8x8 block is available and uncoded and plus 2
// when the above one is; bits inside the current macroblock use the value being written.
// Unavailable neighbours add 0. Chroma uses 77 plus neighbour chroma presence, then 81 plus
// whether a neighbour's chroma is 2.
void put_cbp(TestCabacEncoder& enc, Neighbourhood& n, int cbp) {
  auto bit_clear = [](const AvcMbContext& c, int b8) { return avail(c) && ((c.coded_block_pattern >> b8) & 1) == 0; };
  auto cur_clear = [cbp](int b8) { return ((cbp >> b8) & 1) == 0; };
  enc.decision(73 + bit_clear(n.left, 1) + 2 * bit_clear(n.above, 2), cbp & 1);
  enc.decision(73 + cur_clear(0) + 2 * bit_clear(n.above, 3), (cbp >> 1) & 1);
  enc.decision(73 + bit_clear(n.left, 3) + 2 * cur_clear(0), (cbp >> 2) & 1);
  enc.decision(73 + cur_clear(2) + 2 * cur_clear(1), (cbp >> 3) & 1);
  const int ca = avail(n.left) ? n.left.coded_block_pattern >> 4 : 0;
  const int cb = avail(n.above) ? n.above.coded_block_pattern >> 4 : 0;
  const int chroma = cbp >> 4;
  enc.decision(77 + (ca != 0) + 2 * (cb != 0), chroma != 0);
  if (chroma) enc.decision(81 + (ca == 2) + 2 * (cb == 2), chroma == 2);
}

// ---- Whole-macroblock elements ----

enum Element { kSkip, kTypeI, kTypeP, kSubType, kPrevFlag, kRem, kChroma, kCbp, kQpDelta, kT8x8, kEndOfSlice, kCount };

// Each run writes 60 random elements into one arithmetic code with a fixed neighbourhood, then
// reads them back in the same order; one wrong context or bin count shifts every later value.
TEST(CabacSyntax, MacroblockElementsRoundTrip) {
  std::mt19937 rng(4242);
  for (int run = 0; run < 400; ++run) {
    Neighbourhood n;
    randomise(rng, n.left, n.left_m);
    randomise(rng, n.above, n.above_m);
    TestCabacEncoder enc;
    AvcCabac dec{};
    const bool intra_slice = rng() % 2;
    start_both(rng, enc, dec, intra_slice ? 2 : 0);
    struct Item {
      Element e;
      int value;
      int arg;
    };
    std::vector<Item> items;
    for (int i = 0; i < 60; ++i) {
      Item it{Element(rng() % kCount), 0, 0};
      switch (it.e) {
        case kSkip: it.value = int(rng() % 2); break;
        // 23..47, the I_NxN and intra 16x16 codes; 48 is left out.
        case kTypeI: it.value = int(23 + rng() % 25); break;  // I_PCM handled in its own test
        case kTypeP: {
          // P-slice codes, including intra types coded behind the P prefix.
          static const int kCodes[] = {18, 19, 20, 21, 23, 24, 35, 36, 47};
          it.value = kCodes[rng() % 9];
          break;
        }
        case kSubType: it.value = int(rng() % 4); break;
        case kPrevFlag: it.value = int(rng() % 2); break;
        case kRem: it.value = int(rng() % 8); break;
        case kChroma: it.value = int(rng() % 4); break;
        case kCbp: it.value = int(rng() % 48); break;
        // Deltas -26..25; arg stands for whether the previous delta was nonzero, which picks
        // context 60 or 61.
        case kQpDelta: it.value = int(rng() % 52) - 26; it.arg = int(rng() % 2); break;
        case kT8x8: it.value = int(rng() % 2); break;
        // A terminate bin of 0, read back as end_of_slice_flag 0.
        case kEndOfSlice: it.value = 0; break;
        default: break;
      }
      items.push_back(it);
    }
    // Encode.
    for (const Item& it : items) {
      switch (it.e) {
        case kSkip:
          // Skip context is 11 plus one for each available neighbour that is not skipped (-1).
          enc.decision(11 + (avail(n.left) && n.left_m.mb_type != -1) + (avail(n.above) && n.above_m.mb_type != -1),
                       it.value);
          break;
        case kTypeI: put_mb_type(enc, n, true, it.value); break;
        case kTypeP: put_mb_type(enc, n, false, it.value); break;
        case kSubType: {
          // sub_mb_type bin strings for values 0..3, with bin b on context 21 + b; e.g. 2 is 0, 1,
          // 1 on 21, 22, 23.
          static const char* kBins[4] = {"1", "00", "011", "010"};
          for (int b = 0; kBins[it.value][b]; ++b) enc.decision(21 + b, kBins[it.value][b] - '0');
          break;
        }
        case kPrevFlag: enc.decision(68, it.value); break;
        case kRem:
          // Three bins, least significant first, all on context 69.
          for (int b = 0; b < 3; ++b) enc.decision(69, (it.value >> b) & 1);
          break;
        case kChroma: {
          // A neighbour raises the increment when it is available, intra (23 or above), not I_PCM
          // (48) and has a nonzero chroma mode.
          auto counts = [](const AvcMbContext& c, const AvcMbMotion& m) {
            return avail(c) && m.mb_type >= 23 && m.mb_type != 48 && c.intra_chroma_pred_mode != 0;
          };
          const int inc = counts(n.left, n.left_m) + counts(n.above, n.above_m);
          put_unary(enc, it.value, 3, [inc](int b) { return b == 0 ? 64 + inc : 67; });
          break;
        }
        case kCbp: put_cbp(enc, n, it.value); break;
        case kQpDelta: {
          // Positive deltas map to 2k-1 and others to -2k: +3 gives 5, -2 gives 4, 0 gives 0. The
          // first bin uses 60 + arg, the second 62 and the rest 63; the bound of 1000 never ends
          // the run.
          const int mapped = it.value > 0 ? 2 * it.value - 1 : -2 * it.value;
          put_unary(enc, mapped, 1000, [&it](int b) { return b == 0 ? 60 + it.arg : (b == 1 ? 62 : 63); });
          break;
        }
        case kT8x8:
          enc.decision(399 + (avail(n.left) && n.left.transform_size_8x8) + (avail(n.above) && n.above.transform_size_8x8),
                       it.value);
          break;
        case kEndOfSlice: enc.terminate(0); break;
        default: break;
      }
    }
    // The final terminate bin of 1 is read at the end of the decode loop as end_of_slice_flag 1.
    enc.terminate(1);
    const std::vector<uint8_t> data = enc.bytes();
    decode_from(dec, data);
    AvcCabacMb mb = n.mb();
    for (size_t i = 0; i < items.size(); ++i) {
      const Item& it = items[i];
      // -100 is never a valid element value, so an element the switch missed fails the comparison.
      int got = -100;
      switch (it.e) {
        case kSkip: got = avcdec_cabac_mb_skip_flag(&dec, &mb); break;
        case kTypeI: got = avcdec_cabac_mb_type(&dec, &mb, 2); break;
        case kTypeP: got = avcdec_cabac_mb_type(&dec, &mb, 0); break;
        case kSubType: got = avcdec_cabac_sub_mb_type(&dec); break;
        case kPrevFlag: got = avcdec_cabac_prev_intra_pred_mode_flag(&dec); break;
        case kRem: got = avcdec_cabac_rem_intra_pred_mode(&dec); break;
        case kChroma: got = avcdec_cabac_intra_chroma_pred_mode(&dec, &mb); break;
        case kCbp: got = avcdec_cabac_coded_block_pattern(&dec, &mb); break;
        case kQpDelta: got = avcdec_cabac_mb_qp_delta(&dec, it.arg); break;
        case kT8x8: got = avcdec_cabac_transform_size_8x8_flag(&dec, &mb); break;
        case kEndOfSlice: got = avcdec_cabac_end_of_slice_flag(&dec); break;
        default: break;
      }
      ASSERT_EQ(got, it.value) << "run " << run << " item " << i << " element " << it.e;
    }
    EXPECT_EQ(avcdec_cabac_end_of_slice_flag(&dec), 1);
  }
}

TEST(CabacSyntax, IPcmTypeThenEngineRestart) {
  std::mt19937 rng(99);
  for (int intra_slice = 0; intra_slice < 2; ++intra_slice) {
    Neighbourhood n;
    TestCabacEncoder enc;
    AvcCabac dec{};
    start_both(rng, enc, dec, intra_slice ? 2 : 0);
    put_mb_type(enc, n, intra_slice, 48);
    enc.align_zero();
    const uint32_t pcm = enc.bit_count() / 8;
    for (int i = 0; i < 384; ++i) enc.put_byte(uint8_t(i));
    enc.start();
    put_mb_type(enc, n, intra_slice, 23);
    enc.terminate(1);
    const std::vector<uint8_t> data = enc.bytes();
    decode_from(dec, data);
    AvcCabacMb mb = n.mb();
    ASSERT_EQ(avcdec_cabac_mb_type(&dec, &mb, intra_slice ? 2 : 0), 48);
    ASSERT_EQ(dec.engine.pos, pcm);
    dec.engine.pos += 384;
    avcdec_cabac_init_engine(&dec);
    EXPECT_EQ(avcdec_cabac_mb_type(&dec, &mb, intra_slice ? 2 : 0), 23);
    EXPECT_EQ(avcdec_cabac_end_of_slice_flag(&dec), 1);
  }
}

TEST(CabacSyntax, QpDeltaExtremesAndOverlongRuns) {
  // -26 is 52 bins of 1 and a 0; an endless run of 1 bins stops after 102 bins at +51.
  TestCabacEncoder enc;
  AvcCabac dec{};
  // Fixed I-slice setup at QP 26 and cabac_init_idc 0, so this test does not depend on random
  // start states.
  avcdec_cabac_init_contexts(&dec, 2, 26, 0);
  std::memcpy(enc.ctx, dec.ctx, sizeof(enc.ctx));
  put_unary(enc, 52, 1000, [](int b) { return b == 0 ? 60 : (b == 1 ? 62 : 63); });
  // Written for the second read, whose previous-delta argument is 1, so the first bin is on
  // context 61.
  for (int i = 0; i < 150; ++i) enc.decision(i == 0 ? 61 : (i == 1 ? 62 : 63), 1);
  enc.terminate(1);
  const std::vector<uint8_t> data = enc.bytes();
  decode_from(dec, data);
  EXPECT_EQ(avcdec_cabac_mb_qp_delta(&dec, 0), -26);
  EXPECT_EQ(avcdec_cabac_mb_qp_delta(&dec, 1), 51);
}

// ---- Partition syntax of P macroblocks ----

// The test's own neighbour derivation: 4x4 block index <-> (x, y) in 4x4 units.
int blk_x(int b) { return (b & 1) + 2 * ((b >> 2) & 1); }
int blk_y(int b) { return ((b >> 1) & 1) + 2 * (b >> 3); }
int blk_at(int x, int y) { return 8 * (y / 2) + 4 * (x / 2) + 2 * (y % 2) + (x % 2); }

// A neighbouring 4x4 block: the records of the macroblock holding it, its index there, and whether
// that macroblock is the current one, which counts as available.
struct BlockOf {
  const AvcMbContext* ctx;
  const AvcMbMotion* motion;
  int blk;
  bool current;
};

// Inside the macroblock the neighbour is the adjacent block; at the left or top edge it is column
// 3 or row 3 of the neighbouring macroblock, so block 0 has left block 5 and above block 10.
BlockOf neighbour(Neighbourhood& n, int blk, bool left) {
  const int x = blk_x(blk), y = blk_y(blk);
  if (left) return x > 0 ? BlockOf{&n.cur, &n.cur_m, blk_at(x - 1, y), true} : BlockOf{&n.left, &n.left_m, blk_at(3, y), false};
  return y > 0 ? BlockOf{&n.cur, &n.cur_m, blk_at(x, y - 1), true} : BlockOf{&n.above, &n.above_m, blk_at(x, 3), false};
}

struct PartitionEncoder {
  TestCabacEncoder& enc;
  Neighbourhood& n;

  // A neighbour adds 1 (left) or 2 (above) to the first bin's context when it is usable, has type
  // 18..22 and the reference index of its quadrant (block / 4) is above 0. The first bin uses 54 +
  // inc, the second 58 and the rest 59.
  void ref_idx(int top_left, int value) {
    int inc = 0;
    for (int i = 0; i < 2; ++i) {
      const BlockOf b = neighbour(n, top_left, i == 0);
      const bool usable = (b.current || avail(*b.ctx)) && b.motion->mb_type >= 18 && b.motion->mb_type <= 22;
      if (usable && b.ctx->ref_idx_l0[b.blk / 4] > 0) inc += i == 0 ? 1 : 2;
    }
    put_unary(enc, value, 1000, [inc](int bin) { return bin == 0 ? 54 + inc : (bin == 1 ? 58 : 59); });
  }

  // The increment comes from the neighbours' summed |mvd|: 0 below 3, 1 up to 32, 2 above. The
  // prefix is truncated unary up to 9 on contexts base+inc, base+3..5 and then base+6. From 9 on,
  // an order-3 Exp-Golomb suffix of |mvd|-9 follows in bypass bins, then a bypass sign bin when
  // nonzero; e.g. 12 is nine 1 bins plus the suffix of 3.
  void mvd_component(int base, int sum, int value) {
    const int inc = sum < 3 ? 0 : (sum <= 32 ? 1 : 2);
    const int mag = std::abs(value);
    const int prefix = mag < 9 ? mag : 9;
    put_unary(enc, prefix, 9, [&](int bin) { return base + (bin == 0 ? inc : (bin < 4 ? bin + 2 : 6)); });
    if (mag >= 9) enc.exp_golomb(uint32_t(mag - 9), 3);
    if (mag) enc.bypass(value < 0);
  }

  // The sums use the neighbours of the partition's top-left block; afterwards the magnitudes are
  // stored in every 4x4 block of the mask, so later partitions of the same macroblock see them as
  // neighbours.
  void mvd(int top_left, int mx, int my, uint32_t block_mask) {
    int sums[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      const BlockOf b = neighbour(n, top_left, i == 0);
      if (!b.current && !avail(*b.ctx)) continue;
      for (int k = 0; k < 2; ++k) sums[k] += b.ctx->abs_mvd_l0[b.blk][k];
    }
    mvd_component(40, sums[0], mx);
    mvd_component(47, sums[1], my);
    for (int b = 0; b < 16; ++b) {
      if (block_mask & (1u << b)) {
        n.cur.abs_mvd_l0[b][0] = uint16_t(std::abs(mx));
        n.cur.abs_mvd_l0[b][1] = uint16_t(std::abs(my));
      }
    }
  }
};

// Scales mix values around the context thresholds with values up to 3000 that need long suffixes.
int random_mvd(std::mt19937& rng) {
  const int scale[4] = {3, 12, 40, 3000};
  const int s = scale[rng() % 4];
  return int(rng() % (2 * s + 1)) - s;
}

// Elements are written in macroblock prediction order: for P8x8 all four sub types, then all
// reference indices, then the mvds. In about a third of the runs there is a single reference, so
// no ref_idx is coded.
TEST(CabacSyntax, PartitionSyntaxRoundTrip) {
  std::mt19937 rng(777);
  for (int run = 0; run < 600; ++run) {
    Neighbourhood n;
    randomise(rng, n.left, n.left_m);
    randomise(rng, n.above, n.above_m);
    const int32_t type = 18 + int32_t(rng() % 4);
    n.cur_m.mb_type = type;
    const uint32_t num_ref_minus1 = rng() % 3 == 0 ? 0 : 1 + rng() % 5;
    TestCabacEncoder enc;
    AvcCabac dec{};
    start_both(rng, enc, dec, 0);
    PartitionEncoder pe{enc, n};

    int8_t want_ref[4] = {};
    int16_t want_x[16] = {}, want_y[16] = {};
    int32_t want_sub[4] = {};
    auto ref_value = [&]() { return num_ref_minus1 ? int(rng() % (num_ref_minus1 + 1)) : 0; };
    // The index is stored in the covered quadrants even when it is not coded, since later
    // partitions take their contexts from it.
    auto put_ref = [&](int top_left, int value, int quadrant_mask) {
      if (num_ref_minus1) pe.ref_idx(top_left, value);
      for (int q = 0; q < 4; ++q)
        if (quadrant_mask & (1 << q)) n.cur.ref_idx_l0[q] = int8_t(value);
    };
    auto put_mvd = [&](int slot, int top_left, uint32_t mask) {
      want_x[slot] = int16_t(random_mvd(rng));
      want_y[slot] = int16_t(random_mvd(rng));
      pe.mvd(top_left, want_x[slot], want_y[slot], mask);
    };
    if (type == 18) {
      want_ref[0] = int8_t(ref_value());
      put_ref(0, want_ref[0], 0xF);
      put_mvd(0, 0, 0xFFFF);
    } else if (type == 19 || type == 20) {
      const bool wide = type == 19;
      // The second partition's top-left block is 8, the bottom half, for 16x8 and 4, the right
      // half, for 8x16; quadrant masks 0x3/0xC are the top and bottom halves and 0x5/0xA the left
      // and right.
      const int second = wide ? 8 : 4;
      want_ref[0] = int8_t(ref_value());
      put_ref(0, want_ref[0], wide ? 0x3 : 0x5);
      want_ref[1] = int8_t(ref_value());
      put_ref(second, want_ref[1], wide ? 0xC : 0xA);
      put_mvd(0, 0, wide ? 0x00FF : 0x0F0F);
      put_mvd(1, second, wide ? 0xFF00 : 0xF0F0);
    } else {
      static const char* kBins[4] = {"1", "00", "011", "010"};
      for (int q = 0; q < 4; ++q) {
        want_sub[q] = int32_t(rng() % 4);
        for (int b = 0; kBins[want_sub[q]][b]; ++b) enc.decision(21 + b, kBins[want_sub[q]][b] - '0');
      }
      for (int q = 0; q < 4; ++q) {
        want_ref[q] = int8_t(ref_value());
        put_ref(4 * q, want_ref[q], 1 << q);
      }
      for (int q = 0; q < 4; ++q) {
        const int base = 4 * q;
        switch (want_sub[q]) {
          // Sub type 0 is one 8x8 mvd, 1 is two halves stacked (second starting at block base+2),
          // 2 is two halves side by side (second at base+1) and 3 is four 4x4 mvds.
          case 0: put_mvd(base, base, 0xFu << base); break;
          case 1:
            put_mvd(base, base, 0x3u << base);
            put_mvd(base + 1, base + 2, 0xCu << base);
            break;
          case 2:
            put_mvd(base, base, 0x5u << base);
            put_mvd(base + 1, base + 1, 0xAu << base);
            break;
          default:
            for (int j = 0; j < 4; ++j) put_mvd(base + j, base + j, 1u << (base + j));
            break;
        }
      }
    }
    enc.terminate(1);
    const std::vector<uint8_t> data = enc.bytes();
    decode_from(dec, data);

    // The decoder works on a fresh copy of the current records.
    Neighbourhood d = n;
    d.cur = AvcMbContext{};
    AvcCabacMb mb = d.mb();
    int8_t ref[4] = {};
    int16_t mx[16] = {}, my[16] = {};
    int32_t sub[4] = {};
    if (type == 18) avcdec_cabac_mb_pred_16x16(&dec, &mb, num_ref_minus1, ref, mx, my);
    if (type == 19) avcdec_cabac_mb_pred_16x8(&dec, &mb, num_ref_minus1, ref, mx, my);
    if (type == 20) avcdec_cabac_mb_pred_8x16(&dec, &mb, num_ref_minus1, ref, mx, my);
    if (type == 21) {
      ASSERT_EQ(avcdec_cabac_mb_pred_8x8(&dec, &mb, num_ref_minus1, sub, ref, mx, my), 0);
    }
    ASSERT_EQ(avcdec_cabac_end_of_slice_flag(&dec), 1) << "run " << run << " type " << type;
    EXPECT_EQ(std::memcmp(ref, want_ref, sizeof(ref)), 0) << "run " << run;
    EXPECT_EQ(std::memcmp(mx, want_x, sizeof(mx)), 0) << "run " << run;
    EXPECT_EQ(std::memcmp(my, want_y, sizeof(my)), 0) << "run " << run;
    EXPECT_EQ(std::memcmp(sub, want_sub, sizeof(sub)), 0) << "run " << run;
    EXPECT_EQ(std::memcmp(d.cur.abs_mvd_l0, n.cur.abs_mvd_l0, sizeof(n.cur.abs_mvd_l0)), 0) << "run " << run;
    EXPECT_EQ(std::memcmp(d.cur.ref_idx_l0, n.cur.ref_idx_l0, 4), 0) << "run " << run;
  }
}

// ---- Damaged data ----

// The test's own decoders of the elements, bin by bin through the engine's
// plain decision and bypass steps, with its own context increments.
int plain_unary(AvcCabac& dec, int max_ones, const std::function<int(int)>& ctx_of_bin) {
  int ones = 0;
  while (ones < max_ones && avcdec_cabac_decision(&dec, ctx_of_bin(ones))) ++ones;
  return ones;
}

int plain_cbp(AvcCabac& dec, Neighbourhood& n) {
  auto bit_clear = [](const AvcMbContext& c, int b8) { return avail(c) && ((c.coded_block_pattern >> b8) & 1) == 0; };
  int luma = 0;
  // luma fills in as bins are read, so the later bins see the current macroblock's earlier bits,
  // as in put_cbp.
  auto cur_clear = [&luma](int b8) { return ((luma >> b8) & 1) == 0; };
  luma |= avcdec_cabac_decision(&dec, 73 + bit_clear(n.left, 1) + 2 * bit_clear(n.above, 2));
  luma |= avcdec_cabac_decision(&dec, 73 + cur_clear(0) + 2 * bit_clear(n.above, 3)) << 1;
  luma |= avcdec_cabac_decision(&dec, 73 + bit_clear(n.left, 3) + 2 * cur_clear(0)) << 2;
  luma |= avcdec_cabac_decision(&dec, 73 + cur_clear(2) + 2 * cur_clear(1)) << 3;
  const int ca = avail(n.left) ? n.left.coded_block_pattern >> 4 : 0;
  const int cb = avail(n.above) ? n.above.coded_block_pattern >> 4 : 0;
  int chroma = avcdec_cabac_decision(&dec, 77 + (ca != 0) + 2 * (cb != 0));
  if (chroma) chroma += avcdec_cabac_decision(&dec, 81 + (ca == 2) + 2 * (cb == 2));
  return luma | (chroma << 4);
}

// Prefix as in mvd_component. From 9 on, the suffix is read as unary bypass 1 bins raising k from
// 3, stopping below 16, then k plain bits; the sign bin is read only for a nonzero magnitude.
int32_t plain_mvd_component(AvcCabac& dec, int base, int sum) {
  const int inc = sum < 3 ? 0 : (sum <= 32 ? 1 : 2);
  int32_t mag = plain_unary(dec, 9, [&](int bin) { return base + (bin == 0 ? inc : (bin < 4 ? bin + 2 : 6)); });
  if (mag == 9) {
    int k = 3;
    while (k < 16 && avcdec_cabac_bypass(&dec)) mag += 1 << k++;
    while (k-- > 0) mag += avcdec_cabac_bypass(&dec) << k;
  }
  return mag != 0 && avcdec_cabac_bypass(&dec) ? -mag : mag;
}

// Damaged suffixes can exceed the int16_t range, so the expected mvd is clamped before the
// comparison.
int16_t saturated(int32_t v) { return int16_t(std::min(32767, std::max(-32768, v))); }

// Damaged slice data can leave the engine's offset at or above its range, a
// state a conforming stream never reaches. Every element must still give the
// bins of the plain decision and bypass steps and leave the engine and the
// contexts as they leave them, so that damage decodes the same whatever form
// a decoder of the element takes.
TEST(CabacSyntax, DamagedDataGivesTheBinsOfThePlainSteps) {
  // In even runs every byte has its top four bits set, which drives the offset high. dec reads
  // through the element decoders and plain through the plain steps; after every group of elements
  // both results and the whole engine and context state must match.
  std::mt19937 rng(31337);
  for (int run = 0; run < 300; ++run) {
    Neighbourhood n;
    randomise(rng, n.left, n.left_m);
    randomise(rng, n.above, n.above_m);
    // The current macroblock is typed 18 so that the partition decoders can be used on it.
    n.cur_m.mb_type = 18;
    std::vector<uint8_t> data(64 + rng() % 64);
    for (uint8_t& b : data) b = uint8_t(run % 2 == 0 ? 0xF0 | rng() : rng());
    AvcCabac dec{};
    avcdec_cabac_start_slice(&dec, data.data(), uint32_t(data.size()), 0, 0, int(rng() % 52), rng() % 3);
    AvcCabac plain = dec;
    AvcCabacMb mb = n.mb();
    // Partition 0: neighbour A is block 5 of the left macroblock, B block 10 of the one above.
    const BlockOf a = neighbour(n, 0, true), b = neighbour(n, 0, false);
    auto mvd_sum = [&](int k) {
      return (avail(*a.ctx) ? a.ctx->abs_mvd_l0[a.blk][k] : 0) + (avail(*b.ctx) ? b.ctx->abs_mvd_l0[b.blk][k] : 0);
    };
    auto ref_above_zero = [](const BlockOf& x) {
      return avail(*x.ctx) && x.motion->mb_type >= 18 && x.motion->mb_type <= 22 && x.ctx->ref_idx_l0[x.blk / 4] > 0;
    };
    // Block 0's neighbours both lie outside the current macroblock, so only their availability
    // matters for the increments.
    const int ref_inc = ref_above_zero(a) + 2 * ref_above_zero(b);
    for (int i = 0; i < 12; ++i) {
      ASSERT_EQ(avcdec_cabac_coded_block_pattern(&dec, &mb), plain_cbp(plain, n)) << "run " << run << " item " << i;
      const int ones =
          plain_unary(plain, 32, [ref_inc](int bin) { return bin == 0 ? 54 + ref_inc : (bin == 1 ? 58 : 59); });
      ASSERT_EQ(avcdec_cabac_ref_idx(&dec, &mb, 0), std::min(ones, 31)) << "run " << run << " item " << i;
      int16_t x = 0, y = 0;
      avcdec_cabac_mvd(&dec, &mb, 0, &x, &y);
      const int32_t want_x = plain_mvd_component(plain, 40, mvd_sum(0));
      const int32_t want_y = plain_mvd_component(plain, 47, mvd_sum(1));
      ASSERT_EQ(x, saturated(want_x)) << "run " << run << " item " << i;
      ASSERT_EQ(y, saturated(want_y)) << "run " << run << " item " << i;
      // mb_type goes through the same decoder on both copies, so only the engine and context
      // states passed in can differ.
      ASSERT_EQ(avcdec_cabac_mb_type(&dec, &mb, 0), avcdec_cabac_mb_type(&plain, &mb, 0));
      ASSERT_EQ(dec.engine.range, plain.engine.range) << "run " << run << " item " << i;
      ASSERT_EQ(dec.engine.offset, plain.engine.offset) << "run " << run << " item " << i;
      ASSERT_EQ(dec.engine.pos, plain.engine.pos) << "run " << run << " item " << i;
      ASSERT_EQ(std::memcmp(dec.ctx, plain.ctx, sizeof(dec.ctx)), 0) << "run " << run << " item " << i;
    }
  }
}

TEST(CabacSyntax, MvdNineIsNineOnesThenAZeroSuffix) {
  // |mvd| 9: nine 1 bins, suffix 0 followed by three bits 000, then the sign.
  Neighbourhood n;
  n.cur_m.mb_type = 18;
  TestCabacEncoder enc;
  AvcCabac dec{};
  avcdec_cabac_init_contexts(&dec, 0, 30, 1);
  std::memcpy(enc.ctx, dec.ctx, sizeof(enc.ctx));
  // With zero neighbour sums the first bin is on 40 + 0, bins 1..3 on 43..45 and the rest on 46.
  const int ctxs[9] = {40, 43, 44, 45, 46, 46, 46, 46, 46};
  for (int c : ctxs) enc.decision(c, 1);
  enc.bypass_bits(0, 4);  // Exp-Golomb order 3 of 0: a 0 bin and three 0 bits
  enc.bypass(1);          // negative
  enc.decision(47, 0);    // vertical 0
  enc.terminate(1);
  const std::vector<uint8_t> data = enc.bytes();
  decode_from(dec, data);
  AvcCabacMb mb = n.mb();
  int16_t x = 0, y = 0;
  EXPECT_EQ(avcdec_cabac_mvd(&dec, &mb, 0, &x, &y), 9u);
  EXPECT_EQ(x, -9);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(avcdec_cabac_end_of_slice_flag(&dec), 1);
}

TEST(CabacSyntax, SkippedAndPcmNeighboursGiveTheStandardContexts) {
  // The standard's rules: for coded_block_pattern luma an I_PCM neighbour counts
  // as coded (inc 0) and a skipped one as uncoded (inc 1); for chroma the other
  // way round; for coded_block_flag an I_PCM neighbour counts as coded and a
  // skipped one as uncoded, whatever the current macroblock is.
  for (int left_pcm = 0; left_pcm < 2; ++left_pcm) {
    for (int above_pcm = 0; above_pcm < 2; ++above_pcm) {
      for (int intra = 0; intra < 2; ++intra) {
        Neighbourhood n;
        n.left.available = n.above.available = 1;
        // Every field before available is filled with 0x5A, so the contexts below depend only on
        // what the mark functions set.
        std::memset(&n.left, 0x5A, offsetof(AvcMbContext, available));  // stale values everywhere
        std::memset(&n.above, 0x5A, offsetof(AvcMbContext, available));
        left_pcm ? avcdec_cabac_mark_pcm(&n.left) : avcdec_cabac_mark_skipped(&n.left);
        above_pcm ? avcdec_cabac_mark_pcm(&n.above) : avcdec_cabac_mark_skipped(&n.above);
        n.left_m.mb_type = left_pcm ? 48 : -1;
        n.above_m.mb_type = above_pcm ? 48 : -1;
        n.cur_m.mb_type = intra ? 23 : 18;

        TestCabacEncoder enc;
        AvcCabac dec{};
        avcdec_cabac_init_contexts(&dec, 0, 20, 0);
        std::memcpy(enc.ctx, dec.ctx, sizeof(enc.ctx));
        // Luma terms are 1 for a skipped neighbour and 0 for an I_PCM one.
        const int la = !left_pcm, lb = !above_pcm;  // luma: skipped counts as uncoded
        const int cbp = 1;                           // quadrant 0 only, no chroma
        enc.decision(73 + la + 2 * lb, 1);
        // The left of quadrant 1 is current quadrant 0, which is coded, so its term is 0.
        enc.decision(73 + 0 + 2 * lb, 0);
        enc.decision(73 + la + 2 * 0, 0);
        // Quadrant 3's neighbours are current quadrants 2 and 1, both uncoded, so both terms are 1
        // and the context is 76.
        enc.decision(73 + 1 + 2 * 1, 0);
        // For chroma an I_PCM neighbour counts as coded and a skipped one as uncoded.
        enc.decision(77 + left_pcm + 2 * above_pcm, 0);
        // coded_block_flag of the four blocks of quadrant 0, all 0.
        enc.decision(93 + left_pcm + 2 * above_pcm, 0);  // block 0: left 5, above 10
        enc.decision(93 + 0 + 2 * above_pcm, 0);         // block 1: current 0, above 11
        enc.decision(93 + left_pcm + 2 * 0, 0);          // block 2: left 7, current 0
        enc.decision(93 + 0 + 0, 0);                     // block 3: current 2, current 1
        enc.terminate(1);
        const std::vector<uint8_t> data = enc.bytes();
        decode_from(dec, data);
        AvcCabacMb mb = n.mb();
        ASSERT_EQ(avcdec_cabac_coded_block_pattern(&dec, &mb), cbp);
        alignas(16) int16_t luma[256] = {}, cb[64] = {}, cr[64] = {};
        AvcDequantTables dq{};
        // QP 26 for all planes, and intra follows the current macroblock's type.
        const AvcCabacResidual res{luma, cb, cr, &dq, avcdec_itrans4x4, avcdec_itrans8x8, 26, 26, 26, intra, 0};
        avcdec_cabac_residual(&dec, &mb, &res, cbp, 0);
        EXPECT_EQ(avcdec_cabac_end_of_slice_flag(&dec), 1) << left_pcm << above_pcm << intra;
      }
    }
  }
}

}  // namespace

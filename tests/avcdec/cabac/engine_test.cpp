// The arithmetic decoding engine against the test encoder: random decisions,
// bypass and terminate bins with random contexts decode back exactly, and the
// byte position after an I_PCM terminate bin is where the samples start.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "avcdec/syntax/cabac_engine.h"
#include "avcdec/syntax/cabac_init.h"
#include "tests/avcdec/cabac/test_encoder.h"

namespace {

enum class Op { Decision, Bypass, Terminate0 };
struct Bin {
  Op op;
  int ctx;
  int value;
};

std::vector<Bin> random_bins(std::mt19937& rng, int count) {
  std::vector<Bin> bins;
  std::uniform_int_distribution<int> kind(0, 99), ctx(0, kAvcCabacContextCount - 1), pct(0, 99);
  // A skewed bin source per run, so that both long MPS runs and frequent LPS occur.
  const int one_percent = std::uniform_int_distribution<int>(2, 98)(rng);
  for (int i = 0; i < count; ++i) {
    const int k = kind(rng);
    const Op op = k < 75 ? Op::Decision : (k < 97 ? Op::Bypass : Op::Terminate0);
    int c = ctx(rng);
    if (c == 276) c = 275;  // the terminate bins' entry is never a decision context
    bins.push_back({op, c, op == Op::Terminate0 ? 0 : int(pct(rng) < one_percent)});
  }
  return bins;
}

void random_contexts(std::mt19937& rng, AvcCabacState* ctx) {
  std::uniform_int_distribution<int> state(0, 62), mps(0, 1);
  for (int i = 0; i < kAvcCabacContextCount; ++i) ctx[i] = AvcCabacState{uint8_t(state(rng)), uint8_t(mps(rng))};
}

void encode(TestCabacEncoder& enc, const std::vector<Bin>& bins) {
  for (const Bin& b : bins) {
    if (b.op == Op::Decision) enc.decision(b.ctx, b.value);
    if (b.op == Op::Bypass) enc.bypass(b.value);
    if (b.op == Op::Terminate0) enc.terminate(0);
  }
}

// Decodes `bins` and reports the index of the first mismatch, or -1.
int decode_mismatch(AvcCabac& dec, const std::vector<Bin>& bins) {
  for (size_t i = 0; i < bins.size(); ++i) {
    const Bin& b = bins[i];
    int got = 0;
    if (b.op == Op::Decision) got = avcdec_cabac_decision(&dec, b.ctx);
    if (b.op == Op::Bypass) got = avcdec_cabac_bypass(&dec);
    if (b.op == Op::Terminate0) got = avcdec_cabac_terminate(&dec);
    if (got != b.value) return int(i);
  }
  return -1;
}

TEST(CabacEngine, RandomBinsDecodeExactly) {
  std::mt19937 rng(20261214);
  for (int run = 0; run < 300; ++run) {
    TestCabacEncoder enc;
    random_contexts(rng, enc.ctx);
    AvcCabac dec{};
    std::memcpy(dec.ctx, enc.ctx, sizeof(dec.ctx));
    const std::vector<Bin> bins = random_bins(rng, 1 + run * 7);
    encode(enc, bins);
    enc.terminate(1);
    const std::vector<uint8_t> data = enc.bytes();

    avcdec_cabac_attach(&dec, data.data(), uint32_t(data.size()), 0);
    avcdec_cabac_init_engine(&dec);
    ASSERT_EQ(decode_mismatch(dec, bins), -1) << "run " << run;
    EXPECT_EQ(avcdec_cabac_terminate(&dec), 1) << "run " << run;
    // The decoder and the encoder agree on every context's final state.
    for (int c = 0; c < kAvcCabacContextCount; ++c) {
      ASSERT_EQ(dec.ctx[c].state, enc.ctx[c].state);
      ASSERT_EQ(dec.ctx[c].mps, enc.ctx[c].mps);
    }
    // The engine never fetched beyond the stop bit's byte plus its look-ahead.
    EXPECT_LE(dec.engine.pos, data.size() + 1) << "run " << run;
    EXPECT_FALSE(avcdec_cabac_ran_out(&dec));
  }
}

TEST(CabacEngine, IPcmSamplesStartAtTheEnginePosition) {
  std::mt19937 rng(7);
  for (int run = 0; run < 200; ++run) {
    TestCabacEncoder enc;
    random_contexts(rng, enc.ctx);
    AvcCabac dec{};
    std::memcpy(dec.ctx, enc.ctx, sizeof(dec.ctx));
    // Varying numbers of bins before the I_PCM bin leave every look-ahead count k.
    const std::vector<Bin> before = random_bins(rng, run % 40);
    const std::vector<Bin> after = random_bins(rng, 30);
    encode(enc, before);
    enc.terminate(1);
    enc.align_zero();
    const uint32_t pcm_start = enc.bit_count() / 8;
    std::vector<uint8_t> samples(384);
    for (uint8_t& s : samples) {
      s = uint8_t(rng());
      enc.put_byte(s);
    }
    enc.start();
    encode(enc, after);
    enc.terminate(1);
    const std::vector<uint8_t> data = enc.bytes();

    avcdec_cabac_attach(&dec, data.data(), uint32_t(data.size()), 0);
    avcdec_cabac_init_engine(&dec);
    ASSERT_EQ(decode_mismatch(dec, before), -1);
    ASSERT_EQ(avcdec_cabac_terminate(&dec), 1);
    ASSERT_EQ(dec.engine.pos, pcm_start) << "run " << run;
    ASSERT_EQ(std::memcmp(data.data() + dec.engine.pos, samples.data(), samples.size()), 0);
    dec.engine.pos += 384;
    avcdec_cabac_init_engine(&dec);
    ASSERT_EQ(decode_mismatch(dec, after), -1) << "run " << run;
    EXPECT_EQ(avcdec_cabac_terminate(&dec), 1);
  }
}

TEST(CabacEngine, FetchesBytesOnlyWhenTheRangeRunsOut) {
  // All-MPS decisions at a slow-moving state keep the range above 256 for a while;
  // eight bypass bins from k = 7 fetch exactly one byte, at the eighth.
  const std::vector<uint8_t> data(64, 0x00);
  AvcCabac dec{};
  avcdec_cabac_attach(&dec, data.data(), uint32_t(data.size()), 0);
  avcdec_cabac_init_engine(&dec);
  EXPECT_EQ(dec.engine.pos, 2u);
  for (int i = 0; i < 7; ++i) {
    avcdec_cabac_bypass(&dec);
    EXPECT_EQ(dec.engine.pos, 2u) << i;
  }
  avcdec_cabac_bypass(&dec);
  EXPECT_EQ(dec.engine.pos, 3u);

  // An LPS at state 0 flips the MPS and stays at state 0.
  const std::vector<uint8_t> ones(64, 0xFF);
  avcdec_cabac_attach(&dec, ones.data(), uint32_t(ones.size()), 0);
  avcdec_cabac_init_engine(&dec);
  dec.ctx[5] = AvcCabacState{0, 0};
  EXPECT_EQ(avcdec_cabac_decision(&dec, 5), 1);
  EXPECT_EQ(dec.ctx[5].state, 0);
  EXPECT_EQ(dec.ctx[5].mps, 1);
}

TEST(CabacEngine, AttachAlignsToTheNextByte) {
  const uint8_t data[4] = {0x12, 0x34, 0x56, 0x78};
  AvcCabac dec{};
  avcdec_cabac_attach(&dec, data, 4, 9);
  EXPECT_EQ(dec.engine.pos, 2u);
  avcdec_cabac_init_engine(&dec);
  EXPECT_EQ(dec.engine.offset, 0x5678u);
  EXPECT_EQ(dec.engine.range, 510u << 7);
  avcdec_cabac_attach(&dec, data, 4, 16);
  EXPECT_EQ(dec.engine.pos, 2u);
}

// After a least probable symbol the context variable holds transIdxLPS, and
// valMPS flips exactly at pStateIdx 0, for either valMPS before.
TEST(CabacEngine, LeastProbableSymbolMovesStateAndFlipsAtZero) {
  for (int state = 0; state < 63; ++state) {
    for (uint8_t mps = 0; mps < 2; ++mps) {
      // The largest offset below the starting range: the first decision is an LPS.
      const uint8_t data[2] = {0xFE, 0xFF};
      AvcCabac cabac{};
      avcdec_cabac_attach(&cabac, data, sizeof(data), 0);
      avcdec_cabac_init_engine(&cabac);
      cabac.ctx[0] = AvcCabacState{uint8_t(state), mps};
      EXPECT_EQ(avcdec_cabac_decision(&cabac, 0), mps ^ 1) << "state " << state;
      EXPECT_EQ(cabac.ctx[0].state, kAvcCabacTransLps[state]) << "state " << state;
      EXPECT_EQ(cabac.ctx[0].mps, state == 0 ? mps ^ 1 : mps) << "state " << state;
      EXPECT_EQ(cabac.ctx[1].state, 0) << "the next context is left alone";
      EXPECT_EQ(cabac.ctx[1].mps, 0) << "the next context is left alone";
    }
  }
}

// The sign form of a bypass bin gives the bin of the plain bypass step, and
// leaves the same engine, also where damaged data has driven the offset far
// above the range (2^31 and more above it).
TEST(CabacEngine, SignBinMatchesThePlainBypass) {
  const uint8_t data[4] = {0x5A, 0xC3, 0x0F, 0xF0};
  const uint32_t offsets[] = {0u, 1000u, 65279u, 0x80000000u, 0x80010000u, 0xFFFFFFFFu};
  const uint32_t ranges[] = {256u, 511u, 512u, 65280u};
  for (uint32_t offset : offsets) {
    for (uint32_t range : ranges) {
      AvcCabacEngine plain{range, offset, data, 0, sizeof(data)};
      AvcCabacEngine sign = plain;
      const int bin = avcdec_cabac_engine_bypass(&plain);
      const uint32_t signed_value = avcdec_cabac_engine_bypass_sign(&sign, 7);
      EXPECT_EQ(signed_value, bin ? 0u - 7u : 7u) << "offset " << offset << " range " << range;
      EXPECT_EQ(sign.offset, plain.offset) << "offset " << offset << " range " << range;
      EXPECT_EQ(sign.range, plain.range) << "offset " << offset << " range " << range;
      EXPECT_EQ(sign.pos, plain.pos) << "offset " << offset << " range " << range;
    }
  }
}

// The masked decision and bypass must leave bin, engine and context exactly as
// the branching steps do, for every context state and for engines that only
// damaged data reaches: offsets at, above and far above the range (2^31 and
// more), at every scale k of the range.
TEST(CabacEngine, MaskedStepsMatchTheBranchingSteps) {
  std::mt19937 rng(8086);
  const uint8_t data[4] = {0x5A, 0xC3, 0xFF, 0x00};
  for (int run = 0; run < 4000; ++run) {
    AvcCabacEngine engine{};
    engine.data = data;
    engine.size = sizeof(data);
    engine.pos = uint32_t(rng() % 6);
    const int k = run % 8;
    engine.range = (256u + rng() % 256u) << k;
    switch (run / 8 % 4) {
      case 0: engine.offset = rng() % engine.range; break;
      case 1: engine.offset = engine.range + rng() % 256u; break;
      case 2: engine.offset = 0x80000000u + rng() % 0x7FFFFFFFu; break;
      default: engine.offset = uint32_t(rng()); break;
    }
    for (int state = 0; state < 64; ++state) {
      for (uint8_t mps = 0; mps < 2; ++mps) {
        AvcCabacEngine plain = engine, masked = engine;
        AvcCabacState plain_ctx{uint8_t(state), mps}, masked_ctx = plain_ctx;
        const int bin = avcdec_cabac_engine_decision(&plain, &plain_ctx);
        ASSERT_EQ(avcdec_cabac_engine_decision_masked(&masked, &masked_ctx), bin) << "state " << state;
        ASSERT_EQ(masked.range, plain.range) << "state " << state << " offset " << engine.offset;
        ASSERT_EQ(masked.offset, plain.offset) << "state " << state << " offset " << engine.offset;
        ASSERT_EQ(masked.pos, plain.pos);
        ASSERT_EQ(masked_ctx.state, plain_ctx.state) << "state " << state;
        ASSERT_EQ(masked_ctx.mps, plain_ctx.mps) << "state " << state;
      }
    }
    AvcCabacEngine plain = engine, masked = engine;
    const uint32_t one = uint32_t(avcdec_cabac_engine_bypass(&plain));
    ASSERT_EQ(avcdec_cabac_engine_bypass_mask(&masked), 0u - one) << "offset " << engine.offset;
    ASSERT_EQ(masked.range, plain.range);
    ASSERT_EQ(masked.offset, plain.offset);
    ASSERT_EQ(masked.pos, plain.pos);
  }
}

}  // namespace

// Hostile and truncated slice data: the engine never reads outside its buffer
// (run under AddressSanitizer), every syntax decoder stays bounded, and the
// slice loop ends a slice whose data runs out, keeping what it decoded.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "avcdec/recon/transform.h"
#include "avcdec/syntax/cabac_init.h"
#include "avcdec/syntax/cabac_residual.h"
#include "avcdec/syntax/cabac_slice_loop.h"
#include "tests/avcdec/cabac/test_encoder.h"

namespace {

// The three macroblock records the syntax decoders read, without sample buffers.
struct Records {
  AvcMbContext cur{}, left{}, above{};
  AvcMbMotion cur_m{}, left_m{}, above_m{};
  AvcCabacMb mb() { return AvcCabacMb{&cur, &left, &above, &cur_m, &left_m, &above_m}; }
};

// Runs every syntax decoder on whatever the data holds.
void decode_everything(AvcCabac* cabac, std::mt19937& rng) {
  // The left neighbour is available; both records get mb_type 21.
  Records r;
  r.left.available = 1;
  r.left_m.mb_type = 21;
  r.cur_m.mb_type = 21;
  AvcDequantTables dq{};
  for (auto& plane : dq.scale4x4)
    for (auto& row : plane)
      for (auto& v : row) v = 255 * 25;  // the largest weight times the largest norm value
  for (auto& row : dq.scale8x8)
    for (auto& v : row) v = 255 * 25;
  alignas(16) int16_t luma[256], cb[64], cr[64];
  // The maximum luma QP, chroma QPs of 39, intra, and a random field, so scaling reaches its
  // largest products.
  AvcCabacResidual res{luma, cb, cr, &dq, avcdec_itrans4x4, avcdec_itrans8x8, 51, 39, 39, 1, int(rng() % 2)};
  AvcCabacMb mb = r.mb();
  int8_t ref[4];
  int16_t mx[16], my[16];
  int32_t sub[4];
  // Forty rounds call every decoder in a fixed order, whatever the data holds, so decoding
  // continues long after the bits run out.
  for (int i = 0; i < 40; ++i) {
    avcdec_cabac_mb_skip_flag(cabac, &mb);
    const int32_t type = avcdec_cabac_mb_type(cabac, &mb, rng() % 2 ? 0 : 2);
    // Each decoder must return a value inside its syntax range even on garbage; for example,
    // mb_type must be 18..48 and never 22.
    ASSERT_TRUE(type >= 18 && type <= 48 && type != 22);
    ASSERT_LE(avcdec_cabac_sub_mb_type(cabac), 3);
    avcdec_cabac_mb_pred_8x8(cabac, &mb, 31, sub, ref, mx, my);
    // ref[] must stay within 0..31, the maximum index passed to the call.
    for (int q = 0; q < 4; ++q) ASSERT_TRUE(ref[q] >= 0 && ref[q] <= 31);
    ASSERT_LE(avcdec_cabac_intra_chroma_pred_mode(cabac, &mb), 3);
    ASSERT_LE(avcdec_cabac_rem_intra_pred_mode(cabac), 7);
    const int cbp = avcdec_cabac_coded_block_pattern(cabac, &mb);
    ASSERT_LE(cbp, 47);
    const int delta = avcdec_cabac_mb_qp_delta(cabac, 1);
    ASSERT_TRUE(delta >= -51 && delta <= 51);
    avcdec_cabac_residual(cabac, &mb, &res, cbp, rng() % 2);
    avcdec_cabac_residual_i16x16(cabac, &mb, &res, 15 + 32);
    avcdec_cabac_end_of_slice_flag(cabac);
  }
}

TEST(CabacRobustness, RandomDataStaysInsideTheBuffer) {
  std::mt19937 rng(5);
  for (int run = 0; run < 300; ++run) {
    // An exactly sized heap buffer: any read past it is caught by the sanitizer.
    std::vector<uint8_t> data(rng() % 48);
    // Every third run is all 0xFF; the others are random bytes.
    for (uint8_t& b : data) b = uint8_t(run % 3 == 0 ? 0xFF : rng());
    AvcCabac cabac{};
    // The start bit can lie up to 24 bits past the end. An empty buffer is passed as nullptr.
    const uint32_t bit_pos = uint32_t(rng() % (8 * data.size() + 24));
    avcdec_cabac_start_slice(&cabac, data.empty() ? nullptr : data.data(), uint32_t(data.size()), bit_pos,
                             rng() % 2 ? 0u : 2u, int(rng() % 52), rng() % 3);
    decode_everything(&cabac, rng);
    // After 40 rounds, every input must have run out.
    EXPECT_TRUE(avcdec_cabac_ran_out(&cabac));
  }
}

TEST(CabacRobustness, TruncatedValidDataStaysInsideTheBuffer) {
  std::mt19937 rng(6);
  TestCabacEncoder enc;
  AvcCabac reference{};
  // Contexts for the second argument 0, QP 28 and idc 1, the same values the slices below start
  // with.
  avcdec_cabac_init_contexts(&reference, 0, 28, 1);
  std::memcpy(enc.ctx, reference.ctx, sizeof(enc.ctx));
  // 4000 bins on contexts 0..275.
  for (int i = 0; i < 4000; ++i) enc.decision(int(rng() % 460 == 276 ? 0 : rng() % 276), int(rng() % 3 == 0));
  enc.terminate(1);
  const std::vector<uint8_t> full = enc.bytes();
  // A step of 1 + size / 40 gives about 40 cuts, starting at 0 bytes. A cut never reaches the full
  // size, so every stream is truncated.
  for (size_t cut = 0; cut < full.size(); cut += 1 + full.size() / 40) {
    std::vector<uint8_t> data(full.begin(), full.begin() + long(cut));
    AvcCabac cabac{};
    avcdec_cabac_start_slice(&cabac, data.empty() ? nullptr : data.data(), uint32_t(data.size()), 0, 0, 28, 1);
    decode_everything(&cabac, rng);
    EXPECT_TRUE(avcdec_cabac_ran_out(&cabac));
  }
}

// ---- The slice loop with stand-in macroblock hooks ----

struct LoopHarness {
  // Counters read back by the tests: skip calls, macroblock calls, and finish calls.
  Records records;
  AvcCabacMb mb;
  int skipped = 0;
  int coded = 0;
  int finished = 0;
  int picture_mbs = 1000;
  // fail_at counts only coded macroblocks, starting at 0.
  int32_t fail_at = -1;  // coded macroblock number whose layer fails

  // Rebuilds `mb` on each call and returns a pointer into the harness, so the harness must outlive
  // the loop.
  static const AvcCabacMb* current(void* u) {
    auto* h = static_cast<LoopHarness*>(u);
    h->mb = h->records.mb();
    return &h->mb;
  }
  static void skip(void* u) { ++static_cast<LoopHarness*>(u)->skipped; }
  static int32_t macroblock(void* u, AvcCabac* cabac) {
    auto* h = static_cast<LoopHarness*>(u);
    // Stand-in for the macroblock layer: one prev_intra_pred_mode_flag bin.
    avcdec_cabac_prev_intra_pred_mode_flag(cabac);
    // Returns 2 for the fail_at-th coded macroblock and 0 otherwise.
    return h->coded++ == h->fail_at ? 2 : 0;
  }
  static int finish(void* u) {
    auto* h = static_cast<LoopHarness*>(u);
    // Returns 1 once picture_mbs macroblocks have finished.
    return ++h->finished >= h->picture_mbs ? 1 : 0;
  }
  AvcCabacSliceHooks hooks() { return AvcCabacSliceHooks{this, current, skip, macroblock, finish}; }
};

// A P slice of `count` macroblocks, every third one skipped; end_of_slice_flag
// 1 after the last one when `terminate`, otherwise the data just stops.
std::vector<uint8_t> p_slice(int count, bool terminate, AvcCabac* fresh) {
  TestCabacEncoder enc;
  // Fills `fresh` with the contexts that start_slice is later given, so the encoder and decoder
  // begin in the same state.
  avcdec_cabac_init_contexts(fresh, 0, 30, 2);
  std::memcpy(enc.ctx, fresh->ctx, sizeof(enc.ctx));
  for (int i = 0; i < count; ++i) {
    const bool skip = i % 3 == 1;
    // mb_skip_flag is 1 for every i where i % 3 == 1.
    enc.decision(11, skip);  // no neighbours available
    if (!skip) enc.decision(68, i & 1);
    // The end_of_slice_flag after each macroblock is 1 only after the last one, and only when
    // `terminate` is set.
    enc.terminate(terminate && i == count - 1);
  }
  // Without a final flag, the data is padded to a byte with zeros and stops.
  if (!terminate) enc.align_zero();
  return enc.bytes();
}

TEST(CabacSliceLoop, EndsAtEndOfSliceAtPictureEndOrWhenDataRunsOut) {
  struct Case {
    const char* name;
    int count;
    bool terminate;
    int picture_mbs;
    int fail_at;
    uint32_t expect_mbs;
    uint32_t expect_ran_out;
    int32_t expect_status;
  };
  // For fail_at 5: the coded macroblocks are i = 0, 2, 3, 5, 6, 8, so coded number 5 is i = 8.
  // Only i = 0..7 count, giving 8 macroblocks, and finish is not called for the failing
  // macroblock.
  const Case cases[] = {
      {"end_of_slice_flag", 30, true, 1000, -1, 30, 0, 0},
      {"end of slice at the picture's last macroblock", 30, true, 30, -1, 30, 0, 0},
      {"picture ends without end_of_slice_flag", 30, false, 12, -1, 12, 0, 0},
      {"macroblock layer fails", 30, true, 1000, 5, 8, 0, 2},
  };
  for (const Case& c : cases) {
    AvcCabac cabac{};
    const std::vector<uint8_t> data = p_slice(c.count, c.terminate, &cabac);
    avcdec_cabac_start_slice(&cabac, data.data(), uint32_t(data.size()), 0, 0, 30, 2);
    LoopHarness h;
    h.picture_mbs = c.picture_mbs;
    h.fail_at = c.fail_at;
    const AvcCabacSliceHooks hooks = h.hooks();
    const AvcCabacSliceResult r = avcdec_cabac_slice_loop(&cabac, 0, &hooks);
    EXPECT_EQ(r.status, c.expect_status) << c.name;
    EXPECT_EQ(r.macroblocks, c.expect_mbs) << c.name;
    EXPECT_EQ(r.ran_out, c.expect_ran_out) << c.name;
    EXPECT_EQ(uint32_t(h.finished), c.expect_mbs) << c.name;
  }
}

// 400 macroblocks with no final flag, cut to half the bytes. The loop must report status 0 and
// ran_out. Each reported macroblock must have gone through exactly one of the skip or macroblock
// hooks.
TEST(CabacSliceLoop, DataThatRunsOutKeepsTheDecodedMacroblocks) {
  AvcCabac cabac{};
  const std::vector<uint8_t> full = p_slice(400, false, &cabac);
  const std::vector<uint8_t> data(full.begin(), full.begin() + long(full.size() / 2));
  avcdec_cabac_start_slice(&cabac, data.data(), uint32_t(data.size()), 0, 0, 30, 2);
  LoopHarness h;
  const AvcCabacSliceHooks hooks = h.hooks();
  const AvcCabacSliceResult r = avcdec_cabac_slice_loop(&cabac, 0, &hooks);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.ran_out, 1u);
  EXPECT_GT(r.macroblocks, 100u);
  EXPECT_LT(r.macroblocks, 400u);
  EXPECT_EQ(uint32_t(h.skipped + h.coded), r.macroblocks);
  // The engine's read position may exceed the data by at most 2 bytes.
  EXPECT_LE(cabac.engine.pos, data.size() + 2);
}

// Start and loop get 1 in place of the P slice's 0, which must decode no macroblocks and call
// finish no times.
TEST(CabacSliceLoop, OtherSliceTypesDecodeNothing) {
  AvcCabac cabac{};
  const std::vector<uint8_t> data = p_slice(5, true, &cabac);
  avcdec_cabac_start_slice(&cabac, data.data(), uint32_t(data.size()), 0, 1, 30, 0);
  LoopHarness h;
  const AvcCabacSliceHooks hooks = h.hooks();
  const AvcCabacSliceResult r = avcdec_cabac_slice_loop(&cabac, 1, &hooks);
  EXPECT_EQ(r.macroblocks, 0u);
  EXPECT_EQ(h.finished, 0);
}

}  // namespace

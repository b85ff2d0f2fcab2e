// Context initialisation for every slice type, cabac_init_idc and QP, checked
// against the formula and the shared table files; the generated engine and
// residual tables checked against their files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "avcdec/syntax/cabac_init.h"
#include "avcdec/syntax/cabac_residual.h"
#include "tests/avcdec/cabac/table_files.h"

namespace {

// Declares `rows` as the parsed table and skips the whole test when the file is not found, which
// shows up as an empty result. Otherwise it requires exactly `count` rows. Because it declares a
// variable and ends in an assertion, it can only be used as a statement inside a test body.
#define REQUIRE_ROWS(rows, name, count)                                             \
  const auto rows = read_table_rows(name);                                          \
  if (rows.empty()) GTEST_SKIP() << "table file " << name << " not found (AVC_TABLES_DIR)"; \
  ASSERT_EQ(rows.size(), size_t(count))

// The standard's rule, written out on its own.
AvcCabacState expected_state(int m, int n, int qp) {
  // QP is clamped to 0..51 before the multiply, and preCtxState to 1..126 after it. The right
  // shift floors negative products. Example: m=-28, n=0, qp=51 gives -1428 >> 4 = -90, which
  // clamps to 1.
  const int pre = std::clamp(((m * std::clamp(qp, 0, 51)) >> 4) + n, 1, 126);
  // preCtxState 1..63 becomes state 62..0 with MPS 0, and 64..126 becomes state 0..62 with MPS 1.
  // So both ends give state 62: pre 1 gives state 62 with MPS 0, and pre 126 gives state 62 with
  // MPS 1.
  return pre <= 63 ? AvcCabacState{uint8_t(63 - pre), 0} : AvcCabacState{uint8_t(pre - 64), 1};
}

bool in_ranges(int c, bool intra) {
  if (intra) return c <= 10 || (c >= 60 && c <= 275) || (c >= 277 && c <= 459);
  return (c >= 11 && c <= 275) || (c >= 277 && c <= 459);
}

// Every context is first filled with a sentinel, so any context outside in_ranges that the init
// writes is caught. This runs for four kinds and all 52 QPs.
TEST(CabacInit, EveryContextOfEverySliceKindAndQp) {
  REQUIRE_ROWS(rows_i, "cabac_init_I.txt", 1024);
  std::vector<std::vector<std::vector<int>>> rows_p;
  for (int idc = 0; idc < 3; ++idc) {
    // The P/B tables are read without REQUIRE_ROWS, so a missing file fails the size check here
    // instead of skipping the test.
    rows_p.push_back(read_table_rows("cabac_init_PB_idc" + std::to_string(idc) + ".txt"));
    ASSERT_EQ(rows_p.back().size(), 1024u);
  }
  // State 99 lies outside 0..62, so no value that init writes can equal it.
  const AvcCabacState sentinel{99, 7};
  for (int kind = 0; kind < 4; ++kind) {  // 0 I, 1..3 P with cabac_init_idc 0..2
    const bool intra = kind == 0;
    for (int qp = 0; qp <= 51; ++qp) {
      AvcCabac cabac;
      std::fill(std::begin(cabac.ctx), std::end(cabac.ctx), sentinel);
      avcdec_cabac_init_contexts(&cabac, intra ? 2u : 0u, qp, intra ? 0u : uint32_t(kind - 1));
      for (int c = 0; c < kAvcCabacContextCount; ++c) {
        const AvcCabacState got = cabac.ctx[c];
        if (!in_ranges(c, intra)) {
          // Only the state byte is compared for untouched contexts, which is enough to detect a
          // write.
          ASSERT_EQ(got.state, sentinel.state) << "ctxIdx " << c << " must keep its value";
          continue;
        }
        const auto& row = intra ? rows_i[c] : rows_p[kind - 1][c];
        // Column 0 must equal the ctxIdx, so a table file with a missing or reordered row fails
        // here instead of shifting every later context.
        ASSERT_EQ(row[0], c);
        const AvcCabacState want = expected_state(row[1], row[2], qp);
        ASSERT_EQ(got.state, want.state) << "kind " << kind << " qp " << qp << " ctxIdx " << c;
        ASSERT_EQ(got.mps, want.mps) << "kind " << kind << " qp " << qp << " ctxIdx " << c;
        // This is also checked independently of the table, as the state bound that the decision
        // tables assume.
        ASSERT_LE(got.state, 62);
      }
    }
  }
}

TEST(CabacInit, PreStateClipsAtBothEnds) {
  // Worked case: (-28 * 51) >> 4 = -90, which clamps to preCtxState 1, giving state 62 with MPS 0.
  EXPECT_EQ(avcdec_cabac_context_value(-28, 0, 51).state, 62);  // below 1
  EXPECT_EQ(avcdec_cabac_context_value(-28, 0, 51).mps, 0);
  // Worked case: 0 + 200 clamps to 126, giving state 62 with MPS 1.
  EXPECT_EQ(avcdec_cabac_context_value(0, 200, 30).state, 62);  // above 126
  EXPECT_EQ(avcdec_cabac_context_value(0, 200, 30).mps, 1);
  // Negative products round towards minus infinity: (-1 * 1) >> 4 = -1.
  EXPECT_EQ(avcdec_cabac_context_value(-1, 64, 1).state, 63 - 63);
  // The MPS is what tells the rounding apart. Flooring gives -1 + 64 = 63, which is state 0 with
  // MPS 0. Truncating towards zero would give 0 + 64 = 64, which is state 0 with MPS 1.
  EXPECT_EQ(avcdec_cabac_context_value(-1, 64, 1).mps, 0);
}

// In every table file, column 0 is the index and the values start at column 1. For the scan files,
// column 1 is the frame scan and column 2 the field scan. The 8x8 ctxIdxInc file has 63 rows
// because the final position carries no significance flag.
TEST(CabacTables, MatchTheTableFiles) {
  REQUIRE_ROWS(lps, "cabac_rangeTabLPS.txt", 64);
  const auto trans = read_table_rows("cabac_transIdx.txt");
  const auto inc8 = read_table_rows("cabac_ctxIdxInc_8x8.txt");
  const auto scan4 = read_table_rows("scan_4x4.txt");
  const auto scan8 = read_table_rows("scan_8x8.txt");
  ASSERT_EQ(trans.size(), 64u);
  ASSERT_EQ(inc8.size(), 63u);
  ASSERT_EQ(scan4.size(), 16u);
  ASSERT_EQ(scan8.size(), 64u);
  for (int s = 0; s < 64; ++s) {
    for (int q = 0; q < 4; ++q) EXPECT_EQ(kAvcCabacRangeLps[s][q], lps[s][1 + q]);
    EXPECT_EQ(kAvcCabacTransLps[s], trans[s][1]);
    EXPECT_EQ(kAvcCabacTransMps[s], trans[s][2]);
    EXPECT_EQ(kAvcCabacScan8x8[0][s], scan8[s][1]);
    EXPECT_EQ(kAvcCabacScan8x8[1][s], scan8[s][2]);
  }
  for (int i = 0; i < 63; ++i) {
    EXPECT_EQ(kAvcCabacSig8x8Frame[i], inc8[i][1]);
    EXPECT_EQ(kAvcCabacSig8x8Field[i], inc8[i][2]);
    EXPECT_EQ(kAvcCabacLast8x8[i], inc8[i][3]);
  }
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(kAvcCabacScan4x4[0][i], scan4[i][1]);
    EXPECT_EQ(kAvcCabacScan4x4[1][i], scan4[i][2]);
  }
  // Checks that kAvcCabacLog2[i] is floor(log2 i) for i = 1..255; for example, i = 5 gives 2,
  // since 4 <= 5 < 8. Entry 0 is not checked.
  for (int i = 1; i < 256; ++i) EXPECT_TRUE((1 << kAvcCabacLog2[i]) <= i && i < (2 << kAvcCabacLog2[i])) << i;
}

// The one-lookup rLPS << k of a decision equals the two-step derivation from
// the look-ahead count and qCodIRangeIdx for every scaled range and state, and
// the decision's transition tables are those of the standard.
TEST(CabacTables, DecisionTablesMatchTheDerivation) {
  int mismatches = 0;
  for (uint32_t range = 256; range < 65536; ++range) {
    // range >> 8 lies in 1..255, so k (0..7) is how many bits range extends past 9 bits; range >>
    // k then lies in 256..511.
    const uint32_t k = kAvcCabacLog2[range >> 8];
    // These are the two bits below the leading one of the 9-bit range. Example: range 1000 gives
    // k=1 and 1000 >> 7 = 7, so q = 3; this matches 500 >> 6 = 7, masked to 3.
    const uint32_t q = (range >> (k + 6)) & 3u;
    for (int state = 0; state < 64; ++state) {
      // For range 1000 and any state, the expected value is kAvcCabacRangeLps[state][3] << 1.
      const uint32_t expected = uint32_t(kAvcCabacRangeLps[state][q]) << k;
      // The decision table has one row per value of range >> 6, which is 4..1023. That is
      // sufficient because k and q depend only on range >> 6; the loop confirms this for all 64
      // ranges in each bucket.
      mismatches += kAvcCabacDecision.scaled[kAvcCabacDecision.row[range >> 6] + state] != expected;
    }
  }
  // Mismatches are counted, so a bad table produces one failure message instead of one for each of
  // the roughly four million pairs.
  EXPECT_EQ(mismatches, 0);
  for (int state = 0; state < 64; ++state) {
    EXPECT_EQ(kAvcCabacDecision.trans_mps[state], kAvcCabacTransMps[state]);
    for (uint8_t mps = 0; mps < 2; ++mps) {
      // The context variable after either symbol, as the decision stores it.
      AvcCabacState after_mps, after_lps;
      // after[] holds the packed next state for MPS 0; the MPS path is at index state and the LPS
      // path at 64 + state. XOR with the packed (0, mps) applies the current MPS. The memcpy then
      // reads the packed 16 bits back as an AvcCabacState, so pack_state must match that struct's
      // layout.
      const uint16_t mps_bits = uint16_t(kAvcCabacDecision.after[state] ^ avcdec_cabac_pack_state(0, mps));
      const uint16_t lps_bits = uint16_t(kAvcCabacDecision.after[64 + state] ^ avcdec_cabac_pack_state(0, mps));
      std::memcpy(&after_mps, &mps_bits, sizeof(after_mps));
      std::memcpy(&after_lps, &lps_bits, sizeof(after_lps));
      EXPECT_EQ(after_mps.state, kAvcCabacTransMps[state]) << "state " << state;
      EXPECT_EQ(after_mps.mps, mps) << "state " << state;
      EXPECT_EQ(after_lps.state, kAvcCabacTransLps[state]) << "state " << state;
      // Only an LPS at state 0 flips the MPS; every other transition keeps it.
      EXPECT_EQ(after_lps.mps, state == 0 ? mps ^ 1 : mps) << "state " << state;
    }
  }
}

}  // namespace

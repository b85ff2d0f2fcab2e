// Boundary-strength kernels: plain and SSE2 against the standard's derivation,
// and the named cases that decide 0 or 1. (Plain against SSE2 on records of any
// contents: the kernel check, tests/avcdec/kernel_check.)
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "avcdec/recon/deblock_bs.h"
#include "tests/avcdec/deblock/deblock_model.h"
#include "tests/avcdec/deblock/deblock_test_support.h"

using deblock_model::Rng;

namespace {

// The P and Q macroblocks passed to an edge kernel, in that order.
struct Pair {
  AvcMbMotion p_motion{}, q_motion{};
  AvcMbContext p_ctx{}, q_ctx{};
};

// A block's prediction as the inter drivers record it: unused lists hold
// refIdx -1, parity 255 and picture order count 0.
void random_partition(Rng& rng, AvcMbMotion& m, int part, bool allow_list1) {
  // `lists` is a bitmask: 1 is list 0 only, 2 is list 1 only, 3 is both. Without list 1 it is
  // always 1.
  const int lists = allow_list1 ? 1 + static_cast<int>(rng() % 3) : 1;  // 1: L0, 2: L1, 3: both
  const bool l0 = lists & 1, l1 = lists & 2;
  // Few distinct pictures so that equal references are common; two indices
  // may name the same picture.
  auto pick = [&](int8_t& idx, uint8_t& parity, int32_t& poc, bool used) {
    if (!used) {
      idx = -1, parity = kAvcParityUnused, poc = 0;
      return;
    }
    idx = static_cast<int8_t>(rng() % 3);
    // Parity is 0 three times in four, otherwise 1 or 2. The POC is only 0 or 2, so index 1 and
    // index 2 often name the same picture.
    parity = static_cast<uint8_t>(rng() % 4 == 0 ? 1 + rng() % 2 : 0);
    poc = static_cast<int32_t>(2 * (rng() % 2));
  };
  pick(m.ref_idx_l0[part], m.ref_parity_l0[part], m.ref_poc_l0[part], l0);
  pick(m.ref_idx_l1[part], m.ref_parity_l1[part], m.ref_poc_l1[part], l1);
}

// Mostly within the "close" distance of each other, sometimes just beyond it.
int16_t near_vector(Rng& rng, int16_t base) {
  // Offsets lie in [-2,2] or [-5,5], so two vectors differ by up to 10 and sometimes cross the
  // 4-unit threshold.
  const int spread = rng() % 2 ? 2 : 5;
  return static_cast<int16_t>(base + static_cast<int>(rng() % (2 * spread + 1)) - spread);
}

void random_motion(Rng& rng, AvcMbMotion& m, bool allow_list1, int16_t base_x, int16_t base_y) {
  // P8x8 gives each of the four partitions its own references.
  m.mb_type = kAvcMbTypeP8x8;
  for (int part = 0; part < 4; ++part) random_partition(rng, m, part, allow_list1);
  for (int b = 0; b < 16; ++b) {
    m.mv_l0[b][0] = near_vector(rng, base_x);
    m.mv_l0[b][1] = near_vector(rng, base_y);
    m.mv_l1[b][0] = near_vector(rng, base_x);
    m.mv_l1[b][1] = near_vector(rng, base_y);
  }
}

Pair random_pair(Rng& rng, bool allow_list1, bool field) {
  Pair pr;
  // A base in [-100,99], shared by both macroblocks so that their vectors stay close.
  const int16_t bx = static_cast<int16_t>(static_cast<int>(rng() % 200) - 100);
  const int16_t by = static_cast<int16_t>(static_cast<int>(rng() % 200) - 100);
  random_motion(rng, pr.p_motion, allow_list1, bx, by);
  random_motion(rng, pr.q_motion, allow_list1, bx, by);
  for (int b = 0; b < 16; ++b) {
    // Each 4x4 block is coded with probability 1/5.
    pr.p_ctx.coded[b] = rng() % 5 == 0;
    pr.q_ctx.coded[b] = rng() % 5 == 0;
  }
  pr.p_ctx.field = pr.q_ctx.field = field;
  pr.p_motion.field = pr.q_motion.field = field;
  return pr;
}

enum class Edge { kLeft, kTop };

// Runs the edge kernel into a guarded strength array; checks that only the
// edge's four bytes changed and returns them.
std::array<uint8_t, 4> run_edge(const AvcDspTable& t, Edge e, const Pair& pr) {
  // Every byte is preset to 0x77. Bytes outside the edge's four must keep that value, and
  // GuardedBytes catches writes past either end.
  deblock_test::GuardedBytes strengths(kAvcBsArraySize);
  std::memset(strengths.data(), 0x77, kAvcBsArraySize);
  const int first = e == Edge::kLeft ? kAvcBsLeft : kAvcBsTop;
  (e == Edge::kLeft ? t.bs_left : t.bs_top)(&pr.p_motion, &pr.q_motion, &pr.p_ctx, &pr.q_ctx, strengths.data());
  EXPECT_TRUE(strengths.intact());
  for (int i = 0; i < kAvcBsArraySize; ++i)
    if (i < first || i >= first + 4) {
      EXPECT_EQ(strengths.data()[i], 0x77) << "byte " << i << " written";
    }
  std::array<uint8_t, 4> out;
  std::memcpy(out.data(), strengths.data() + first, 4);
  return out;
}

class EdgeStrengthTest : public ::testing::TestWithParam<Edge> {};

TEST_P(EdgeStrengthTest, EveryFormFollowsTheDerivation) {
  const Edge e = GetParam();
  // The offset differs per edge so that the two edges draw different inputs. seed_note makes a
  // failure reproducible.
  const uint32_t seed = deblock_test::base_seed() + 31 + static_cast<uint32_t>(e);
  SCOPED_TRACE(deblock_test::seed_note(seed));
  Rng rng(seed);
  const AvcDspTable plain = deblock_test::table(false);
  const AvcDspTable simd = deblock_test::table(true);
  // Map segment s to the 4x4 block index on the P side and on the Q side.
  const uint8_t* p_blocks = e == Edge::kLeft ? kAvcBsLeftP : kAvcBsTopP;
  const uint8_t* q_blocks = e == Edge::kLeft ? kAvcBsLeftQ : kAvcBsTopQ;
  int histogram[3] = {};
  for (int iteration = 0; iteration < 20000; ++iteration) {
    // Odd iterations are fields. iteration % 4 of 0 or 1 uses list 0 only, and 2 or 3 allows list
    // 1, so all four combinations recur.
    const bool field = iteration % 2;
    const Pair pr = random_pair(rng, iteration % 4 >= 2, field);
    std::array<uint8_t, 4> expected;
    for (int s = 0; s < 4; ++s) {
      // The model's derivation per segment is the reference both kernels must match exactly.
      expected[s] = static_cast<uint8_t>(deblock_model::edge_strength(pr.p_motion, pr.p_ctx, p_blocks[s],
                                                                      pr.q_motion, pr.q_ctx, q_blocks[s], field));
      ++histogram[expected[s]];
    }
    ASSERT_EQ(run_edge(plain, e, pr), expected) << "plain, iteration " << iteration;
    if (deblock_test::have_simd()) {
      ASSERT_EQ(run_edge(simd, e, pr), expected) << "SSE2, iteration " << iteration;
    }
  }
  // The inputs must exercise every outcome.
  for (int v = 0; v < 3; ++v) EXPECT_GT(histogram[v], 2000) << "strength " << v;
}

INSTANTIATE_TEST_SUITE_P(Kernels, EdgeStrengthTest, ::testing::Values(Edge::kLeft, Edge::kTop),
                         [](const ::testing::TestParamInfo<Edge>& info) {
                           return std::string(info.param == Edge::kLeft ? "Left" : "Top");
                         });

// Named cases on list-0 blocks with the same reference unless a case changes it.
struct NamedCase {
  const char* name;
  int16_t q_mv[2];
  int q_ref_idx;
  int32_t q_poc;
  uint8_t q_parity;
  bool field;
  bool coded;
  uint8_t expected;
};

TEST(EdgeStrengthCases, DecideZeroOneOrTwo) {
  // P is fixed at list-0 index 0, POC 8, zero vectors and uncoded, and only Q varies. For example,
  // a vertical difference of 2 gives 0 in a frame but 1 in a field, and a different index with an
  // equal POC counts as the same picture.
  const NamedCase cases[] = {
      {"horizontal difference 4", {4, 0}, 0, 8, 0, false, false, 1},
      {"horizontal difference 3", {3, 0}, 0, 8, 0, false, false, 0},
      {"vertical difference 2 in a frame", {0, 2}, 0, 8, 0, false, false, 0},
      {"vertical difference 2 in a field", {0, 2}, 0, 8, 1, true, false, 1},
      {"vertical difference 1 in a field", {0, -1}, 0, 8, 1, true, false, 0},
      {"other index, same picture", {0, 0}, 3, 8, 0, false, false, 0},
      {"same index, other picture", {0, 0}, 0, 6, 0, false, false, 1},
      {"other field of the same frame", {0, 0}, 0, 8, 2, true, false, 1},
      {"coded block, equal motion", {0, 0}, 0, 8, 0, false, true, 2},
  };
  for (bool simd : {false, true}) {
    if (simd && !deblock_test::have_simd()) continue;
    const AvcDspTable t = deblock_test::table(simd);
    for (const NamedCase& c : cases) {
      Pair pr;
      for (int part = 0; part < 4; ++part) {
        for (AvcMbMotion* m : {&pr.p_motion, &pr.q_motion}) {
          // List 1 is unused on both sides, so only list 0 decides.
          m->ref_idx_l1[part] = -1;
          m->ref_parity_l1[part] = kAvcParityUnused;
        }
        pr.p_motion.ref_idx_l0[part] = 0;
        pr.p_motion.ref_poc_l0[part] = 8;
        // In field cases P refers to parity 1. Q's parity 2 then names the other field of the same
        // frame and gives strength 1.
        pr.p_motion.ref_parity_l0[part] = c.field ? 1 : 0;
        pr.q_motion.ref_idx_l0[part] = static_cast<int8_t>(c.q_ref_idx);
        pr.q_motion.ref_poc_l0[part] = c.q_poc;
        pr.q_motion.ref_parity_l0[part] = c.q_parity;
      }
      for (int b = 0; b < 16; ++b) {
        pr.q_motion.mv_l0[b][0] = c.q_mv[0];
        pr.q_motion.mv_l0[b][1] = c.q_mv[1];
        pr.q_ctx.coded[b] = c.coded;
      }
      pr.q_ctx.field = c.field;
      // Q's vectors and coded flags are the same in every block, so both edges and all four
      // segments expect the same value.
      for (Edge e : {Edge::kLeft, Edge::kTop}) {
        const auto got = run_edge(t, e, pr);
        for (int s = 0; s < 4; ++s) EXPECT_EQ(got[s], c.expected) << c.name << (simd ? " (SSE2)" : " (plain)");
      }
    }
  }
}

TEST(InnerStrengths, CodedFlagsGiveTwoAcrossEveryInnerEdge) {
  const uint32_t seed = deblock_test::base_seed() + 51;
  SCOPED_TRACE(deblock_test::seed_note(seed));
  Rng rng(seed);
  for (bool simd : {false, true}) {
    if (simd && !deblock_test::have_simd()) continue;
    const AvcDspTable t = deblock_test::table(simd);
    for (int iteration = 0; iteration < 5000; ++iteration) {
      AvcMbContext ctx{};
      // Mostly 0/1 flags; some runs with any nonzero byte meaning coded.
      for (uint8_t& f : ctx.coded) f = static_cast<uint8_t>(rng() % 3 == 0 ? (iteration % 2 ? 1 + rng() % 255 : 1) : 0);
      deblock_test::GuardedBytes strengths(kAvcBsArraySize);
      std::memset(strengths.data(), 0x77, kAvcBsArraySize);
      t.bs_inner_coded(&ctx, strengths.data());
      ASSERT_TRUE(strengths.intact());
      // The bytes before kAvcBsInner, the macroblock edges, must stay untouched.
      for (int i = 0; i < kAvcBsInner; ++i) ASSERT_EQ(strengths.data()[i], 0x77);
      // Edge e (1..3) of each direction, segment s: blocks on both sides by position.
      for (int dir = 0; dir < 2; ++dir)
        for (int e = 1; e < 4; ++e)
          for (int s = 0; s < 4; ++s) {
            // dir 0 pairs block_index(e-1,s) with block_index(e,s), and dir 1 swaps the arguments.
            // The output index is kAvcBsInner+12*dir+4*(e-1)+s, so dir 1, e 2, s 3 lands at
            // kAvcBsInner+19.
            const int a = dir == 0 ? deblock_model::block_index(e - 1, s) : deblock_model::block_index(s, e - 1);
            const int b = dir == 0 ? deblock_model::block_index(e, s) : deblock_model::block_index(s, e);
            const int index = kAvcBsInner + 12 * dir + 4 * (e - 1) + s;
            ASSERT_EQ(strengths.data()[index], (ctx.coded[a] || ctx.coded[b]) ? 2 : 0)
                << "index " << index << (simd ? " (SSE2)" : " (plain)") << " iteration " << iteration;
          }
    }
  }
}

TEST(InnerStrengths, ClearWritesZeroToTheInnerEdgesOnly) {
  for (bool simd : {false, true}) {
    if (simd && !deblock_test::have_simd()) continue;
    const AvcDspTable t = deblock_test::table(simd);
    deblock_test::GuardedBytes strengths(kAvcBsArraySize);
    // Filling with 3 tells the zeroed inner bytes apart from the edge bytes that must keep their
    // value.
    std::memset(strengths.data(), 3, kAvcBsArraySize);
    t.bs_inner_clear(strengths.data());
    ASSERT_TRUE(strengths.intact());
    for (int i = 0; i < kAvcBsArraySize; ++i) EXPECT_EQ(strengths.data()[i], i < kAvcBsInner ? 3 : 0) << i;
  }
}

}  // namespace

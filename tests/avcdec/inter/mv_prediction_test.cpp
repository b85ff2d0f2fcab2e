// Motion-vector prediction: the neighbour table against neighbour positions
// derived from partition geometry, and the vectors of whole macroblocks
// (every partition shape, P_Skip, missing and intra neighbours) against a
// model written from the standard's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "tests/avcdec/inter/inter_fixture.h"
#include "tests/avcdec/inter/mv_model.h"
#include "avcdec/syntax/mv_prediction.h"

namespace {

using namespace avcdec_inter_test;

// Raster position (column, row in 4x4 units) of luma4x4BlkIdx b.
int block_x(int b) { return 2 * ((b >> 2) & 1) + (b & 1); }
int block_y(int b) { return 2 * (b >> 3) + ((b >> 1) & 1); }

// The neighbour reference for luma sample (x, y) relative to the macroblock,
// when the current macroblock's blocks in `decoded` are already predicted.
AvcNeighbourRef expected_ref(int x, int y, const bool decoded[16]) {
  auto in = [](uint8_t sel, int bx, int by) {
    return AvcNeighbourRef{sel, static_cast<uint8_t>(avcdec_block_at(bx, by))};
  };
  if (x < 0 && y < 0) return in(kAvcSelAboveLeft, 3, 3);
  if (y < 0 && x < 16) return in(kAvcSelAbove, x / 4, 3);
  if (y < 0) return in(kAvcSelAboveRight, (x - 16) / 4, 3);
  if (x < 0) return in(kAvcSelLeft, 3, y / 4);
  if (x >= 16) return {kAvcSelPlaceholder, 0};
  const int b = avcdec_block_at(x / 4, y / 4);
  return decoded[b] ? in(kAvcSelCurrent, x / 4, y / 4) : AvcNeighbourRef{kAvcSelPlaceholder, 0};
}

// The current macroblock's blocks (luma4x4BlkIdx) decoded before partition
// p: earlier quadrants, and inside its own quadrant the blocks of earlier
// sub-partitions of the same shape.
void decoded_before(int p, bool decoded[16]) {
  const AvcPartitionRect r = avcdec_partition_rect(p);
  std::fill(decoded, decoded + 16, false);
  if (p >= 5) {
    const int q = (p - 5) / 9;
    for (int b = 0; b < 4 * q; ++b) decoded[b] = true;
    for (int b = 4 * q; b < 4 * q + 4; ++b) {
      const int bx = block_x(b) * 4, by = block_y(b) * 4;
      const bool before = (by < r.y) || (by < r.y + r.height && bx < r.x);
      const bool inside = bx >= r.x && bx < r.x + r.width && by >= r.y && by < r.y + r.height;
      decoded[b] = before && !inside;
    }
  } else if (p == 2 || p == 4) {
    const AvcPartitionRect first = avcdec_partition_rect(p - 1);
    for (int b = 0; b < 16; ++b) {
      const int bx = block_x(b) * 4, by = block_y(b) * 4;
      decoded[b] = bx >= first.x && bx < first.x + first.width && by >= first.y && by < first.y + first.height;
    }
  }
}

TEST(NeighbourTable, EveryPartitionMatchesItsGeometry) {
  for (int p = 0; p < kAvcPartitionCount; ++p) {
    SCOPED_TRACE(p);
    const AvcPartitionRect r = avcdec_partition_rect(p);
    bool decoded[16];
    decoded_before(p, decoded);
    const AvcNeighbourRef* e = avcdec_neighbour_table[avcdec_partition_neighbours[p]];
    const AvcNeighbourRef want[4] = {expected_ref(r.x - 1, r.y, decoded), expected_ref(r.x, r.y - 1, decoded),
                                     expected_ref(r.x + r.width, r.y - 1, decoded),
                                     expected_ref(r.x - 1, r.y - 1, decoded)};
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE("ABCD"[k]);
      EXPECT_EQ(e[k].selector, want[k].selector);
      if (want[k].selector != kAvcSelPlaceholder) {
        EXPECT_EQ(e[k].block, want[k].block);
      }
    }
  }
}

TEST(NeighbourTable, PartitionGeometry) {
  // 4x4 block 4q + j is partition 10 + 9q + j; each sub-macroblock's 8x8 covers its quadrant.
  for (int b = 0; b < 16; ++b) {
    const AvcPartitionRect r = avcdec_partition_rect(10 + 9 * (b / 4) + b % 4);
    EXPECT_EQ(avcdec_block_at(r.x / 4, r.y / 4), b);
    EXPECT_EQ(r.width, 4);
    EXPECT_EQ(r.height, 4);
  }
  const struct {
    int p, x, y, w, h;
  } cases[] = {{0, 0, 0, 16, 16}, {2, 0, 8, 16, 8}, {4, 8, 0, 8, 16}, {14, 8, 0, 8, 8},
               {16, 8, 4, 8, 4},  {27, 4, 8, 4, 8}, {32, 8, 8, 8, 8}, {40, 12, 12, 4, 4}};
  for (const auto& c : cases) {
    const AvcPartitionRect r = avcdec_partition_rect(c.p);
    EXPECT_EQ(r.x, c.x) << c.p;
    EXPECT_EQ(r.y, c.y) << c.p;
    EXPECT_EQ(r.width, c.w) << c.p;
    EXPECT_EQ(r.height, c.h) << c.p;
  }
}

// Copies a model neighbour into the decoder's records.
void to_records(const ModelMb& m, AvcMbContext* mb, AvcMbMotion* motion) {
  mb->available = m.available ? 1 : 0;
  motion->mb_type = m.intra ? kAvcMbTypeINxN : kAvcMbTypeP16x16;
  for (int q = 0; q < 4; ++q) {
    motion->ref_idx_l0[q] = static_cast<int8_t>(m.ref[q]);
    motion->ref_idx_l1[q] = -1;
  }
  for (int r = 0; r < 16; ++r) {
    const int b = avcdec_block_at(r % 4, r / 4);
    motion->mv_l0[b][0] = static_cast<int16_t>(m.mv[r][0]);
    motion->mv_l0[b][1] = static_cast<int16_t>(m.mv[r][1]);
  }
}

struct Scenario {
  ModelNeighbourhood n;
  int type;  // 0 16x16, 1 16x8, 2 8x16, 3 8x8, 4 P_Skip
  int sub[4];
  std::vector<ModelPart> parts;
};

Scenario random_scenario(std::mt19937& rng) {
  Scenario sc{};
  std::uniform_int_distribution<int> pct(0, 99), ref(0, 2), mv(-6, 6), type(0, 4), sub(0, 3);
  for (ModelMb& m : sc.n.nb) {
    m.available = pct(rng) < 75;
    m.intra = pct(rng) < 20;
    for (int& r : m.ref) r = ref(rng);
    // Runs of equal vectors, zero vectors included, to exercise the special cases.
    for (auto& v : m.mv) v = pct(rng) < 30 ? std::array<int, 2>{0, 0} : std::array<int, 2>{mv(rng), mv(rng)};
  }
  sc.type = type(rng);
  for (int& s : sc.sub) s = sub(rng);
  sc.parts = model_partitions(sc.type == 4 ? 0 : sc.type, sc.sub);
  for (ModelPart& p : sc.parts) {
    p.ref = sc.type == 4 ? 0 : ref(rng);
    p.mvd_x = sc.type == 4 ? 0 : mv(rng);
    p.mvd_y = sc.type == 4 ? 0 : mv(rng);
  }
  if (sc.type == 3) {  // one reference per quadrant
    int k = 0;
    for (int q = 0; q < 4; ++q) {
      const int r = ref(rng);
      const int count = sc.sub[q] == 0 ? 1 : (sc.sub[q] == 3 ? 4 : 2);
      for (int i = 0; i < count; ++i) sc.parts[k++].ref = r;
    }
  }
  sc.n.cur.available = true;
  return sc;
}

TEST(MvPrediction, MacroblocksMatchTheModel) {
  std::mt19937 rng(7);
  InterFixture f(64, 64, rng);
  for (int iter = 0; iter < 20000; ++iter) {
    Scenario sc = random_scenario(rng);
    for (int k = 0; k < 4; ++k) to_records(sc.n.nb[k], f.s->nb[k], f.s->nb_motion[k]);
    // Current references per quadrant for the model's within-macroblock neighbours.
    for (const ModelPart& p : sc.parts) sc.n.cur.ref[2 * (p.y / 8) + p.x / 8] = p.ref;
    if (sc.type == 1) sc.n.cur.ref = {sc.parts[0].ref, sc.parts[0].ref, sc.parts[1].ref, sc.parts[1].ref};
    if (sc.type == 2) sc.n.cur.ref = {sc.parts[0].ref, sc.parts[1].ref, sc.parts[0].ref, sc.parts[1].ref};
    if (sc.type == 0 || sc.type == 4) sc.n.cur.ref.fill(sc.parts[0].ref);
    model_run(sc.n, sc.parts, sc.type == 4);

    AvcMbMotion* m = f.cur_motion();
    *m = AvcMbMotion{};
    if (sc.type == 4) {
      avcdec_p_skip_motion(f.ctx.get(), f.s->nb, f.s->nb_motion);
      EXPECT_EQ(m->mb_type, kAvcMbTypePSkip);
    } else {
      AvcInterMbSyntax syn{};
      for (int q = 0; q < 4; ++q) syn.sub_mb_type[q] = sc.sub[q];
      if (sc.type == 3) {
        int k = 0;
        for (int q = 0; q < 4; ++q) {
          const int count = sc.sub[q] == 0 ? 1 : (sc.sub[q] == 3 ? 4 : 2);
          syn.ref_idx[q] = static_cast<int8_t>(sc.parts[k].ref);
          for (int i = 0; i < count; ++i, ++k) {
            syn.mvd_x[4 * q + i] = static_cast<int16_t>(sc.parts[k].mvd_x);
            syn.mvd_y[4 * q + i] = static_cast<int16_t>(sc.parts[k].mvd_y);
          }
        }
      } else {
        for (size_t i = 0; i < sc.parts.size(); ++i) {
          syn.ref_idx[i] = static_cast<int8_t>(sc.parts[i].ref);
          syn.mvd_x[i] = static_cast<int16_t>(sc.parts[i].mvd_x);
          syn.mvd_y[i] = static_cast<int16_t>(sc.parts[i].mvd_y);
        }
      }
      m->mb_type = kAvcMbTypeP16x16 + sc.type;
      avcdec_inter_motion(f.ctx.get(), f.s->nb, f.s->nb_motion, m->mb_type, &syn);
    }
    for (int r = 0; r < 16; ++r) {
      const int b = avcdec_block_at(r % 4, r / 4);
      ASSERT_EQ(m->mv_l0[b][0], sc.n.cur.mv[r][0]) << "iteration " << iter << " type " << sc.type << " block " << b;
      ASSERT_EQ(m->mv_l0[b][1], sc.n.cur.mv[r][1]) << "iteration " << iter << " type " << sc.type << " block " << b;
    }
    for (int q = 0; q < 4; ++q) {
      ASSERT_EQ(m->ref_idx_l0[q], sc.n.cur.ref[q]) << iter;
      ASSERT_EQ(m->ref_idx_l1[q], -1);
      ASSERT_EQ(m->ref_poc_l0[q], f.views[sc.n.cur.ref[q]].poc);
    }
  }
}

// What one neighbouring macroblock holds in the rule cases below. The motion
// left in an unavailable or intra record is random and must not count.
enum class NbCase { kOutside, kOtherSlice, kIntra, kTargetRef, kOtherRef, kMixedRefs, kStillTargetRef };
constexpr NbCase kNbCases[] = {NbCase::kOutside,  NbCase::kOtherSlice, NbCase::kIntra,         NbCase::kTargetRef,
                               NbCase::kOtherRef, NbCase::kMixedRefs,  NbCase::kStillTargetRef};
// The current macroblock is available and inter.
constexpr NbCase kCurrentCases[] = {NbCase::kTargetRef, NbCase::kOtherRef, NbCase::kMixedRefs};

// A macroblock in case c: references `target` and `other` by quadrant (mixed:
// the target in quadrants 1 and 2, where the macroblocks left and above hold
// A and B of the 16x16 partition, the other reference in 0 and 3), vectors
// over the whole 16-bit range so that every rule gives its own answer.
ModelMb model_mb(NbCase c, int target, int other, std::mt19937& rng) {
  std::uniform_int_distribution<int> component(-32768, 32767);
  ModelMb m;
  m.available = c != NbCase::kOutside && c != NbCase::kOtherSlice;
  m.intra = c == NbCase::kIntra;
  m.ref.fill(c == NbCase::kOtherRef ? other : target);
  if (c == NbCase::kMixedRefs) m.ref = {other, target, target, other};
  for (auto& v : m.mv) v = c == NbCase::kStillTargetRef ? std::array<int, 2>{0, 0}
                                                        : std::array<int, 2>{component(rng), component(rng)};
  return m;
}

// Points neighbour `sel` at its record holding m, or at the placeholder for
// a macroblock outside the picture.
void place_neighbour(InterFixture& f, int sel, NbCase c, const ModelMb& m) {
  f.s->nb[sel] = c == NbCase::kOutside ? &f.s->placeholder : &f.mbs[sel];
  f.s->nb_motion[sel] = c == NbCase::kOutside ? &f.s->placeholder_motion : &f.motions[sel];
  to_records(m, &f.mbs[sel], &f.motions[sel]);
}

// The shape code of the model for partition p (the 16x8 and 8x16 halves
// have their own rules).
int model_shape(int p) { return p <= 4 ? p : 0; }

constexpr int kCaseCount = std::size(kNbCases);
constexpr int kCombinations = kCaseCount * kCaseCount * kCaseCount * kCaseCount;

// Sets the four neighbours (left, above, above-right, above-left) to the
// cases `combination` numbers in base kCaseCount; returns the model of them
// and each neighbour's case in `cases`.
ModelNeighbourhood place_neighbours(InterFixture& f, int combination, int target, int other, std::mt19937& rng,
                                    int cases[4]) {
  ModelNeighbourhood n;
  for (int k = 0; k < 4; ++k, combination /= kCaseCount) {
    cases[k] = combination % kCaseCount;
    n.nb[k] = model_mb(kNbCases[cases[k]], target, other, rng);
    place_neighbour(f, k, kNbCases[cases[k]], n.nb[k]);
  }
  return n;
}

std::string describe(const int cases[4]) {
  std::string text = "neighbour cases (left, above, above-right, above-left)";
  for (int k = 0; k < 4; ++k) text += " " + std::to_string(cases[k]);
  return text;
}

// Every partition's predictor against the model for every combination of
// neighbour cases (picture edge, other slice, intra, matching, other and
// mixed references, still) and every state of the current macroblock's
// earlier partitions.
TEST(MvPredictionRules, EveryPartitionInEveryNeighbourCase) {
  std::mt19937 rng(11);
  InterFixture f(64, 64, rng);
  for (const int target : {0, 3}) {
    const int other = 3 - target;
    for (int combination = 0; combination < kCombinations; ++combination) {
      int cases[4];
      ModelNeighbourhood n = place_neighbours(f, combination, target, other, rng, cases);
      for (int current = 0; current < static_cast<int>(std::size(kCurrentCases)); ++current) {
        n.cur = model_mb(kCurrentCases[current], target, other, rng);
        for (int p = 0; p < kAvcPartitionCount; ++p) {
          // Earlier sub-partitions of the partition's own quadrant share its reference.
          ModelMb cur = n.cur;
          if (p >= 5) cur.ref[(p - 5) / 9] = target;
          to_records(cur, f.cur(), f.cur_motion());
          bool decoded[16];
          decoded_before(p, decoded);
          ModelNeighbourhood at_p = n;
          at_p.cur = cur;
          for (int b = 0; b < 16; ++b) at_p.decoded[4 * block_y(b) + block_x(b)] = decoded[b];
          const AvcPartitionRect r = avcdec_partition_rect(p);
          const std::array<int, 2> want =
              model_predict(at_p, {r.x, r.y, r.width, r.height, target, 0, 0, model_shape(p)}, false);
          const uint32_t got = avcdec_mv_detail::predict(p, target, f.s->nb, f.s->nb_motion);
          ASSERT_EQ(static_cast<int16_t>(got), want[0])
              << "partition " << p << ", reference " << target << ", current case " << current << ", "
              << describe(cases);
          ASSERT_EQ(static_cast<int16_t>(got >> 16), want[1])
              << "partition " << p << ", reference " << target << ", current case " << current << ", "
              << describe(cases);
        }
      }
    }
  }
}

// The P_Skip vector against the model for every combination of neighbour cases.
TEST(MvPredictionRules, SkipInEveryNeighbourCase) {
  std::mt19937 rng(12);
  InterFixture f(64, 64, rng);
  for (int combination = 0; combination < kCombinations; ++combination) {
    int cases[4];
    const ModelNeighbourhood n = place_neighbours(f, combination, 0, 3, rng, cases);
    const std::array<int, 2> want = model_predict(n, {0, 0, 16, 16, 0, 0, 0, 0}, true);
    const uint32_t got = avcdec_mv_detail::predict_p_skip(f.s->nb, f.s->nb_motion);
    ASSERT_EQ(static_cast<int16_t>(got), want[0]) << describe(cases);
    ASSERT_EQ(static_cast<int16_t>(got >> 16), want[1]) << describe(cases);
  }
}

// Hand-made cases the rules single out.
class MvPredictionCase : public ::testing::Test {
 protected:
  std::mt19937 rng{1};
  InterFixture f{64, 64, rng};

  void neighbour(int sel, bool available, int ref, int mvx, int mvy, bool intra = false) {
    f.s->nb[sel]->available = available ? 1 : 0;
    AvcMbMotion* m = f.s->nb_motion[sel];
    m->mb_type = intra ? kAvcMbTypeINxN : kAvcMbTypeP16x16;
    for (int q = 0; q < 4; ++q) m->ref_idx_l0[q] = static_cast<int8_t>(ref);
    for (auto& v : m->mv_l0) {
      v[0] = static_cast<int16_t>(mvx);
      v[1] = static_cast<int16_t>(mvy);
    }
  }
  void motion(int type, const int8_t* refs, const int16_t* mvd_x, const int16_t* mvd_y, const int32_t* sub = nullptr) {
    AvcInterMbSyntax syn{};
    for (int i = 0; i < 4; ++i) syn.sub_mb_type[i] = sub ? sub[i] : 0, syn.ref_idx[i] = refs[i];
    for (int i = 0; i < 16; ++i) syn.mvd_x[i] = mvd_x ? mvd_x[i] : 0, syn.mvd_y[i] = mvd_y ? mvd_y[i] : 0;
    f.cur_motion()->mb_type = type;
    avcdec_inter_motion(f.ctx.get(), f.s->nb, f.s->nb_motion, type, &syn);
  }
  const int16_t* mv(int block) { return f.cur_motion()->mv_l0[block]; }
};

TEST_F(MvPredictionCase, SkipAtTheFirstMacroblockIsZero) {
  neighbour(kAvcNbAboveRight, true, 1, 20, 20);  // even with an available C
  avcdec_p_skip_motion(f.ctx.get(), f.s->nb, f.s->nb_motion);
  EXPECT_EQ(mv(0)[0], 0);
  EXPECT_EQ(mv(15)[1], 0);
}

TEST_F(MvPredictionCase, SkipWithStillLeftReferenceZeroIsZero) {
  neighbour(kAvcNbLeft, true, 0, 0, 0);
  neighbour(kAvcNbAbove, true, 0, 8, 8);
  neighbour(kAvcNbAboveRight, true, 0, 8, 8);  // the median would be (8, 8)
  avcdec_p_skip_motion(f.ctx.get(), f.s->nb, f.s->nb_motion);
  EXPECT_EQ(mv(5)[0], 0);
  EXPECT_EQ(mv(5)[1], 0);
  // With the left vector moving, the median applies.
  neighbour(kAvcNbLeft, true, 0, 2, 0);
  avcdec_p_skip_motion(f.ctx.get(), f.s->nb, f.s->nb_motion);
  EXPECT_EQ(mv(5)[0], 8);
  EXPECT_EQ(mv(5)[1], 8);
}

TEST_F(MvPredictionCase, OnlyLeftAvailableGivesItsVectorWhateverItsReference) {
  neighbour(kAvcNbLeft, true, 3, -7, 5);
  const int8_t refs[4] = {0, 0, 0, 0};
  const int16_t dx[16] = {1}, dy[16] = {2};
  motion(kAvcMbTypeP16x16, refs, dx, dy);
  EXPECT_EQ(mv(0)[0], -6);
  EXPECT_EQ(mv(0)[1], 7);
}

TEST_F(MvPredictionCase, RightPartitionAtThePictureEdgeUsesBlockElevenAbove) {
  // Above-right is the placeholder (right picture edge): C becomes D, block 11 above.
  f.s->nb[kAvcNbAboveRight] = &f.s->placeholder;
  f.s->nb_motion[kAvcNbAboveRight] = &f.s->placeholder_motion;
  neighbour(kAvcNbLeft, true, 0, 0, 0);
  neighbour(kAvcNbAbove, true, 2, 0, 0);
  f.s->nb_motion[kAvcNbAbove]->mv_l0[11][0] = 40;
  f.s->nb_motion[kAvcNbAbove]->mv_l0[11][1] = -40;
  f.s->nb_motion[kAvcNbAbove]->ref_idx_l0[2] = 1;
  const int8_t refs[4] = {0, 1, 0, 0};
  motion(kAvcMbTypeP8x16, refs, nullptr, nullptr);
  EXPECT_EQ(mv(5)[0], 40);
  EXPECT_EQ(mv(5)[1], -40);
}

TEST_F(MvPredictionCase, DirectionalRulesOf16x8) {
  neighbour(kAvcNbLeft, true, 1, 3, 3);
  neighbour(kAvcNbAbove, true, 0, 9, 9);
  neighbour(kAvcNbAboveRight, true, 0, 9, 9);
  const int8_t refs[4] = {0, 1, 0, 0};
  motion(kAvcMbTypeP16x8, refs, nullptr, nullptr);
  EXPECT_EQ(mv(0)[0], 9);   // upper: B has its reference
  EXPECT_EQ(mv(10)[0], 3);  // lower: A has its reference
}

// The median predictor on filled records, rule by rule in the order they
// take precedence.
TEST(MvPredictionMedian, RulesOnRecords) {
  struct Nb {
    int available, ref, x, y;
  };
  const struct {
    const char* rule;
    Nb a, b, c;
    int ref_idx, want_x, want_y;
  } cases[] = {
      {"no neighbour has a reference", {1, -1, 5, 6}, {1, -1, 7, 8}, {0, -1, 9, 10}, 0, 0, 0},
      {"only A available, other reference", {1, 2, -5, 6}, {0, -1, 0, 0}, {0, -1, 0, 0}, 0, -5, 6},
      {"only A available, B and C matching", {1, 1, -5, 6}, {0, 0, 7, 7}, {0, 0, 8, 8}, 0, -5, 6},
      {"single match is B", {1, 1, 1, 1}, {1, 0, -30, 40}, {1, 2, 3, 3}, 0, -30, 40},
      {"single match is C", {1, 1, 1, 1}, {1, 2, 2, 2}, {1, 0, -9, 9}, 0, -9, 9},
      {"two matches take the median", {1, 0, -4, 100}, {1, 0, 20, -7}, {1, 1, 3, 50}, 0, 3, 50},
      {"no match takes the median", {1, 1, -32768, 32767}, {1, 2, 32767, -32768}, {1, 3, 0, 0}, 0, 0, 0},
      {"median of negative components", {1, 0, -1, -300}, {1, 0, -2, -200}, {1, 0, -3, -100}, 0, -2, -200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    auto record = [](const Nb& n) {
      AvcMvNeighbour r{};
      r.available = static_cast<int8_t>(n.available);
      r.ref_idx_l0 = static_cast<int8_t>(n.ref);
      r.ref_idx_l1 = -1;
      r.mv_l0[0] = static_cast<int16_t>(n.x);
      r.mv_l0[1] = static_cast<int16_t>(n.y);
      return r;
    };
    const AvcMvNeighbours n{record(c.a), record(c.b), record(c.c)};
    int16_t pred[2] = {111, 111};
    avcdec_mv_pred_median(c.ref_idx, pred, &n);
    EXPECT_EQ(pred[0], c.want_x);
    EXPECT_EQ(pred[1], c.want_y);
  }
}

TEST(MvPredictionNeighbours, UnavailableAndIntraGiveNoReference) {
  std::mt19937 rng(2);
  InterFixture f(64, 64, rng);
  f.s->nb[kAvcNbLeft]->available = 1;
  f.s->nb_motion[kAvcNbLeft]->mb_type = kAvcMbTypeIPcm;
  f.s->nb_motion[kAvcNbLeft]->mv_l0[5][0] = 9;
  AvcMvNeighbours n;
  EXPECT_EQ(avcdec_mv_pred_neighbours(0, f.s->nb, f.s->nb_motion, &n), -1);
  EXPECT_TRUE(n.a.available);
  EXPECT_TRUE(n.a.intra);
  EXPECT_EQ(n.a.ref_idx_l0, -1);
  EXPECT_EQ(n.a.mv_l0[0], 0);
  EXPECT_FALSE(n.b.available);
  EXPECT_EQ(n.b.ref_idx_l0, -1);
}

}  // namespace

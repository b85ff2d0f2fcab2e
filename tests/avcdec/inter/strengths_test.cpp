// Boundary strengths set by the inter drivers: inner edges of every partition
// shape against a direct model, reference identity by picture rather than by
// refIdx, the 8x8-transform edges, and the macroblock edges toward intra,
// unavailable and outside neighbours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "tests/avcdec/inter/inter_fixture.h"
#include "avcdec/recon/deblock_bs.h"
#include "avcdec/syntax/mv_prediction.h"

namespace {

using namespace avcdec_inter_test;

// Inner segment i as (p block, q block) in raster 4x4 coordinates.
void segment(int i, int& px, int& py, int& qx, int& qy) {
  const int e = (i % 12) / 4 + 1, s = i % 4;
  if (i < 12) px = e - 1, py = s, qx = e, qy = s;
  else px = s, py = e - 1, qx = s, qy = e;
}

// shape: 0 16x8, 1 8x16, 2 P_8x8.
int model_inner(int shape, const AvcMbMotion& m, const AvcMbContext& mb, int i) {
  int px, py, qx, qy;
  segment(i, px, py, qx, qy);
  const int p = avcdec_block_at(px, py), q = avcdec_block_at(qx, qy);
  if (mb.coded[p] || mb.coded[q]) return 2;
  const bool different = shape == 0 ? (py / 2 != qy / 2) : shape == 1 ? (px / 2 != qx / 2) : true;
  if (!different) return 0;
  const int pq = p >> 2, qq = q >> 2;
  if (m.ref_poc_l0[pq] != m.ref_poc_l0[qq] || m.ref_parity_l0[pq] != m.ref_parity_l0[qq]) return 1;
  const int limit = mb.field ? 2 : 4;
  return std::abs(m.mv_l0[p][0] - m.mv_l0[q][0]) >= 4 || std::abs(m.mv_l0[p][1] - m.mv_l0[q][1]) >= limit;
}

TEST(InterStrengths, InnerEdgesOfEveryShapeMatchTheModel) {
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> pct(0, 99), mv(-6, 6), poc(0, 2);
  for (int iter = 0; iter < 3000; ++iter) {
    AvcMbMotion m{};
    AvcMbContext mb{};
    mb.field = static_cast<int8_t>(iter & 1);
    for (int q = 0; q < 4; ++q) {
      m.ref_idx_l0[q] = 0;
      m.ref_idx_l1[q] = -1;
      m.ref_poc_l0[q] = poc(rng);
      m.ref_parity_l0[q] = static_cast<uint8_t>(pct(rng) < 10 ? 2 : 1);
    }
    for (auto& v : m.mv_l0) v[0] = static_cast<int16_t>(mv(rng)), v[1] = static_cast<int16_t>(mv(rng));
    for (auto& c : mb.coded) c = pct(rng) < 15;
    uint8_t got[3][kAvcBsArraySize] = {};
    avcdec_bs_inner_16x8(&m, &mb, got[0]);
    avcdec_bs_inner_8x16(&m, &mb, got[1]);
    avcdec_bs_inner_p8x8(&m, &mb, got[2]);
    for (int shape = 0; shape < 3; ++shape)
      for (int i = 0; i < kAvcBsInnerCount; ++i)
        ASSERT_EQ(got[shape][kAvcBsInner + i], model_inner(shape, m, mb, i)) << "shape " << shape << " segment " << i;
  }
}

class InterStrengthsMb : public ::testing::Test {
 protected:
  std::mt19937 rng{12};
  InterFixture f{48, 48, rng};
  void SetUp() override {
    f.s->work.mb_x = 1;
    f.s->work.mb_y = 1;
    for (int n = 0; n < 4; ++n) {
      f.s->nb[n]->available = 1;
      f.s->nb_motion[n]->mb_type = kAvcMbTypeP16x16;
    }
    // A QP at which the filter is on: at low QP the strengths are not worked out.
    for (int n = 0; n <= kAvcNbCurrent; ++n) set_qps(f.s->nb[n], 26);
  }
  static void set_qps(AvcMbContext* mb, int qp) {
    mb->qp_y = mb->qp_cb = mb->qp_cr = static_cast<uint8_t>(qp);
  }
  const uint8_t* bs() { return f.s->work.strengths; }
};

TEST_F(InterStrengthsMb, SamePictureThroughTwoReferenceIndicesDoesNotFilter) {
  for (int n = 0; n < 4; ++n) f.s->nb[n]->available = 0;
  AvcInterMbSyntax syntax{};
  syntax.ref_idx[1] = 1;
  f.ctx->ref_list0[1] = &f.views[0];  // index 1 names the same picture as index 0
  avcdec_inter_mb(f.ctx.get(), f.s.get(), kAvcMbTypeP16x8, &syntax);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(bs()[kAvcBsInner + 16 + s], 0) << s;  // y = 8
  f.ctx->ref_list0[1] = &f.views[1];
  avcdec_inter_mb(f.ctx.get(), f.s.get(), kAvcMbTypeP16x8, &syntax);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(bs()[kAvcBsInner + 16 + s], 1) << s;
}

TEST_F(InterStrengthsMb, EightByEightTransformClearsTheFourSampleEdges) {
  std::fill(std::begin(f.cur()->coded), std::end(f.cur()->coded), uint8_t{1});
  f.cur()->transform_size_8x8 = 1;
  f.s->work.coded_block_pattern = 15;
  const AvcInterMbSyntax syntax{};  // four 8x8 sub-macroblocks, reference 0, no mvd
  avcdec_inter_mb(f.ctx.get(), f.s.get(), kAvcMbTypeP8x8, &syntax);
  for (int e = 0; e < 6; ++e)
    for (int s = 0; s < 4; ++s) EXPECT_EQ(bs()[kAvcBsInner + 4 * e + s], e % 3 == 1 ? 2 : 0) << e << "," << s;
}

TEST_F(InterStrengthsMb, MacroblockEdges) {
  struct Case {
    int mb_x, mb_y, idc, field, left_available, left_intra, above_intra, left_want, top_want;
  } cases[] = {
      {0, 1, 0, 0, 1, 1, 0, 0, 2},  // left picture edge
      {1, 0, 0, 0, 1, 1, 1, 4, 0},  // top picture edge
      {1, 1, 0, 0, 1, 1, 1, 4, 4},  // intra neighbours in a frame
      {1, 1, 0, 1, 1, 1, 1, 4, 3},  // intra neighbour above in a field
      {1, 1, 2, 0, 0, 1, 0, 0, 2},  // other slice on the left, not filtered across
      {1, 1, 0, 0, 0, 0, 0, 2, 2},  // other slice on the left, filtered across
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    f.s->work.mb_x = c.mb_x;
    f.s->work.mb_y = c.mb_y;
    f.ctx->slice.disable_deblocking_filter_idc = static_cast<uint32_t>(c.idc);
    f.ctx->slice.field_pic_flag = static_cast<uint32_t>(c.field);
    f.s->nb[kAvcNbLeft]->available = static_cast<int8_t>(c.left_available);
    f.s->nb_motion[kAvcNbLeft]->mb_type = c.left_intra ? kAvcMbTypeINxN : kAvcMbTypeP16x16;
    f.s->nb_motion[kAvcNbAbove]->mb_type = c.above_intra ? kAvcMbTypeIPcm : kAvcMbTypeP16x16;
    // Inter neighbours have coefficients along the edges: strength 2.
    std::fill(std::begin(f.s->nb[kAvcNbLeft]->coded), std::end(f.s->nb[kAvcNbLeft]->coded), uint8_t{1});
    std::fill(std::begin(f.s->nb[kAvcNbAbove]->coded), std::end(f.s->nb[kAvcNbAbove]->coded), uint8_t{1});
    const AvcInterMbSyntax syntax{};
    avcdec_inter_mb(f.ctx.get(), f.s.get(), kAvcMbTypeP16x16, &syntax);
    for (int s = 0; s < 4; ++s) {
      EXPECT_EQ(bs()[kAvcBsLeft + s], c.left_want);
      EXPECT_EQ(bs()[kAvcBsTop + s], c.top_want);
    }
  }
}

// Where alpha or beta is 0 on every edge (indexA or indexB below 16) the
// filter cannot change a sample, and the strengths stay 0 as the end of the
// previous macroblock cleared them; one neighbour with a QP that lifts its
// edge over the threshold brings them all back.
TEST_F(InterStrengthsMb, LowQpLeavesStrengthsClear) {
  struct Case {
    int current_qp, left_qp, above_qp, chroma_qp, offset_div2;
    bool worked_out;
  } cases[] = {
      {10, 10, 10, 10, 0, false},  // every qPav below 16
      {14, 16, 14, 14, 0, false},  // the left edge's qPav (14 + 16 + 1) >> 1 is 15: still below
      {15, 16, 10, 15, 0, true},   // the left edge's qPav (15 + 16 + 1) >> 1 reaches 16
      {10, 10, 24, 10, 0, true},   // the top edge reaches qPav 17
      {10, 10, 10, 18, 0, true},   // chroma alone can change
      {12, 12, 12, 12, 2, true},   // offsets of +4 lift indexA and indexB to 16
      {20, 20, 20, 20, -3, false},  // offsets of -6 keep indexA and indexB at 14
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    set_qps(f.cur(), c.current_qp);
    set_qps(f.s->nb[kAvcNbLeft], c.left_qp);
    set_qps(f.s->nb[kAvcNbAbove], c.above_qp);
    f.cur()->qp_cb = f.cur()->qp_cr = static_cast<uint8_t>(c.chroma_qp);
    f.ctx->slice.slice_alpha_c0_offset_div2 = c.offset_div2;
    f.ctx->slice.slice_beta_offset_div2 = c.offset_div2;
    std::fill(std::begin(f.s->nb[kAvcNbLeft]->coded), std::end(f.s->nb[kAvcNbLeft]->coded), uint8_t{1});
    std::fill(std::begin(f.s->nb[kAvcNbAbove]->coded), std::end(f.s->nb[kAvcNbAbove]->coded), uint8_t{1});
    std::fill(std::begin(f.s->work.strengths), std::end(f.s->work.strengths), uint8_t{0});
    const AvcInterMbSyntax syntax{};
    avcdec_inter_mb(f.ctx.get(), f.s.get(), kAvcMbTypeP16x16, &syntax);
    for (int s = 0; s < 4; ++s) {
      EXPECT_EQ(bs()[kAvcBsLeft + s], c.worked_out ? 2 : 0);
      EXPECT_EQ(bs()[kAvcBsTop + s], c.worked_out ? 2 : 0);
    }
  }
}

TEST_F(InterStrengthsMb, DisabledFilterLeavesStrengthsAlone) {
  f.ctx->slice.disable_deblocking_filter_idc = 1;
  std::fill(std::begin(f.s->work.strengths), std::end(f.s->work.strengths), uint8_t{7});
  f.cur_motion()->mb_type = kAvcMbTypePSkip;
  avcdec_mb_p_skip(f.ctx.get(), f.s.get());
  for (uint8_t v : f.s->work.strengths) EXPECT_EQ(v, 7);
}

}  // namespace

// The inter macroblock drivers end to end on small pictures: for random
// macroblock types, vectors far past every picture edge, residuals, frames
// and fields of either parity, the work area holds the standard's
// interpolation over the reference picture with clamped coordinates plus the
// residual; the plain and the SIMD kernel sets agree. The reference planes end
// against guard pages, so a read past a frame store faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "tests/avcdec/inter/inter_fixture.h"
#include "tests/avcdec/mc/interpolation_model.h"
#include "avcdec/recon/mb_samples.h"
#include "avcdec/syntax/mv_prediction.h"
#include "avcdec/syntax/slice_data.h"

namespace {

using namespace avcdec_inter_test;

struct PictureKind {
  int structure;     // 0 frame, 1 top field, 2 bottom field
  int first_parity;  // parity of list entry 0 (fields)
  const char* name;
};
constexpr PictureKind kKinds[] = {
    {0, 0, "frame"}, {1, 1, "top from top"}, {1, 2, "top from bottom"}, {2, 1, "bottom from top"},
    {2, 2, "bottom from bottom"}};

int sample(const uint8_t* plane, int width, int rows, int stride, int field, int bottom, int x, int y) {
  const int cx = std::clamp(x, 0, width - 1);
  const int cy = std::clamp(y, 0, rows - 1);
  return plane[((cy << field) + bottom) * stride + cx];
}

// Expected samples of the current macroblock from its motion record.
void expected_prediction(InterFixture& f, uint8_t out[512]) {
  AvcContext* ctx = f.ctx.get();
  const AvcMbMotion* m = f.cur_motion();
  const int field = static_cast<int>(ctx->slice.field_pic_flag);
  const int mb_x = f.s->work.mb_x, mb_y = f.s->work.mb_y;
  for (int b = 0; b < 16; ++b) {
    const AvcPictureRecord* view = ctx->ref_list0[m->ref_idx_l0[b >> 2]];
    const int store = static_cast<int>(view->store_index);
    const int bottom = field && view->structure == kAvcStructBottom ? 1 : 0;
    const int mvx = m->mv_l0[b][0], mvy = m->mv_l0[b][1];
    const int bx = 4 * (2 * ((b >> 2) & 1) + (b & 1)), by = 4 * (2 * (b >> 3) + ((b >> 1) & 1));
    auto luma = [&](int x, int y) {
      return sample(ctx->store_y[store], f.width, f.height >> field, f.width, field, bottom, x, y);
    };
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        out[avcdec_luma_position(bx + x, by + y)] = static_cast<uint8_t>(avcdec_test::luma_model(
            luma, 16 * mb_x + bx + x + (mvx >> 2), 16 * mb_y + by + y + (mvy >> 2), mvx & 3, mvy & 3));
    // Chroma vector: in fields offset by the parity distance.
    const int cmvy = field ? mvy + 2 * (static_cast<int>(ctx->slice.structure) - (bottom ? 2 : 1)) : mvy;
    for (int c = 0; c < 2; ++c) {
      const uint8_t* plane = c == 0 ? ctx->store_cb[store] : ctx->store_cr[store];
      auto chroma = [&](int x, int y) {
        return sample(plane, f.width / 2, (f.height / 2) >> field, f.width / 2, field, bottom, x, y);
      };
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
          out[(c == 0 ? AVC_POS_CB : AVC_POS_CR) + 8 * (by / 2 + y) + bx / 2 + x] =
              static_cast<uint8_t>(avcdec_test::chroma_model(chroma, 8 * mb_x + bx / 2 + x + (mvx >> 3),
                                                             8 * mb_y + by / 2 + y + (cmvy >> 3), mvx & 7,
                                                             cmvy & 7));
    }
  }
}

// Adds the residual the way the reconstruction does: luma quadrants with their
// coded_block_pattern bit, chroma when the chroma pattern is nonzero.
void add_residual(const AvcMbWork& w, uint8_t out[512]) {
  for (int q = 0; q < 4; ++q) {
    if (!((w.coded_block_pattern >> q) & 1)) continue;
    for (int i = 0; i < 64; ++i) out[64 * q + i] = static_cast<uint8_t>(std::clamp(out[64 * q + i] + w.luma_residual[64 * q + i], 0, 255));
  }
  if (w.coded_block_pattern < 16) return;
  for (int i = 0; i < 64; ++i) {
    out[AVC_POS_CB + i] = static_cast<uint8_t>(std::clamp(out[AVC_POS_CB + i] + w.cb_residual[i], 0, 255));
    out[AVC_POS_CR + i] = static_cast<uint8_t>(std::clamp(out[AVC_POS_CR + i] + w.cr_residual[i], 0, 255));
  }
}

// Random syntax of a P macroblock: sub-macroblock types, references 0 to
// max_ref and vector differences of up to 300 quarter samples either way.
AvcInterMbSyntax random_syntax(std::mt19937& rng, int max_ref) {
  std::uniform_int_distribution<int> mvd(-300, 300), ref(0, max_ref), sub(0, 3);
  AvcInterMbSyntax syntax{};
  for (auto& t : syntax.sub_mb_type) t = sub(rng);
  for (auto& r : syntax.ref_idx) r = static_cast<int8_t>(ref(rng));
  for (int i = 0; i < 16; ++i) {
    syntax.mvd_x[i] = static_cast<int16_t>(mvd(rng));
    syntax.mvd_y[i] = static_cast<int16_t>(mvd(rng));
  }
  return syntax;
}

// One random macroblock through the driver; returns the work-area samples.
std::vector<uint8_t> run_random_mb(InterFixture& f, std::mt19937& rng, int type, bool with_residual) {
  std::uniform_int_distribution<int> res(-60, 60), cbp(0, 47);
  AvcSliceState* s = f.s.get();
  std::fill(std::begin(s->work.samples.bytes), std::end(s->work.samples.bytes), uint8_t{0xCD});
  s->work.coded_block_pattern = with_residual ? cbp(rng) : 0;
  for (auto& v : s->work.luma_residual) v = static_cast<int16_t>(res(rng));
  for (auto& v : s->work.cb_residual) v = static_cast<int16_t>(res(rng));
  for (auto& v : s->work.cr_residual) v = static_cast<int16_t>(res(rng));
  const AvcInterMbSyntax syntax = random_syntax(rng, 31);
  AvcContext* ctx = f.ctx.get();
  f.cur_motion()->mb_type = type;
  if (type == kAvcMbTypePSkip) {
    s->work.coded_block_pattern = 0;
    avcdec_mb_p_skip(ctx, s);
  } else {
    avcdec_inter_mb(ctx, s, type, &syntax);
  }
  return std::vector<uint8_t>(std::begin(s->work.samples.bytes), std::end(s->work.samples.bytes));
}

void randomise_neighbours(InterFixture& f, std::mt19937& rng) {
  std::uniform_int_distribution<int> pct(0, 99), mv(-400, 400), ref(0, 3);
  for (int n = 0; n < 4; ++n) {
    f.s->nb[n]->available = pct(rng) < 70;
    AvcMbMotion* m = f.s->nb_motion[n];
    m->mb_type = pct(rng) < 15 ? kAvcMbTypeINxN : kAvcMbTypeP16x16;
    for (auto& r : m->ref_idx_l0) r = static_cast<int8_t>(ref(rng));
    for (auto& v : m->mv_l0) v[0] = static_cast<int16_t>(mv(rng)), v[1] = static_cast<int16_t>(mv(rng));
  }
}

TEST(InterDriver, PredictionAndResidualMatchTheModel) {
  const int types[] = {kAvcMbTypePSkip, kAvcMbTypeP16x16, kAvcMbTypeP16x8, kAvcMbTypeP8x16, kAvcMbTypeP8x8,
                       kAvcMbTypeP8x8Ref0};
  for (const PictureKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    std::mt19937 rng(11);
    // 48 x 64: three macroblocks wide, two macroblock rows per field.
    InterFixture f(48, 64, rng);
    if (kind.structure != 0) f.make_field_picture(kind.structure, kind.first_parity);
    f.ctx->slice.disable_deblocking_filter_idc = 1;
    const int rows = f.height / 16 >> (kind.structure != 0);
    for (int iter = 0; iter < 600; ++iter) {
      f.s->work.mb_x = iter % 3;
      f.s->work.mb_y = (iter / 3) % rows;
      randomise_neighbours(f, rng);
      const int type = types[iter % 6];
      SCOPED_TRACE(type);
      const std::vector<uint8_t> got = run_random_mb(f, rng, type, iter % 2 == 1);
      uint8_t want[512];
      std::copy(got.begin(), got.end(), want);
      expected_prediction(f, want);
      add_residual(f.s->work, want);
      for (int i = 0; i < 512; ++i) {
        const bool sample_byte = i < AVC_POS_LEFT || (i >= AVC_POS_CB && i < AVC_POS_CB + 64) ||
                                 (i >= AVC_POS_CR && i < AVC_POS_CR + 64);
        if (sample_byte) {
          ASSERT_EQ(int(got[i]), int(want[i])) << "iteration " << iter << " byte " << i;
        }
      }
    }
  }
}

TEST(InterDriver, PlainAndSimdKernelSetsAgree) {
  std::mt19937 rng_plain(5), rng_simd(5);
  InterFixture plain(48, 32, rng_plain, 0);
  InterFixture simd(48, 32, rng_simd, 4);
  for (int iter = 0; iter < 400; ++iter) {
    for (InterFixture* f : {&plain, &simd}) {
      f->s->work.mb_x = iter % 3;
      f->s->work.mb_y = (iter / 3) % 2;
    }
    randomise_neighbours(plain, rng_plain);
    randomise_neighbours(simd, rng_simd);
    const int type = kAvcMbTypeP16x16 + iter % 5;
    EXPECT_EQ(run_random_mb(plain, rng_plain, type, true), run_random_mb(simd, rng_simd, type, true)) << iter;
  }
}

// The expected samples above follow the driver's own motion record, so the
// record itself is checked here: the driver derives each partition's vector
// and references on its way through the partitions, and must leave the
// record the motion derivation alone (checked against the standard's rules
// in mv_prediction_test) leaves.
TEST(InterDriver, RecordsTheMotionTheDerivationGives) {
  const int types[] = {kAvcMbTypeP16x16, kAvcMbTypeP16x8, kAvcMbTypeP8x16, kAvcMbTypeP8x8, kAvcMbTypeP8x8Ref0};
  std::mt19937 rng(13);
  InterFixture f(48, 32, rng);
  f.ctx->slice.disable_deblocking_filter_idc = 1;
  for (int iter = 0; iter < 1000; ++iter) {
    f.s->work.mb_x = iter % 3;
    f.s->work.mb_y = (iter / 3) % 2;
    randomise_neighbours(f, rng);
    const int type = types[iter % 5];
    const AvcInterMbSyntax syntax = random_syntax(rng, 3);
    f.s->work.coded_block_pattern = 0;
    *f.cur_motion() = AvcMbMotion{};
    f.cur_motion()->mb_type = type;
    avcdec_inter_motion(f.ctx.get(), f.s->nb, f.s->nb_motion, type, &syntax);
    const AvcMbMotion want = *f.cur_motion();
    *f.cur_motion() = AvcMbMotion{};
    avcdec_inter_mb(f.ctx.get(), f.s.get(), type, &syntax);
    ASSERT_EQ(std::memcmp(f.cur_motion(), &want, sizeof(want)), 0) << "iteration " << iter << " type " << type;
  }
}

TEST(InterDriver, VectorFarLeftRepeatsColumnZero) {
  std::mt19937 rng(3);
  InterFixture f(48, 32, rng);
  f.ctx->slice.disable_deblocking_filter_idc = 1;
  f.s->work.mb_x = 1;
  f.s->work.mb_y = 1;
  // 40 samples left of the picture from macroblock column 1: x from -24 on.
  AvcInterMbSyntax syntax{};
  syntax.mvd_x[0] = -4 * 40;
  avcdec_inter_mb(f.ctx.get(), f.s.get(), kAvcMbTypeP16x16, &syntax);
  const uint8_t* y = f.ctx->store_y[0];
  for (int row = 0; row < 16; ++row)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(f.s->work.samples.bytes[avcdec_luma_position(x, row)], y[(16 + row) * 48]) << row << "," << x;
}

TEST(InterDriver, CountsEachMacroblockKind) {
  std::mt19937 rng(4);
  InterFixture f(48, 32, rng);
  f.ctx->slice.disable_deblocking_filter_idc = 1;
  const int types[] = {kAvcMbTypePSkip, kAvcMbTypeP16x16, kAvcMbTypeP16x8, kAvcMbTypeP8x16,
                       kAvcMbTypeP8x8,  kAvcMbTypeP8x8Ref0, kAvcMbTypeP16x16};
  for (int t : types) run_random_mb(f, rng, t, false);
  // The drivers count into the context; the slice's end adds the counts to the picture.
  avcdec_collect_slice_counts(f.ctx.get(), f.ctx.get());
  const AvcPictureStats& st = f.views[kStores - 1].stats;
  EXPECT_EQ(st.p_skip, 1u);
  EXPECT_EQ(st.p16x16, 2u);
  EXPECT_EQ(st.p16x8, 1u);
  EXPECT_EQ(st.p8x16, 1u);
  EXPECT_EQ(st.p8x8, 2u);
}

}  // namespace

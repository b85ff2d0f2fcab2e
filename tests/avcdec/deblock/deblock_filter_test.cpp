// The per-macroblock driver on synthetic pictures: macroblocks are handed to
// it in raster order from their unfiltered reconstruction, as the decoder
// does, and the finished picture is compared with the model filtering the
// same macroblocks in the same order. Frames and field pairs, plain and SSE2
// kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "avcdec/recon/deblock_bs.h"
#include "avcdec/recon/deblock_filter.h"
#include "tests/avcdec/deblock/deblock_model.h"
#include "tests/avcdec/deblock/deblock_test_support.h"

using deblock_model::Rng;

namespace {

constexpr int kMbCols = 4;
constexpr int kMbRows = 3;

// A frame store: three planes, each its own exact allocation so that any read
// outside the picture is caught by the address sanitizer.
struct Picture {
  int width, height, stride;  // luma; chroma is half in each direction
  std::vector<uint8_t> plane[3];
  Picture(int w, int h) : width(w), height(h), stride(w) {
    plane[0].resize(static_cast<size_t>(w) * h);
    plane[1].resize(static_cast<size_t>(w / 2) * (h / 2));
    plane[2].resize(static_cast<size_t>(w / 2) * (h / 2));
  }
  bool operator==(const Picture& o) const {
    return plane[0] == o.plane[0] && plane[1] == o.plane[1] && plane[2] == o.plane[2];
  }
};

// Blocky content: a value per 4x4 block that drifts a little from block to
// block, plus noise, so that most edges pass the filter tests.
Picture blocky_picture(Rng& rng, int w, int h) {
  Picture pic(w, h);
  for (int plane = 0; plane < 3; ++plane) {
    const int pw = plane ? w / 2 : w, ph = plane ? h / 2 : h;
    const int bw = pw / 4;
    std::vector<int> block_value(static_cast<size_t>(bw) * (ph / 4));
    int value = 60 + static_cast<int>(rng() % 120);
    for (auto& v : block_value) v = value = deblock_model::near_sample(rng, value, 10);
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x)
        pic.plane[plane][y * pw + x] =
            static_cast<uint8_t>(deblock_model::near_sample(rng, block_value[(y / 4) * bw + x / 4], 2));
  }
  return pic;
}

struct MbParams {
  uint8_t strengths[40];
  AvcMbContext ctx;
};

// QPs of the random macroblocks: spread over the range where the filter is
// on, or around 16, where alpha and beta become nonzero, with chroma QPs
// apart from luma (as chroma_qp_index_offset gives) so that edges with both
// planes, only luma, only chroma or no plane filtered meet in one picture.
enum class QpSpread { kFiltering, kNearThreshold };

void random_qps(Rng& rng, QpSpread spread, AvcMbContext& ctx) {
  if (spread == QpSpread::kNearThreshold) {
    const int qp_y = 6 + static_cast<int>(rng() % 20);
    const int qp_cb = std::clamp(qp_y + static_cast<int>(rng() % 17) - 8, 0, 51);
    const int qp_cr = rng() % 2 ? qp_cb : std::clamp(qp_y + static_cast<int>(rng() % 17) - 8, 0, 51);
    ctx.qp_y = static_cast<uint8_t>(qp_y);
    ctx.qp_cb = static_cast<uint8_t>(qp_cb);
    ctx.qp_cr = static_cast<uint8_t>(qp_cr);
    return;
  }
  ctx.qp_y = static_cast<uint8_t>(16 + rng() % 36);
  ctx.qp_cb = static_cast<uint8_t>(ctx.qp_y > 30 ? ctx.qp_y - rng() % 6 : ctx.qp_y);
  ctx.qp_cr = static_cast<uint8_t>(ctx.qp_y > 30 ? ctx.qp_y - rng() % 6 : ctx.qp_y);
}

// Strengths as the decoder produces them: macroblock edges either all 4 (or
// 3 at a field's top edge) or 0..2 per segment, 0 at the picture border;
// inner edges 0..3.
MbParams random_mb(Rng& rng, int mb_x, int mb_y, bool field, QpSpread spread) {
  MbParams m{};
  for (int edge = 0; edge < 2; ++edge) {
    uint8_t* seg = m.strengths + (edge == 0 ? kAvcBsLeft : kAvcBsTop);
    const bool border = edge == 0 ? mb_x == 0 : mb_y == 0;
    const int kind = static_cast<int>(rng() % 4);
    for (int s = 0; s < 4; ++s) {
      if (border) seg[s] = 0;
      else if (kind == 0) seg[s] = (edge == 1 && field) ? 3 : 4;
      else seg[s] = static_cast<uint8_t>(rng() % 3);
    }
  }
  for (int i = kAvcBsInner; i < kAvcBsArraySize; ++i) m.strengths[i] = static_cast<uint8_t>(rng() % 4);
  random_qps(rng, spread, m.ctx);
  m.ctx.field = field;
  return m;
}

// The work area the decoder hands to the driver: luma in four 8x8 blocks,
// Cb and Cr 8x8, at the sample-area positions, guarded on both sides.
struct WorkArea {
  deblock_test::GuardedBytes bytes{512};
  uint8_t* luma() { return bytes.data(); }
  uint8_t* cb() { return bytes.data() + 320; }
  uint8_t* cr() { return bytes.data() + 416; }
};

struct FieldGeometry {
  bool field;
  int parity;  // 0 top, 1 bottom
};

// Plane views of one picture (a frame, or one field of an interleaved frame).
void views(Picture& pic, FieldGeometry g, deblock_model::PlaneView out[3]) {
  for (int plane = 0; plane < 3; ++plane) {
    const int stride = plane ? pic.stride / 2 : pic.stride;
    out[plane] = {pic.plane[plane].data() + (g.field ? g.parity * stride : 0), stride << (g.field ? 1 : 0)};
  }
}

struct PictureRun {
  uint32_t seed;
  int offset_a, offset_b;
  QpSpread spread = QpSpread::kFiltering;
  // Hand the driver all-zero strengths where avcdec_deblock_may_change says
  // no sample can change, as the decoder then leaves them; the model still
  // filters with the real ones.
  bool drop_unneeded_strengths = false;
};

// Deblocks every macroblock of the picture(s) with the driver (table t) and
// with the model; returns both results.
void deblock_both(const AvcDspTable& t, const PictureRun& run, bool field_pair, Picture& driver_pic, Picture& model_pic,
                  bool zero_strengths = false) {
  Rng rng(run.seed);
  const Picture unfiltered = driver_pic;
  for (int parity = 0; parity < (field_pair ? 2 : 1); ++parity) {
    const FieldGeometry g{field_pair, parity};
    const int mb_rows = field_pair ? kMbRows : 2 * kMbRows;
    std::vector<MbParams> mbs(static_cast<size_t>(kMbCols) * mb_rows);
    Picture source = unfiltered;
    deblock_model::PlaneView source_view[3], driver_view[3], model_view[3];
    views(source, g, source_view);
    views(driver_pic, g, driver_view);
    views(model_pic, g, model_view);
    for (int mb_y = 0; mb_y < mb_rows; ++mb_y) {
      for (int mb_x = 0; mb_x < kMbCols; ++mb_x) {
        MbParams& m = mbs[mb_y * kMbCols + mb_x];
        m = random_mb(rng, mb_x, mb_y, field_pair, run.spread);
        if (zero_strengths) std::memset(m.strengths, 0, sizeof(m.strengths));
        WorkArea work;
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x)
            work.luma()[64 * (2 * (y / 8) + x / 8) + 8 * (y % 8) + x % 8] = source_view[0].at(16 * mb_x + x, 16 * mb_y + y);
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) {
            work.cb()[8 * y + x] = source_view[1].at(8 * mb_x + x, 8 * mb_y + y);
            work.cr()[8 * y + x] = source_view[2].at(8 * mb_x + x, 8 * mb_y + y);
          }
        const MbParams& left = mb_x ? mbs[mb_y * kMbCols + mb_x - 1] : m;
        const MbParams& top = mb_y ? mbs[(mb_y - 1) * kMbCols + mb_x] : m;
        uint8_t driver_strengths[40];
        std::memcpy(driver_strengths, m.strengths, sizeof(driver_strengths));
        if (run.drop_unneeded_strengths &&
            !avcdec_deblock_may_change(&m.ctx, &left.ctx, &top.ctx, run.offset_a, run.offset_b))
          std::memset(driver_strengths, 0, sizeof(driver_strengths));
        AvcDeblockMb job{};
        job.work_luma = work.luma();
        job.work_cb = work.cb();
        job.work_cr = work.cr();
        job.strengths = driver_strengths;
        job.current = &m.ctx;
        job.left = &left.ctx;
        job.top = &top.ctx;
        // Where the decoder points: frame-store plane + row offset of the
        // macroblock row (bottom field included) + column.
        job.picture_luma = &driver_view[0].at(16 * mb_x, 16 * mb_y);
        job.picture_cb = &driver_view[1].at(8 * mb_x, 8 * mb_y);
        job.picture_cr = &driver_view[2].at(8 * mb_x, 8 * mb_y);
        job.luma_stride = driver_pic.stride;
        job.field_pic = field_pair;
        job.filter_offset_a = run.offset_a;
        job.filter_offset_b = run.offset_b;
        avcdec_deblock_macroblock(&t, &job);
        ASSERT_TRUE(work.bytes.intact()) << "work area guard, macroblock " << mb_x << "," << mb_y;

        // Model: place the unfiltered macroblock, then filter it in the picture.
        for (int plane = 0; plane < 3; ++plane) {
          const int size = plane ? 8 : 16;
          for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
              model_view[plane].at(size * mb_x + x, size * mb_y + y) = source_view[plane].at(size * mb_x + x, size * mb_y + y);
        }
        const deblock_model::MbQp qp{m.ctx.qp_y, m.ctx.qp_cb, m.ctx.qp_cr};
        const deblock_model::MbQp lqp{left.ctx.qp_y, left.ctx.qp_cb, left.ctx.qp_cr};
        const deblock_model::MbQp tqp{top.ctx.qp_y, top.ctx.qp_cb, top.ctx.qp_cr};
        deblock_model::filter_macroblock(model_view, mb_x, mb_y, m.strengths, qp, lqp, tqp, run.offset_a, run.offset_b);
      }
    }
  }
}

size_t differing_bytes(const Picture& a, const Picture& b) {
  size_t n = 0;
  for (int plane = 0; plane < 3; ++plane)
    for (size_t i = 0; i < a.plane[plane].size(); ++i) n += a.plane[plane][i] != b.plane[plane][i];
  return n;
}

class DeblockDriverTest : public ::testing::TestWithParam<bool> {};  // param: SSE2 kernels

TEST_P(DeblockDriverTest, FramesMatchTheModel) {
  const bool simd = GetParam();
  if (simd && !deblock_test::have_simd()) GTEST_SKIP() << "no SSE2 on this machine";
  const AvcDspTable t = deblock_test::table(simd);
  for (int i = 0; i < 40; ++i) {
    const PictureRun run{deblock_test::base_seed() + 1000 + i, 2 * (i % 13) - 12, 2 * ((i * 7) % 13) - 12};
    SCOPED_TRACE(deblock_test::seed_note(run.seed));
    Rng rng(run.seed ^ 0x5a5a);
    Picture driver_pic = blocky_picture(rng, 16 * kMbCols, 32 * kMbRows);
    Picture model_pic = driver_pic;
    const Picture unfiltered = driver_pic;
    deblock_both(t, run, false, driver_pic, model_pic);
    ASSERT_EQ(differing_bytes(driver_pic, model_pic), 0u);
    if (run.offset_a >= 0) {
      EXPECT_GT(differing_bytes(driver_pic, unfiltered), 200u) << "too little was filtered";
    }
  }
}

// Field pictures: each field is filtered inside its own rows, luma and
// chroma alike; the other field's rows are never touched.
TEST_P(DeblockDriverTest, FieldPairsMatchTheModelFieldByField) {
  const bool simd = GetParam();
  if (simd && !deblock_test::have_simd()) GTEST_SKIP() << "no SSE2 on this machine";
  const AvcDspTable t = deblock_test::table(simd);
  for (int i = 0; i < 40; ++i) {
    const PictureRun run{deblock_test::base_seed() + 2000 + i, 2 * (i % 7), 2 * ((i * 3) % 7)};
    SCOPED_TRACE(deblock_test::seed_note(run.seed));
    Rng rng(run.seed ^ 0xa5a5);
    Picture driver_pic = blocky_picture(rng, 16 * kMbCols, 32 * kMbRows);
    Picture model_pic = driver_pic;
    deblock_both(t, run, true, driver_pic, model_pic);
    ASSERT_EQ(differing_bytes(driver_pic, model_pic), 0u);
  }
}

// Low QPs, where alpha or beta of many edges is 0 and the driver leaves
// those planes and edges alone: every edge that one side's QP lifts over the
// threshold, and chroma where only chroma can change, must still be filtered.
// Every other run drops the strengths of the macroblocks that cannot change,
// as the decoder does.
TEST_P(DeblockDriverTest, QpsNearTheFilterThresholdMatchTheModel) {
  const bool simd = GetParam();
  if (simd && !deblock_test::have_simd()) GTEST_SKIP() << "no SSE2 on this machine";
  const AvcDspTable t = deblock_test::table(simd);
  for (int i = 0; i < 40; ++i) {
    const PictureRun run{deblock_test::base_seed() + 5000 + i, 2 * (i % 3) - 2, 2 * ((i / 3) % 3) - 2,
                         QpSpread::kNearThreshold, i % 2 == 1};
    SCOPED_TRACE(deblock_test::seed_note(run.seed));
    Rng rng(run.seed ^ 0x3c3c);
    Picture driver_pic = blocky_picture(rng, 16 * kMbCols, 32 * kMbRows);
    Picture model_pic = driver_pic;
    const Picture unfiltered = driver_pic;
    deblock_both(t, run, i % 4 == 3, driver_pic, model_pic);
    ASSERT_EQ(differing_bytes(driver_pic, model_pic), 0u);
    EXPECT_GT(differing_bytes(driver_pic, unfiltered), 0u) << "nothing was filtered";
  }
}

TEST_P(DeblockDriverTest, ZeroStrengthsOnlyCopyTheMacroblocks) {
  const bool simd = GetParam();
  if (simd && !deblock_test::have_simd()) GTEST_SKIP() << "no SSE2 on this machine";
  const AvcDspTable t = deblock_test::table(simd);
  const PictureRun run{deblock_test::base_seed() + 3000, 0, 0};
  SCOPED_TRACE(deblock_test::seed_note(run.seed));
  Rng rng(run.seed);
  Picture driver_pic = blocky_picture(rng, 16 * kMbCols, 32 * kMbRows);
  const Picture unfiltered = driver_pic;
  Picture model_pic = driver_pic;
  deblock_both(t, run, false, driver_pic, model_pic, /*zero_strengths=*/true);
  EXPECT_TRUE(driver_pic == unfiltered);
}

// FilterOffsetA -12 with QP 10 clips indexA to 0: alpha 0, nothing changes
// even where every strength is set.
TEST_P(DeblockDriverTest, IndexClippedToZeroFiltersNothing) {
  const bool simd = GetParam();
  if (simd && !deblock_test::have_simd()) GTEST_SKIP() << "no SSE2 on this machine";
  const AvcDspTable t = deblock_test::table(simd);
  Rng rng(deblock_test::base_seed() + 4000);
  Picture pic = blocky_picture(rng, 32, 32);
  const Picture before = pic;
  AvcMbContext ctx{};
  ctx.qp_y = ctx.qp_cb = ctx.qp_cr = 10;
  uint8_t strengths[40];
  std::memset(strengths, 2, sizeof(strengths));
  WorkArea work;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) work.luma()[64 * (2 * (y / 8) + x / 8) + 8 * (y % 8) + x % 8] = pic.plane[0][(16 + y) * 32 + 16 + x];
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      work.cb()[8 * y + x] = pic.plane[1][(8 + y) * 16 + 8 + x];
      work.cr()[8 * y + x] = pic.plane[2][(8 + y) * 16 + 8 + x];
    }
  AvcDeblockMb job{};
  job.work_luma = work.luma();
  job.work_cb = work.cb();
  job.work_cr = work.cr();
  job.strengths = strengths;
  job.current = job.left = job.top = &ctx;
  job.picture_luma = pic.plane[0].data() + 16 * 32 + 16;
  job.picture_cb = pic.plane[1].data() + 8 * 16 + 8;
  job.picture_cr = pic.plane[2].data() + 8 * 16 + 8;
  job.luma_stride = 32;
  job.filter_offset_a = -12;
  job.filter_offset_b = 0;
  avcdec_deblock_macroblock(&t, &job);
  EXPECT_TRUE(pic == before);
}

INSTANTIATE_TEST_SUITE_P(Kernels, DeblockDriverTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Sse2" : "Plain");
                         });

}  // namespace

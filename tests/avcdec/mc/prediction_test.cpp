// Fetch and interpolation together, as the inter macroblock drivers use them:
// for random partitions and motion vectors reaching far past the edges of a
// small reference picture (frames and fields of either parity), the predicted
// luma and chroma samples equal H.264's interpolation over the
// reference picture with its sample coordinates clamped to the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>

#include "tests/avcdec/kernel_check/kernel_random.h"
#include "tests/avcdec/mc/interpolation_model.h"
#include "avcdec/recon/dsp.h"
#include "avcdec/recon/fetch.h"
#include "avcdec/recon/mc.h"
#include "tests/support/guarded_buffer.h"

namespace {

using GuardedBuffer = testsupport::GuardedBuffer<uint8_t>;
using testsupport::Guard;

// The reference frame store: three planes without border, each one ending
// against a guard page so that a read past a plane faults.
struct ReferenceStore {
  // Luma size in samples; each chroma plane is half as wide and half as high, hence w * h / 4
  // bytes.
  int width;
  int height;
  GuardedBuffer y;
  GuardedBuffer cb;
  GuardedBuffer cr;
  // Samples come from the caller's generator, so the test seed reproduces the picture as well as
  // the vectors.
  ReferenceStore(int w, int h, std::mt19937& rng)
      : width(w),
        height(h),
        y(static_cast<size_t>(w * h), Guard::kPageAfter),
        cb(static_cast<size_t>(w * h / 4), Guard::kPageAfter),
        cr(static_cast<size_t>(w * h / 4), Guard::kPageAfter) {
    std::uniform_int_distribution<int> any(0, 255);
    for (int i = 0; i < w * h; ++i) y.data()[i] = static_cast<uint8_t>(any(rng));
    for (int i = 0; i < w * h / 4; ++i) {
      cb.data()[i] = static_cast<uint8_t>(any(rng));
      cr.data()[i] = static_cast<uint8_t>(any(rng));
    }
  }
};

// Picture structure of the current picture and its reference.
struct Structure {
  int field_shift;   // 0 frame, 1 field
  int current;       // 1 top field, 2 bottom field (fields only)
  int reference;     // 1 top field, 2 bottom field (fields only)
  const char* name;
};
// The frame case plus every pairing of current and reference field parity; the current parity only
// changes the chroma vector.
constexpr Structure kStructures[] = {
    {0, 0, 0, "frame"},
    {1, 1, 1, "top field from top field"},
    {1, 1, 2, "top field from bottom field"},
    {1, 2, 1, "bottom field from top field"},
    {1, 2, 2, "bottom field from bottom field"},
};

// A sample of the reference picture (frame, or the field of the reference
// parity) with its coordinates clamped to that picture.
int clamped_sample(const uint8_t* plane, int width, int height, const Structure& s, int x, int y) {
  // Clamping in the field's own row space models edge replication of that field: with height 64 a
  // field has 32 rows, so y = -3 reads field row 0 and y = 40 reads field row 31.
  const int rows = height >> s.field_shift;
  const int cx = std::clamp(x, 0, width - 1);
  const int cy = std::clamp(y, 0, rows - 1);
  // Field rows interleave in the frame plane: bottom-field row 5 is frame row 11, top-field row 5
  // is frame row 10.
  const int frame_row = (cy << s.field_shift) + (s.reference == 2 ? 1 : 0);
  return plane[frame_row * width + cx];
}

// Builds a fetch request in frame rows: row is a row of the reference picture, a field row for
// fields, and y_end spans height rows of that picture; for a bottom field, row 3 and height 9 give
// y0 = 7 and y_end = 25.
AvcFetchRequest make_request(uint8_t* plane, uint8_t* scratch, const AvcFetchGeometry& g, int x0, int row,
                             const Structure& s, int width, int height) {
  AvcFetchRequest request{};
  request.plane = plane;
  request.block = scratch;
  request.width = g.width;
  request.height = g.height;
  request.field_shift = static_cast<uint8_t>(s.field_shift);
  request.bottom_parity = s.reference == 2 ? 1 : 0;
  request.x0 = x0;
  request.y0 = (row << s.field_shift) + request.bottom_parity;
  request.x_end = request.x0 + g.width;
  request.y_end = request.y0 + (g.height << s.field_shift);
  request.picture_width = width;
  request.picture_height = height;
  return request;
}

TEST(Prediction, FetchedAndInterpolatedEqualsClampedReference) {
  // The seed note on every failure lets a failing run be repeated with the same picture and
  // vectors.
  const uint32_t seed = kernel_test::test_seed();
  SCOPED_TRACE(kernel_test::seed_note(seed));
  std::mt19937 rng(seed);
  ReferenceStore store(48, 64, rng);  // 3 x 4 macroblocks; each field 32 rows
  // The fetch scratch also ends against a guard page, so a fetch that writes past its block
  // faults.
  GuardedBuffer luma_scratch(528, Guard::kPageAfter);
  GuardedBuffer cb_scratch(240, Guard::kPageAfter);
  GuardedBuffer cr_scratch(240, Guard::kPageAfter);
  const int chroma_width = store.width / 2;
  const int chroma_height = store.height / 2;

  for (const bool simd : {false, true}) {
    AvcDspTable table{};
    // The plain kernels are filled first and the SSE2 ones replace them in the simd pass; without
    // SSE2 support both passes test the plain kernels.
    avcdec_dsp_fill_mc(&table);
#if AVCDEC_HAVE_SSE2
    if (simd) avcdec_dsp_fill_mc_sse2(&table);
#endif
    for (const Structure& s : kStructures) {
      // Macroblock rows of the reference picture: 4 for the 64-row frame, 2 for a 32-row field.
      const int mb_rows = (store.height >> s.field_shift) / 16;
      for (int trial = 0; trial < 1500; ++trial) {
        const int mb_x = std::uniform_int_distribution<int>(0, store.width / 16 - 1)(rng);
        const int mb_y = std::uniform_int_distribution<int>(0, mb_rows - 1)(rng);
        // One of 41 partition positions; block_position turns it into the partition's offset and
        // size inside the macroblock.
        const int position = std::uniform_int_distribution<int>(0, 40)(rng);
        // Near the picture most of the time, sometimes far outside it.
        const int reach = trial % 8 == 0 ? 2000 : 400;
        // Vectors are in quarter luma samples: a reach of 400 moves up to 100 samples and 2000 up
        // to 500, far beyond the 48 x 64 picture.
        const int mvx = std::uniform_int_distribution<int>(-reach, reach)(rng);
        const int mvy = std::uniform_int_distribution<int>(-reach, reach)(rng);
        const avcdec_fetch_detail::BlockPosition block = avcdec_fetch_detail::block_position(position);
        const std::string where = std::string(simd ? "SIMD " : "plain ") + s.name + " mb " + std::to_string(mb_x) +
                                  "," + std::to_string(mb_y) + " position " + std::to_string(position) + " mv " +
                                  std::to_string(mvx) + "," + std::to_string(mvy);

        // Luma: one fetch, then kernels tiling the partition.
        const int luma_index = avcdec_mc_luma_index(mvx, mvy);
        // The geometry entry is picked by partition position and by the fractional variant of the
        // luma index, and its offsets move the fetch origin; mvx >> 2 floors, so mvx = -5 gives
        // integer offset -2 with fraction 3.
        const AvcFetchGeometry& lg = avcdec_mc_luma_geometry[4 * position + avcdec_mc_frac_variant[luma_index]];
        AvcFetchRequest luma =
            make_request(store.y.data(), luma_scratch.data(), lg, 16 * mb_x + lg.x_offset + (mvx >> 2),
                         16 * mb_y + lg.y_offset + (mvy >> 2), s, store.width, store.height);
        // The edge mask of the request selects the fetch variant; the kernels then read luma.block
        // with luma.block_stride as the fetch leaves them.
        avcdec_mc_fetch_table[avcdec_mc_edge_mask(luma)](&luma, store.width);

        alignas(16) std::array<uint8_t, 256> luma_prediction{};
        // Kernels tile the partition in columns of full height: 16-row partitions use 8x16
        // kernels, 8-row ones 4x8 and the rest 4x4, so a 16x16 partition takes two calls, at tx 0
        // and 8.
        const int kernel_w = block.height == 16 ? 8 : 4;
        const AvcMcFn* kernels = block.height == 16 ? table.mc_luma8x16
                                 : block.height == 8 ? table.mc_luma4x8
                                                     : table.mc_luma4x4;
        for (int tx = 0; tx < block.width; tx += kernel_w) {
          AvcMcParams params{};
          params.luma_src = luma.block + tx;
          params.luma_stride = luma.block_stride;
          // luma_prediction_offset places each tile where it lies inside the macroblock's luma
          // prediction.
          params.luma_dst = luma_prediction.data() + avcdec_test::luma_prediction_offset(block.x + tx, block.y);
          kernels[luma_index](&params);
        }
        for (int y = 0; y < block.height; ++y)
          for (int x = 0; x < block.width; ++x) {
            // Integer position of the sample in the reference picture's own rows; the model reads
            // its neighbours through at, which clamps, so the expectation needs no padded picture.
            const int xi = 16 * mb_x + block.x + x + (mvx >> 2);
            const int yi = 16 * mb_y + block.y + y + (mvy >> 2);
            auto at = [&](int dx, int dy) {
              return clamped_sample(store.y.data(), store.width, store.height, s, xi + dx, yi + dy);
            };
            ASSERT_EQ(luma_prediction[avcdec_test::luma_prediction_offset(block.x + x, block.y + y)],
                      avcdec_test::luma_model(at, 0, 0, mvx & 3, mvy & 3))
                << "luma " << where << " sample " << x << "," << y;
          }

        // Chroma: the vertical vector moves by half a chroma sample per field
        // parity step; one mask serves the Cb and the Cr fetch.
        const int mvcy = s.field_shift ? mvy + 2 * (s.current - s.reference) : mvy;
        // Chroma vectors are in eighth chroma samples, the same units as quarter luma samples: mvx
        // = -5 gives fraction 3 and integer offset -1.
        const int xf = mvx & 7;
        const int yf = mvcy & 7;
        const int chroma_index = avcdec_mc_chroma_index(xf, yf);
        // Chroma geometry is indexed by partition position and chroma index, in the same way as
        // the luma geometry.
        const AvcFetchGeometry& cg = avcdec_mc_chroma_geometry[4 * position + chroma_index];
        AvcFetchRequest chroma =
            make_request(store.cb.data(), cb_scratch.data(), cg, 8 * mb_x + cg.x_offset + (mvx >> 3),
                         8 * mb_y + cg.y_offset + (mvcy >> 3), s, chroma_width, chroma_height);
        // Cb and Cr share geometry and position, so the mask and fetch variant found for Cb are
        // reused for Cr after only the plane and scratch are swapped.
        const AvcFetchFn fetch = avcdec_mc_fetch_table[avcdec_mc_edge_mask(chroma)];
        fetch(&chroma, chroma_width);
        // The Cb block and stride are saved here because the request is then reused for Cr.
        uint8_t* const cb_source = chroma.block;
        const int cb_stride = chroma.block_stride;
        chroma.plane = store.cr.data();
        chroma.block = cr_scratch.data();
        fetch(&chroma, chroma_width);
        // The chroma kernels take one stride for both planes, so the Cr fetch must produce the
        // same stride as Cb.
        ASSERT_EQ(chroma.block_stride, cb_stride) << where;

        std::array<uint8_t, 64> cb_prediction{};
        std::array<uint8_t, 64> cr_prediction{};
        // Chroma partitions are half the luma size: 8-wide ones use 8x4 kernels at four rows per
        // call, 4-wide ones 4x2 kernels and 2-wide ones the 2x2 table, both at two rows per call.
        const int cw = block.width / 2;
        const int ch = block.height / 2;
        const AvcMcFn* chroma_kernels = cw == 8   ? table.mc_chroma8x4
                                        : cw == 4 ? table.mc_chroma4x2
                                                  : avcdec_mc_chroma2x2_table;
        const int rows_per_call = cw == 8 ? 4 : 2;
        for (int row = 0; row < ch; row += rows_per_call) {
          AvcMcParams params{};
          params.cb_src = cb_source + row * cb_stride;
          params.cr_src = chroma.block + row * cb_stride;
          params.chroma_stride = cb_stride;
          params.chroma_xfrac = static_cast<int16_t>(xf);
          params.chroma_yfrac = static_cast<int16_t>(yf);
          // Each chroma prediction is 8x8 with stride 8; block.x / 2 and block.y / 2 move to the
          // partition's corner.
          params.cb_dst = cb_prediction.data() + 8 * (block.y / 2 + row) + block.x / 2;
          params.cr_dst = cr_prediction.data() + 8 * (block.y / 2 + row) + block.x / 2;
          chroma_kernels[chroma_index](&params);
        }
        for (int y = 0; y < ch; ++y)
          for (int x = 0; x < cw; ++x) {
            const int xi = 8 * mb_x + block.x / 2 + x + (mvx >> 3);
            // Expected chroma uses the same clamped reads at eighth-sample fractions xf and yf; Cb
            // and Cr differ only in the plane read.
            const int yi = 8 * mb_y + block.y / 2 + y + (mvcy >> 3);
            auto at_cb = [&](int dx, int dy) {
              return clamped_sample(store.cb.data(), chroma_width, chroma_height, s, xi + dx, yi + dy);
            };
            auto at_cr = [&](int dx, int dy) {
              return clamped_sample(store.cr.data(), chroma_width, chroma_height, s, xi + dx, yi + dy);
            };
            const int offset = 8 * (block.y / 2 + y) + block.x / 2 + x;
            ASSERT_EQ(cb_prediction[offset], avcdec_test::chroma_model(at_cb, 0, 0, xf, yf))
                << "Cb " << where << " sample " << x << "," << y;
            ASSERT_EQ(cr_prediction[offset], avcdec_test::chroma_model(at_cr, 0, 0, xf, yf))
                << "Cr " << where << " sample " << x << "," << y;
          }
      }
    }
  }
}

}  // namespace

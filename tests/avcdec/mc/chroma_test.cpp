// Chroma interpolation kernels: plain forms (2x2, 4x2, 8x4) and SIMD forms
// (4x2, 8x4) against the bilinear equation of H.264 for every fraction pair,
// with canaries around the Cb and Cr blocks and guard pages around both
// source areas. (Plain against SIMD: the kernel check, tests/avcdec/kernel_check.)
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "tests/avcdec/kernel_check/kernel_random.h"
#include "tests/avcdec/mc/interpolation_model.h"
#include "avcdec/recon/dsp.h"
#include "avcdec/recon/mc.h"
#include "tests/support/guarded_buffer.h"

namespace chroma_test {
namespace {

using testsupport::Guard;

// Each prediction block is filled with this value before every call, so a byte beside the
// predicted samples keeps it in the expected output and must keep it in the kernel's output too.
constexpr uint8_t kCanary = 0x5A;
constexpr const char* kKindNames[4] = {"copy", "horizontal", "vertical", "both"};

// plain and simd point to four-entry kernel tables indexed by the kind that avcdec_mc_chroma_index
// returns.
struct ChromaSize {
  int width;
  int height;
  const AvcMcFn* plain;
  const AvcMcFn* simd;  // nullptr: the size has a plain form only
  const char* name;
};

// simd starts with the same plain fill and only SSE2 builds overwrite its chroma slots, so without
// SSE2 the SIMD checks run the plain kernels again; the 2x2 size has no SIMD table.
std::vector<ChromaSize> sizes() {
  AvcDspTable plain{};
  AvcDspTable simd{};
  avcdec_dsp_fill_mc(&plain);
  avcdec_dsp_fill_mc(&simd);
#if AVCDEC_HAVE_SSE2
  avcdec_dsp_fill_mc_sse2(&simd);
#endif
  return {{2, 2, avcdec_mc_chroma2x2_table, nullptr, "2x2"},
          {4, 2, plain.mc_chroma4x2, simd.mc_chroma4x2, "4x2"},
          {8, 4, plain.mc_chroma8x4, simd.mc_chroma8x4, "8x4"}};
}

// One 8x8 prediction block of a chroma plane between canaries; the block
// starts as kCanary too, so a write beside the predicted samples shows.
struct ChromaBlock {
  testsupport::GuardedBuffer<uint8_t> bytes{64};
  ChromaBlock() { bytes.fill(kCanary); }
  uint8_t* block() { return bytes.data(); }
};

// Equality needs both planes to match byte for byte, canaries included.
struct ChromaOutput {
  ChromaBlock cb;
  ChromaBlock cr;
  bool operator==(const ChromaOutput& other) const {
    return cb.bytes.same_bytes(other.cb.bytes) && cr.bytes.same_bytes(other.cr.bytes);
  }
};

// offset moves the destination inside each 8x8 block of rows of 8 bytes, so a kernel narrower or
// shorter than 8 must keep to its own columns and rows; Cb and Cr share one stride and one
// fraction pair.
void run(AvcMcFn kernel, const uint8_t* cb, const uint8_t* cr, int stride, int xf, int yf, ChromaOutput& out,
         int offset) {
  AvcMcParams params{};
  params.cb_src = const_cast<uint8_t*>(cb);
  params.cr_src = const_cast<uint8_t*>(cr);
  params.chroma_stride = stride;
  params.chroma_xfrac = static_cast<int16_t>(xf);
  params.chroma_yfrac = static_cast<int16_t>(yf);
  params.cb_dst = out.cb.block() + offset;
  params.cr_dst = out.cr.block() + offset;
  kernel(&params);
}

// Every fraction pair that selects the given kind.
std::vector<std::pair<int, int>> fractions_of_kind(int kind) {
  std::vector<std::pair<int, int>> pairs;
  for (int xf = 0; xf < 8; ++xf)
    for (int yf = 0; yf < 8; ++yf)
      if (avcdec_mc_chroma_index(xf, yf) == kind) pairs.emplace_back(xf, yf);
  return pairs;
}

// With extremes each sample is 0 or 255, chosen by the low bit of a uniform draw, which drives the
// weighted sums to their bounds.
void fill(std::mt19937& rng, uint8_t* area, size_t count, bool extremes) {
  std::uniform_int_distribution<int> any(0, 255);
  for (size_t i = 0; i < count; ++i) {
    const int v = any(rng);
    area[i] = static_cast<uint8_t>(extremes ? (v & 1) * 255 : v);
  }
}

// Writes width by height model samples with a row pitch of 8. The sampler flags any sample outside
// area_w by area_h and yields 0 for it. Since chroma_model fetches the right and lower neighbours
// only for nonzero fractions, this also proves the kind's area, with one extra column or row, is
// large enough.
void model_plane(const ChromaSize& size, const uint8_t* area, int stride, int area_w, int area_h, int xf, int yf,
                 uint8_t* destination) {
  auto at = [&](int x, int y) {
    if (x < 0 || x >= area_w || y < 0 || y >= area_h) {
      ADD_FAILURE() << "the kind needs sample (" << x << ", " << y << ") outside the fetched area";
      return 0;
    }
    return static_cast<int>(area[y * stride + x]);
  };
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      destination[8 * y + x] = static_cast<uint8_t>(avcdec_test::chroma_model(at, x, y, xf, yf));
}

TEST(ChromaKernels, PlainAndSimdFormsMatchH264Equation) {
  const uint32_t seed = kernel_test::test_seed();
  SCOPED_TRACE(kernel_test::seed_note(seed));
  std::mt19937 rng(seed);
  std::vector<uint8_t> cb(64 * 10);
  std::vector<uint8_t> cr(64 * 10);
  for (const ChromaSize& size : sizes()) {
    for (int kind = 0; kind < 4; ++kind) {
      const int area_w = size.width + (kind & 1);
      const int area_h = size.height + (kind >> 1);
      for (const auto& [xf, yf] : fractions_of_kind(kind)) {
        for (int trial = 0; trial < 8; ++trial) {
          // The widest reach, stride 64 over the 9x5 area of 8x4 with both fractions, is 64 * 4 +
          // 9 = 273 bytes, inside the 640-byte planes.
          const int strides[] = {area_w, 24, 32, 64};
          const int stride = strides[trial % 4];
          // Trial bit 0 moves the block right and bit 1 moves it down: for 4x2 at trial 3, (8 - 4)
          // + 8 * (8 - 2) = 52, the bottom-right corner of the 8x8 block.
          const int offset = (8 - size.width) * (trial & 1) + 8 * (8 - size.height) * ((trial >> 1) & 1);
          // Trials 6 and 7 use only extreme samples.
          fill(rng, cb.data(), cb.size(), trial >= 6);
          fill(rng, cr.data(), cr.size(), trial >= 6);
          const std::string where = std::string(size.name) + " " + kKindNames[kind] + " xFrac " +
                                    std::to_string(xf) + " yFrac " + std::to_string(yf) + " stride " +
                                    std::to_string(stride) + " destination +" + std::to_string(offset);
          ChromaOutput expected;
          model_plane(size, cb.data(), stride, area_w, area_h, xf, yf, expected.cb.block() + offset);
          model_plane(size, cr.data(), stride, area_w, area_h, xf, yf, expected.cr.block() + offset);

          ChromaOutput from_plain;
          run(size.plain[kind], cb.data(), cr.data(), stride, xf, yf, from_plain, offset);
          ASSERT_TRUE(from_plain == expected) << "plain " << where;
          // The 2x2 size has only a plain form, so its checks end here.
          if (size.simd == nullptr) continue;
          ChromaOutput from_simd;
          run(size.simd[kind], cb.data(), cr.data(), stride, xf, yf, from_simd, offset);
          ASSERT_TRUE(from_simd == expected) << "SIMD " << where;
        }
      }
    }
  }
}

// Each kernel reads only its area: both areas packed against guard pages.
TEST(ChromaKernels, ReadOnlyTheFetchedArea) {
  const uint32_t seed = kernel_test::test_seed();
  SCOPED_TRACE(kernel_test::seed_note(seed));
  std::mt19937 rng(seed);
  for (const Guard guard : {Guard::kPageBefore, Guard::kPageAfter}) {
    for (const ChromaSize& size : sizes()) {
      for (int kind = 0; kind < 4; ++kind) {
        const int area_w = size.width + (kind & 1);
        const int area_h = size.height + (kind >> 1);
        // The area is packed with stride area_w and no spare bytes, so reading one sample past
        // either end touches the guard page.
        const size_t bytes = static_cast<size_t>(area_w * area_h);
        testsupport::GuardedBuffer<uint8_t> cb(bytes, guard);
        testsupport::GuardedBuffer<uint8_t> cr(bytes, guard);
        fill(rng, cb.data(), bytes, false);
        fill(rng, cr.data(), bytes, false);
        // Any nonzero fractions serve here; only the kind decides which samples are read.
        const int xf = (kind & 1) ? 3 : 0;
        const int yf = (kind >> 1) ? 5 : 0;
        ChromaOutput expected;
        model_plane(size, cb.data(), area_w, area_w, area_h, xf, yf, expected.cb.block());
        model_plane(size, cr.data(), area_w, area_w, area_h, xf, yf, expected.cr.block());
        for (const AvcMcFn* table : {size.plain, size.simd}) {
          if (table == nullptr) continue;
          ChromaOutput out;
          run(table[kind], cb.data(), cr.data(), area_w, xf, yf, out, 0);
          EXPECT_TRUE(out == expected) << (table == size.plain ? "plain " : "SIMD ") << size.name << " "
                                       << kKindNames[kind];
        }
      }
    }
  }
}

// Halves round up; the strongest weights over the extremes need no clipping.
TEST(ChromaKernels, RoundingAndRange) {
  struct Case {
    int xf, yf;
    uint8_t s00, s10, s01, s11;
    uint8_t expected;
  };
  const Case cases[] = {
      {4, 0, 10, 11, 0, 0, 11},      // (4 * 10 + 4 * 11 + 4) >> 3
      {0, 4, 10, 0, 11, 0, 11},
      {7, 7, 0, 255, 255, 255, 251},  // (49 * 255 + 7 * 255 + 7 * 255 + 32) >> 6
      {7, 7, 255, 0, 0, 0, 4},        // (255 + 32) >> 6
      {1, 1, 255, 255, 255, 255, 255},
  };
  for (const ChromaSize& size : sizes()) {
    for (const Case& c : cases) {
      // Every row repeats s00 s10 s00 s10 ..., every second row s01 s11 ...
      std::vector<uint8_t> area(10 * 10);
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
          area[static_cast<size_t>(y * 10 + x)] = (y & 1) ? ((x & 1) ? c.s11 : c.s01) : ((x & 1) ? c.s10 : c.s00);
      // Examples: {4, 0, 10, 11} gives (4 * 8 * 10 + 4 * 8 * 11 + 32) >> 6 = 704 >> 6 = 11. {1, 1}
      // over 255s gives (64 * 255 + 32) >> 6 = 255, because the weights always sum to 64.
      const int kind = avcdec_mc_chroma_index(c.xf, c.yf);
      for (const AvcMcFn* table : {size.plain, size.simd}) {
        if (table == nullptr) continue;
        ChromaOutput out;
        // Both planes read the same area with stride 10, and only the first predicted sample is
        // checked.
        run(table[kind], area.data(), area.data(), 10, c.xf, c.yf, out, 0);
        EXPECT_EQ(out.cb.block()[0], c.expected) << size.name << " xFrac " << c.xf << " yFrac " << c.yf;
        EXPECT_EQ(out.cr.block()[0], c.expected) << size.name << " xFrac " << c.xf << " yFrac " << c.yf;
      }
    }
  }
}

}  // namespace
}  // namespace chroma_test

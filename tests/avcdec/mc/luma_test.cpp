// Luma interpolation kernels: plain and SIMD forms against H.264's equations
// on seeded random areas read through every kind of stride, with canary bytes
// around every prediction block and guard pages around the source area.
// (Plain against SIMD: the kernel check, tests/avcdec/kernel_check.)
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/avcdec/kernel_check/kernel_random.h"
#include "tests/avcdec/mc/interpolation_model.h"
#include "avcdec/recon/dsp.h"
#include "avcdec/recon/mc.h"
#include "tests/support/guarded_buffer.h"

namespace luma_test {
namespace {

using testsupport::Guard;

constexpr uint8_t kCanary = 0xA5;
constexpr const char* kSampleNames[16] = {"G", "d", "h", "n", "a", "e", "i", "p",
                                          "b", "f", "j", "q", "c", "g", "k", "r"};

struct LumaSize {
  int width;
  int height;
  const AvcMcFn* AvcDspTable::*slot;
  const char* name;
};
constexpr LumaSize kSizes[] = {
    {4, 4, &AvcDspTable::mc_luma4x4, "4x4"},
    {4, 8, &AvcDspTable::mc_luma4x8, "4x8"},
    {8, 16, &AvcDspTable::mc_luma8x16, "8x16"},
};

// The interpolation slots of the plain set, or of the SSE2 set where the build has it.
AvcDspTable filled_table(bool simd) {
  AvcDspTable table{};
  avcdec_dsp_fill_mc(&table);
#if AVCDEC_HAVE_SSE2
  if (simd) avcdec_dsp_fill_mc_sse2(&table);
#endif
  return table;
}

int area_width(const LumaSize& size, int index) { return size.width + ((index >> 2) != 0 ? 5 : 0); }
int area_height(const LumaSize& size, int index) { return size.height + ((index & 3) != 0 ? 5 : 0); }

// The macroblock's luma prediction (four 8x8 blocks) between canaries; the
// blocks start as kCanary too, so a write beside the predicted block shows.
struct Prediction {
  testsupport::GuardedBuffer<uint8_t> bytes{256};
  Prediction() { bytes.fill(kCanary); }
  uint8_t* block() { return bytes.data(); }
  bool operator==(const Prediction& other) const { return bytes.same_bytes(other.bytes); }
};

// Where a kernel of this size may write inside the macroblock: any 4-column
// step for 4-wide kernels (rows 0 or 4 of a block for 4x4), the top-left or
// top-right block for 8x16.
std::vector<int> destination_offsets(const LumaSize& size) {
  if (size.width == 8) return {0, 64};
  std::vector<int> offsets;
  for (int block = 0; block < 4; ++block)
    for (int column = 0; column < 8; column += 4)
      for (int row = 0; row < (size.height == 4 ? 8 : 1); row += 4) offsets.push_back(64 * block + 8 * row + column);
  return offsets;
}

void run(AvcMcFn kernel, const uint8_t* area, int stride, uint8_t* destination) {
  AvcMcParams params{};
  params.luma_src = const_cast<uint8_t*>(area);
  params.luma_stride = stride;
  params.luma_dst = destination;
  kernel(&params);
}

// Fills an area with one of four kinds of content: uniform, only the two
// extremes (the limits of the six-tap sums), near-extremes, or a smooth ramp
// with noise.
void fill_area(std::mt19937& rng, uint8_t* area, int stride, int width, int height, int kind) {
  std::uniform_int_distribution<int> any(0, 255);
  std::uniform_int_distribution<int> coin(0, 1);
  std::uniform_int_distribution<int> nudge(0, 3);
  const int ramp_start = any(rng);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int v;
      switch (kind) {
        case 0: v = any(rng); break;
        case 1: v = coin(rng) ? 255 : 0; break;
        case 2: v = coin(rng) ? 255 - nudge(rng) : nudge(rng); break;
        default: v = (ramp_start + 7 * x + 11 * y + nudge(rng)) & 255; break;
      }
      area[y * stride + x] = static_cast<uint8_t>(v);
    }
}

// The prediction block the model expects, canaries included.
Prediction expected_prediction(const LumaSize& size, int index, const uint8_t* area, int stride, int offset,
                               int area_w, int area_h) {
  Prediction expected;
  const int origin_x = (index >> 2) != 0 ? 2 : 0;
  const int origin_y = (index & 3) != 0 ? 2 : 0;
  auto at = [&](int x, int y) {
    const int ax = origin_x + x;
    const int ay = origin_y + y;
    if (ax < 0 || ax >= area_w || ay < 0 || ay >= area_h) {
      ADD_FAILURE() << "the position needs sample (" << ax << ", " << ay << ") outside the fetched area";
      return 0;
    }
    return static_cast<int>(area[ay * stride + ax]);
  };
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      expected.block()[offset + 8 * y + ((y >> 3) << 6) + x] =
          static_cast<uint8_t>(avcdec_test::luma_model(at, x, y, index >> 2, index & 3));
  return expected;
}

std::string describe(const LumaSize& size, int index, int stride, int offset) {
  return std::string(size.name) + " position " + kSampleNames[index] + " (index " + std::to_string(index) +
         "), stride " + std::to_string(stride) + ", destination +" + std::to_string(offset);
}

// Source strides a kernel meets: the tight area, the scratch stride, a
// picture stride and a field stride.
int pick_stride(std::mt19937& rng, int area_w) {
  const int strides[] = {area_w, 24, 64, 128};
  return std::max(area_w, strides[std::uniform_int_distribution<int>(0, 3)(rng)]);
}

TEST(LumaKernels, PlainAndSimdFormsMatchH264Equations) {
  const uint32_t seed = kernel_test::test_seed();
  SCOPED_TRACE(kernel_test::seed_note(seed));
  std::mt19937 rng(seed);
  const AvcDspTable plain = filled_table(false);
  const AvcDspTable simd = filled_table(true);
  std::vector<uint8_t> source(128 * 24);
  for (const LumaSize& size : kSizes) {
    const std::vector<int> offsets = destination_offsets(size);
    for (int index = 0; index < 16; ++index) {
      const int area_w = area_width(size, index);
      const int area_h = area_height(size, index);
      for (int trial = 0; trial < 64; ++trial) {
        const int stride = pick_stride(rng, area_w);
        const int offset = offsets[static_cast<size_t>(trial) % offsets.size()];
        std::fill(source.begin(), source.end(), 0);
        fill_area(rng, source.data(), stride, area_w, area_h, trial % 4);
        const Prediction expected = expected_prediction(size, index, source.data(), stride, offset, area_w, area_h);

        Prediction from_plain;
        run((plain.*size.slot)[index], source.data(), stride, from_plain.block() + offset);
        ASSERT_TRUE(from_plain == expected) << "plain " << describe(size, index, stride, offset);

        Prediction from_simd;
        run((simd.*size.slot)[index], source.data(), stride, from_simd.block() + offset);
        ASSERT_TRUE(from_simd == expected) << "SIMD " << describe(size, index, stride, offset);
      }
    }
  }
}

// Rows -2, 0, +1, +3 around a j sample carry the row pattern 255 0 255 255 0
// 255 and rows -1, +2 its complement: the unrounded sums reach the top of the
// 16-bit range and the SIMD vertical pass saturates; j must still be 255, and
// 0 with the two patterns exchanged.
TEST(LumaKernels, CentreSampleAtTheLimitsOfTheSixTapSums) {
  const AvcDspTable tables[] = {filled_table(false), filled_table(true)};
  const uint8_t high[6] = {255, 0, 255, 255, 0, 255};
  const uint8_t low[6] = {0, 255, 0, 0, 255, 0};
  for (const bool exchanged : {false, true}) {
    for (const LumaSize& size : kSizes) {
      const int area_w = size.width + 5;
      const int area_h = size.height + 5;
      std::vector<uint8_t> area(static_cast<size_t>(area_w * area_h), 0);
      for (int row = 0; row < 6; ++row) {
        const bool outer_or_inner = row != 1 && row != 4;
        const uint8_t* pattern = outer_or_inner != exchanged ? high : low;
        std::memcpy(&area[static_cast<size_t>(row * area_w)], pattern, 6);
      }
      for (const AvcDspTable& table : tables) {
        Prediction prediction;
        run((table.*size.slot)[10], area.data(), area_w, prediction.block());
        EXPECT_EQ(prediction.block()[0], exchanged ? 0 : 255) << size.name << (&table == tables ? " plain" : " SIMD");
      }
    }
  }
}

// Each kernel reads only the area the fetch provides: with that area packed
// (stride = area width) directly after or directly before an inaccessible
// page, one byte too many faults.
TEST(LumaKernels, ReadOnlyTheFetchedArea) {
  const uint32_t seed = kernel_test::test_seed();
  SCOPED_TRACE(kernel_test::seed_note(seed));
  std::mt19937 rng(seed);
  const AvcDspTable tables[] = {filled_table(false), filled_table(true)};
  for (const Guard guard : {Guard::kPageBefore, Guard::kPageAfter}) {
    for (const LumaSize& size : kSizes) {
      for (int index = 0; index < 16; ++index) {
        const int area_w = area_width(size, index);
        const int area_h = area_height(size, index);
        testsupport::GuardedBuffer<uint8_t> area(static_cast<size_t>(area_w * area_h), guard);
        fill_area(rng, area.data(), area_w, area_w, area_h, 0);
        const Prediction expected = expected_prediction(size, index, area.data(), area_w, 0, area_w, area_h);
        for (const AvcDspTable& table : tables) {
          Prediction prediction;
          run((table.*size.slot)[index], area.data(), area_w, prediction.block());
          EXPECT_TRUE(prediction == expected) << (&table == tables ? "plain " : "SIMD ")
                                              << describe(size, index, area_w, 0);
        }
      }
    }
  }
}

// The copy position hands the samples through unchanged.
TEST(LumaKernels, IntegerPositionCopiesTheArea) {
  const AvcDspTable tables[] = {filled_table(false), filled_table(true)};
  for (const LumaSize& size : kSizes) {
    std::vector<uint8_t> area(static_cast<size_t>(size.width * size.height));
    for (size_t i = 0; i < area.size(); ++i) area[i] = static_cast<uint8_t>(i * 37 + 1);
    for (const AvcDspTable& table : tables) {
      Prediction prediction;
      run((table.*size.slot)[0], area.data(), size.width, prediction.block());
      for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
          ASSERT_EQ(prediction.block()[avcdec_test::luma_prediction_offset(x, y)], area[y * size.width + x])
              << size.name << " at " << x << ", " << y;
    }
  }
}

TEST(KernelTable, FillsTheInterpolationSlotsOnly) {
  for (const bool simd : {false, true}) {
    const AvcDspTable table = filled_table(simd);
    const AvcMcFn* const* luma[] = {&table.mc_luma4x4, &table.mc_luma4x8, &table.mc_luma8x16};
    for (const AvcMcFn* const* slot : luma)
      for (int i = 0; i < 16; ++i) ASSERT_NE((*slot)[i], nullptr);
    for (int i = 0; i < 4; ++i) {
      ASSERT_NE(table.mc_chroma4x2[i], nullptr);
      ASSERT_NE(table.mc_chroma8x4[i], nullptr);
    }
    EXPECT_EQ(table.recon, nullptr);
    EXPECT_EQ(table.intra_chroma, nullptr);
  }
#if AVCDEC_HAVE_SSE2
  EXPECT_NE(filled_table(true).mc_luma8x16, filled_table(false).mc_luma8x16);
#endif
}

}  // namespace
}  // namespace luma_test

// Reference block fetch: for every area position around and far outside a
// picture, the area read through the returned block and stride equals the
// plane sampled at clamped coordinates; areas inside are read in place; only
// the area is written to the scratch; and no entry reads outside the plane,
// which lies against inaccessible pages or in an exactly sized heap block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>

#include "tests/avcdec/kernel_check/kernel_random.h"
#include "avcdec/recon/fetch.h"
#include "tests/support/guarded_buffer.h"

namespace {

using GuardedBuffer = testsupport::GuardedBuffer<uint8_t>;
using testsupport::Guard;

constexpr uint8_t kCanary = 0xC3;

struct Picture {
  int width;           // samples per row = plane stride
  int height;          // frame-store rows
  int field_shift;     // 0 frame, 1 field
  int bottom_parity;   // reference field parity (fields only)
  int largest_area;    // 21 for a luma plane, 9 for a chroma plane
  const char* name;
};

// Where a test plane lives: against a guard page before or after it, or in an
// exactly sized heap block (which a sanitizer build watches on both sides).
enum class Placement { kAfterGuard, kBeforeGuard, kHeap };
constexpr Placement kPlacements[] = {Placement::kAfterGuard, Placement::kBeforeGuard, Placement::kHeap};

// A reference plane of random samples.
class Plane {
 public:
  Plane(const Picture& picture, Placement placement, std::mt19937& rng) : picture_(picture) {
    const size_t size = static_cast<size_t>(picture.width * picture.height);
    if (placement == Placement::kHeap) {
      heap_ = std::make_unique<uint8_t[]>(size);
      data_ = heap_.get();
    } else {
      guarded_ = std::make_unique<GuardedBuffer>(
          size, placement == Placement::kAfterGuard ? Guard::kPageBefore : Guard::kPageAfter);
      data_ = guarded_->data();
    }
    std::uniform_int_distribution<int> any(0, 255);
    for (size_t i = 0; i < size; ++i) data_[i] = static_cast<uint8_t>(any(rng));
  }
  uint8_t* data() { return data_; }

  // The sample of the frame or field at (x, row) with both coordinates
  // clamped to the picture.
  int clamped(int64_t x, int64_t row) const {
    const int rows = picture_.height >> picture_.field_shift;
    const int64_t cx = std::clamp<int64_t>(x, 0, picture_.width - 1);
    const int64_t cy = std::clamp<int64_t>(row, 0, rows - 1);
    return data_[((cy << picture_.field_shift) + picture_.bottom_parity) * picture_.width + cx];
  }

 private:
  Picture picture_;
  std::unique_ptr<GuardedBuffer> guarded_;
  std::unique_ptr<uint8_t[]> heap_;
  uint8_t* data_ = nullptr;
};

AvcFetchRequest make_request(const Picture& p, uint8_t* plane, uint8_t* scratch, int x0, int row, int width,
                             int height) {
  AvcFetchRequest request{};
  request.plane = plane;
  request.block = scratch;
  request.width = static_cast<int8_t>(width);
  request.height = static_cast<int8_t>(height);
  request.field_shift = static_cast<uint8_t>(p.field_shift);
  request.bottom_parity = static_cast<uint8_t>(p.bottom_parity);
  request.x0 = x0;
  request.y0 = (row << p.field_shift) + p.bottom_parity;
  request.x_end = request.x0 + width;
  request.y_end = request.y0 + (height << p.field_shift);
  request.picture_width = p.width;
  request.picture_height = p.height;
  return request;
}

std::string describe(const Picture& p, int x0, int row, int width, int height) {
  return std::string(p.name) + ": area " + std::to_string(width) + "x" + std::to_string(height) + " at " +
         std::to_string(x0) + ", row " + std::to_string(row);
}

// Fetches one area and checks everything a caller and the kernels rely on.
void check_fetch(const Picture& p, Plane& plane, uint8_t* scratch, int x0, int row, int width, int height) {
  std::fill(scratch, scratch + 528, kCanary);
  AvcFetchRequest request = make_request(p, plane.data(), scratch, x0, row, width, height);
  const int mask = avcdec_mc_edge_mask(request);
  avcdec_mc_fetch_table[mask](&request, p.width);

  if (mask == 0) {
    ASSERT_EQ(request.block, plane.data() + static_cast<ptrdiff_t>(request.y0) * p.width + x0)
        << "an area inside the picture is read in place: " << describe(p, x0, row, width, height);
    ASSERT_EQ(request.block_stride, p.width << p.field_shift);
  } else {
    ASSERT_EQ(request.block, scratch) << describe(p, x0, row, width, height);
    ASSERT_EQ(request.block_stride, AVCDEC_FETCH_SCRATCH_STRIDE);
    for (int i = 0; i < 528; ++i) {
      const bool in_area = i / AVCDEC_FETCH_SCRATCH_STRIDE < height && i % AVCDEC_FETCH_SCRATCH_STRIDE < width;
      if (!in_area) {
        ASSERT_EQ(scratch[i], kCanary) << "scratch byte " << i << " written: " << describe(p, x0, row, width, height);
      }
    }
  }
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i)
      ASSERT_EQ(request.block[j * request.block_stride + i], plane.clamped(int64_t{x0} + i, int64_t{row} + j))
          << "sample " << i << "," << j << " of " << describe(p, x0, row, width, height) << " (mask " << mask << ")";
}

constexpr Picture kPictures[] = {
    {32, 32, 0, 0, 21, "luma frame 32x32"},
    {16, 16, 0, 0, 9, "chroma frame 16x16"},
    {48, 64, 1, 0, 21, "luma top field 48x64"},
    {48, 64, 1, 1, 21, "luma bottom field 48x64"},
    {24, 32, 1, 0, 9, "chroma top field 24x32"},
    {24, 32, 1, 1, 9, "chroma bottom field 24x32"},
};

// Every position from well before to well after each edge, for the area
// sizes of luma (up to 21 x 21) and chroma (up to 9 x 9), with the plane
// packed against a guard page before it and after it, and in a heap block.
TEST(Fetch, EveryPositionAroundThePictureEqualsClampedCoordinates) {
  const uint32_t seed = kernel_test::test_seed();
  SCOPED_TRACE(kernel_test::seed_note(seed));
  std::mt19937 rng(seed);
  GuardedBuffer scratch(528, Guard::kPageAfter);
  const std::array<std::pair<int, int>, 9> areas = {{{4, 4}, {9, 4}, {4, 9}, {13, 21}, {21, 13}, {21, 21},
                                                     {3, 3}, {5, 9}, {9, 9}}};
  for (const Placement placement : kPlacements) {
    for (const Picture& p : kPictures) {
      Plane plane(p, placement, rng);
      const int rows = p.height >> p.field_shift;
      for (const auto& [width, height] : areas) {
        if (width > p.largest_area || height > p.largest_area) continue;
        for (int row = -height - 3; row <= rows + 3; ++row)
          for (int x0 = -width - 3; x0 <= p.width + 3; ++x0) {
            check_fetch(p, plane, scratch.data(), x0, row, width, height);
            if (testing::Test::HasFatalFailure()) return;
          }
      }
    }
  }
}

// Areas far outside: every sample is the nearest corner (or edge) sample; a
// bottom field repeats the first sample of row 1.
TEST(Fetch, FarOutsideAreasRepeatTheNearestEdge) {
  std::mt19937 rng(kernel_test::test_seed());
  GuardedBuffer scratch(528, Guard::kPageAfter);
  const int far = 1 << 20;
  for (const Picture& p : kPictures) {
    Plane plane(p, Placement::kBeforeGuard, rng);
    for (const int x0 : {-far, 3, far})
      for (const int row : {-far, 2, far}) {
        if (x0 == 3 && row == 2) continue;
        check_fetch(p, plane, scratch.data(), x0, row, 9, 9);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
      }
    AvcFetchRequest request = make_request(p, plane.data(), scratch.data(), -far, -far, 9, 9);
    avcdec_mc_fetch_table[avcdec_mc_edge_mask(request)](&request, p.width);
    EXPECT_EQ(request.block[8 * request.block_stride + 8], plane.data()[p.bottom_parity * p.width]) << p.name;
  }
}

// Masks and entries at the edges themselves.
TEST(Fetch, EdgeMaskOfAreasAtTheEdges) {
  struct Case {
    const char* what;
    int picture;  // index into kPictures
    int x0, row, width, height;
    int mask;
  };
  const Case cases[] = {
      {"touching all four edges of a frame", 0, 0, 0, 32, 32, 0},
      {"touching left and top", 0, 0, 0, 21, 21, 0},
      {"touching right and bottom", 0, 11, 11, 21, 21, 0},
      {"one column left", 0, -1, 0, 21, 21, AVCDEC_EDGE_LEFT},
      {"one column right", 0, 12, 5, 21, 21, AVCDEC_EDGE_RIGHT},
      {"one row above, one column left", 0, -1, -1, 4, 4, AVCDEC_EDGE_LEFT | AVCDEC_EDGE_TOP},
      {"one row below, one column right", 0, 29, 29, 4, 4, AVCDEC_EDGE_RIGHT | AVCDEC_EDGE_BOTTOM},
      {"top field ending at its last row", 2, 0, 23, 9, 9, 0},
      // The last row of a bottom field is frame-store row 63: y end = 65.
      {"bottom field ending at its last row", 3, 0, 23, 9, 9, AVCDEC_EDGE_BOTTOM},
      {"bottom field one row further", 3, 0, 24, 9, 9, AVCDEC_EDGE_BOTTOM},
  };
  std::mt19937 rng(kernel_test::test_seed());
  GuardedBuffer scratch(528, Guard::kPageAfter);
  for (const Case& c : cases) {
    const Picture& p = kPictures[c.picture];
    uint8_t dummy = 0;
    const AvcFetchRequest request = make_request(p, &dummy, scratch.data(), c.x0, c.row, c.width, c.height);
    EXPECT_EQ(avcdec_mc_edge_mask(request), c.mask) << c.what;
    Plane plane(p, Placement::kBeforeGuard, rng);
    check_fetch(p, plane, scratch.data(), c.x0, c.row, c.width, c.height);
  }
}

// A picture smaller than the area in one direction cannot come from a
// conforming stream, but the fetch still clamps both edges and stays inside.
TEST(Fetch, AreasWiderOrTallerThanThePictureStayInside) {
  std::mt19937 rng(kernel_test::test_seed());
  GuardedBuffer scratch(528, Guard::kPageAfter);
  const Picture tiny[] = {{8, 8, 0, 0, 21, "frame 8x8"},
                          {16, 4, 1, 1, 21, "bottom field 16x4"},
                          {1, 1, 0, 0, 21, "frame 1x1"}};
  for (const Picture& p : tiny)
    for (const Placement placement : kPlacements) {
      Plane plane(p, placement, rng);
      for (int row = -25; row <= 10; ++row)
        for (int x0 = -25; x0 <= 20; ++x0) {
          check_fetch(p, plane, scratch.data(), x0, row, 21, 21);
          ASSERT_FALSE(testing::Test::HasFatalFailure());
        }
    }
}

TEST(FetchGeometry, AreasCoverTheBlockAndTheFilterMargins) {
  struct Case {
    int index;
    AvcFetchGeometry luma;
    AvcFetchGeometry chroma;
  };
  const Case cases[] = {
      {0, {16, 16, 0, 0}, {8, 8, 0, 0}},              // 16x16, integer vector
      {3, {21, 21, -2, -2}, {9, 9, 0, 0}},            // 16x16, both fractions
      {4 * 2 + 1, {8, 21, 8, -2}, {4, 9, 4, 0}},      // lower 16x8, horizontal fraction
      {4 * 4 + 2, {21, 8, -2, 8}, {9, 4, 0, 4}},      // right 8x16, vertical fraction
      {4 * 40 + 3, {9, 9, 10, 10}, {3, 3, 6, 6}},     // last 4x4 of quadrant 3
      {4 * (5 + 9 + 4) + 0, {8, 4, 0, 12}, {4, 2, 0, 6}},  // right 4x8 of quadrant 1
  };
  auto same = [](const AvcFetchGeometry& a, const AvcFetchGeometry& b) {
    return a.height == b.height && a.width == b.width && a.y_offset == b.y_offset && a.x_offset == b.x_offset;
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(same(avcdec_mc_luma_geometry[c.index], c.luma)) << "luma entry " << c.index;
    EXPECT_TRUE(same(avcdec_mc_chroma_geometry[c.index], c.chroma)) << "chroma entry " << c.index;
  }
  for (int xf = 0; xf < 4; ++xf)
    for (int yf = 0; yf < 4; ++yf)
      EXPECT_EQ(avcdec_mc_frac_variant[4 * xf + yf], (xf != 0) + 2 * (yf != 0));
}

}  // namespace

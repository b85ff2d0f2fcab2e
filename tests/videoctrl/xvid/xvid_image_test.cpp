/*
 * Checks the XvidImage glue against the reference converter: each test puts a random planar
 * picture in with xvid_image_input and takes it out in a packed layout with xvid_image_output. The
 * fixture creates a 2048 x 1216 image before each test and destroys it afterwards. PutPicture
 * copies the picture into padded planes, and TakePicture writes into a buffer fenced by guard
 * bytes so that writes outside the picture fail the checks. Further tests cover refused inputs and
 * outputs, vertical flipping, interlaced requests on heights that are not a multiple of four, and
 * creation and destruction on their own.
 */
#include "videoctrl/common/xvid_image.h"

#include <gtest/gtest.h>
#include <xvid.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/videoctrl/xvid/reference_convert.h"

namespace {

// Pictures larger than this edged size are expected to be refused, as the 2048 x 2048 input case
// shows.
constexpr int kEdgedWidth = 2048;
constexpr int kEdgedHeight = 1216;
// These bytes fill each side of the output buffer; any change to them means the converter wrote
// outside the picture.
constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA7;

// The display engine's edged width for a picture width.
int EdgedWidthFor(int width) { return ((width + 15) / 16 + 8) * 16; }

PlanarPicture RandomPicture(int width, int height, std::mt19937& random) {
  PlanarPicture p{width, height, {}, {}, {}};
  p.y.resize(static_cast<size_t>(width) * height);
  // The chroma planes are half the width and half the height, so a 30 x 12 picture has 15 x 6
  // chroma samples.
  p.u.resize(static_cast<size_t>(width / 2) * (height / 2));
  p.v.resize(p.u.size());
  for (auto* plane : {&p.y, &p.u, &p.v}) {
    // Only the low byte of each 32-bit draw is kept; the fixed seed in each test makes the
    // pictures the same on every run.
    for (uint8_t& b : *plane) b = static_cast<uint8_t>(random());
  }
  return p;
}

// Puts the picture into the image as the decode thread does: separate planes
// with strides wider than the picture, as a decoder's padded frame has.
int PutPicture(XvidImage* image, const PlanarPicture& p) {
  // Each row gets 32 and 16 bytes of padding filled with constant values, so a converter that
  // steps by the picture width instead of the stride produces wrong pixels.
  const int luma_stride = p.width + 32;
  const int chroma_stride = p.width / 2 + 16;
  std::vector<uint8_t> y(static_cast<size_t>(luma_stride) * p.height, 0x11);
  std::vector<uint8_t> u(static_cast<size_t>(chroma_stride) * (p.height / 2), 0x22);
  std::vector<uint8_t> v(u.size(), 0x33);
  for (int row = 0; row < p.height; ++row) {
    std::copy_n(&p.y[static_cast<size_t>(row) * p.width], p.width, &y[static_cast<size_t>(row) * luma_stride]);
  }
  for (int row = 0; row < p.height / 2; ++row) {
    std::copy_n(&p.u[static_cast<size_t>(row) * (p.width / 2)], p.width / 2, &u[static_cast<size_t>(row) * chroma_stride]);
    std::copy_n(&p.v[static_cast<size_t>(row) * (p.width / 2)], p.width / 2, &v[static_cast<size_t>(row) * chroma_stride]);
  }
  uint8_t* planes[4] = {y.data(), u.data(), v.data(), nullptr};
  const int strides[4] = {luma_stride, chroma_stride, 0, 0};
  // The edged width for width 352 is (22 + 8) * 16 = 480, and for widths 18 and 32 it is (2 + 8) *
  // 16 = 160.
  return xvid_image_input(image, p.width, p.height, EdgedWidthFor(p.width), planes, strides, XVID_CSP_PLANAR, 1);
}

int XvidColourSpace(PackedLayout layout) {
  switch (layout) {
    case PackedLayout::kBgra:
      return XVID_CSP_BGRA;
    case PackedLayout::kBgr:
      return XVID_CSP_BGR;
    case PackedLayout::kRgb565:
      return XVID_CSP_RGB565;
    default:
      return XVID_CSP_YUY2;
  }
}

// Converts out of the image into a buffer of exactly width x height pixels with
// guard bytes on both sides; checks the guards and returns the pixels.
std::vector<uint8_t> TakePicture(XvidImage* image, int width, int height, PackedLayout layout, int interlacing,
                                 int* status, int extra_csp_flags = 0) {
  // The stride is exactly one row of pixels, which leaves no slack between rows or after the last
  // row where a stray write could go unnoticed.
  const int stride = width * BytesPerPixel(layout);
  const size_t size = static_cast<size_t>(stride) * height;
  std::vector<uint8_t> buffer(size + 2 * kGuard, kGuardByte);
  uint8_t* planes[4] = {buffer.data() + kGuard, nullptr, nullptr, nullptr};
  const int strides[4] = {stride, 0, 0, 0};
  *status = xvid_image_output(image, width, height, EdgedWidthFor(width), planes, strides,
                              XvidColourSpace(layout) | extra_csp_flags, interlacing);
  for (size_t i = 0; i < kGuard; ++i) {
    EXPECT_EQ(buffer[i], kGuardByte) << "written before the picture at " << i;
    EXPECT_EQ(buffer[kGuard + size + i], kGuardByte) << "written past the picture at " << i;
  }
  // Only the picture bytes are returned, so callers can compare them directly with the reference
  // output.
  return std::vector<uint8_t>(buffer.begin() + kGuard, buffer.begin() + kGuard + size);
}

class XvidImageTest : public ::testing::Test {
 protected:
  // The ASSERT in SetUp stops the test before its body runs when the image cannot be created.
  void SetUp() override { ASSERT_EQ(xvid_image_create(&image_, kEdgedWidth, kEdgedHeight), 0); }
  void TearDown() override { xvid_image_destroy(&image_, kEdgedWidth, kEdgedHeight); }
  XvidImage image_{};
};

// XviD's SIMD progressive 32- and 24-bit converters work with 6-bit
// coefficients and its plain ones (used for row remainders, and on processors
// without SIMD) with 13-bit ones: each channel must match one of the two.
bool MatchesEitherPrecision(const std::vector<uint8_t>& actual, const PlanarPicture& p, PackedLayout layout,
                            size_t* first_mismatch) {
  const std::vector<uint8_t> precise = ConvertReference(p, layout, false, 13);
  const std::vector<uint8_t> fast = ConvertReference(p, layout, false, 6);
  // Each byte is checked on its own, so one pixel may take some channels from each precision.
  for (size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != precise[i] && actual[i] != fast[i]) {
      *first_mismatch = i;
      return false;
    }
  }
  return true;
}

struct Size {
  int width;
  int height;
};

TEST_F(XvidImageTest, OutputMatchesThePlainConverterOnRandomPictures) {
  std::mt19937 random(1226);
  // The fixed sizes include widths that are not multiples of 16 (18 and 30) and a height that is
  // not one (1080).
  std::vector<Size> sizes = {{16, 4}, {18, 8}, {30, 12}, {352, 288}, {704, 576}, {720, 480}, {1920, 1088}, {1920, 1080}};
  for (int i = 0; i < 6; ++i) {
    // The random sizes have even widths from 16 to 614 and heights that are multiples of four from
    // 4 to 400.
    sizes.push_back({16 + 2 * static_cast<int>(random() % 300), 4 * (1 + static_cast<int>(random() % 100))});
  }
  const PackedLayout layouts[] = {PackedLayout::kBgra, PackedLayout::kYuy2, PackedLayout::kRgb565, PackedLayout::kBgr};
  for (const Size& size : sizes) {
    const PlanarPicture picture = RandomPicture(size.width, size.height, random);
    // The picture is put in once and taken out eight times, in four layouts with both interlacing
    // settings, so taking it out must leave the stored picture as it was.
    ASSERT_EQ(PutPicture(&image_, picture), 0);
    for (PackedLayout layout : layouts) {
      for (int interlacing : {1, 0}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " layout "
                                        << static_cast<int>(layout) << " interlacing " << interlacing);
        int status = -1;
        const std::vector<uint8_t> actual = TakePicture(&image_, size.width, size.height, layout, interlacing, &status);
        ASSERT_EQ(status, 0);
        const bool either_precision =
            interlacing == 0 && (layout == PackedLayout::kBgra || layout == PackedLayout::kBgr);
        if (either_precision) {
          size_t at = 0;
          EXPECT_TRUE(MatchesEitherPrecision(actual, picture, layout, &at)) << "first difference at byte " << at;
        } else {
          const std::vector<uint8_t> expected = ConvertReference(picture, layout, interlacing != 0);
          ASSERT_EQ(actual, expected);
        }
      }
    }
  }
}

TEST_F(XvidImageTest, InterlacedRequestOnHeightsNotMultipleOfFourConvertsProgressively) {
  std::mt19937 random(42);
  // Heights 2, 6 and 290 are even but not multiples of four, so the four-row interlaced chroma
  // pattern cannot cover them.
  for (const Size size : {Size{32, 2}, Size{48, 6}, Size{352, 290}}) {
    const PlanarPicture picture = RandomPicture(size.width, size.height, random);
    ASSERT_EQ(PutPicture(&image_, picture), 0);
    for (PackedLayout layout : {PackedLayout::kYuy2, PackedLayout::kRgb565}) {
      int status = -1;
      const std::vector<uint8_t> actual = TakePicture(&image_, size.width, size.height, layout, 1, &status);
      ASSERT_EQ(status, 0);
      EXPECT_EQ(actual, ConvertReference(picture, layout, false));
    }
  }
}

TEST_F(XvidImageTest, VerticalFlipReversesTheRows) {
  std::mt19937 random(3);
  const PlanarPicture picture = RandomPicture(64, 16, random);
  ASSERT_EQ(PutPicture(&image_, picture), 0);
  int status = -1;
  const std::vector<uint8_t> flipped =
      TakePicture(&image_, 64, 16, PackedLayout::kYuy2, 1, &status, static_cast<int>(XVID_CSP_VFLIP));
  ASSERT_EQ(status, 0);
  const std::vector<uint8_t> upright = ConvertReference(picture, PackedLayout::kYuy2, true);
  // One YUY2 row is 64 pixels of 2 bytes each; flipped row r must equal upright row 15 - r.
  const size_t row = 64 * 2;
  for (int r = 0; r < 16; ++r) {
    EXPECT_TRUE(std::equal(flipped.begin() + r * row, flipped.begin() + (r + 1) * row,
                           upright.begin() + (15 - r) * row))
        << "row " << r;
  }
}

TEST_F(XvidImageTest, RefusesPicturesItCannotConvertSafely) {
  std::mt19937 random(5);
  const PlanarPicture small = RandomPicture(32, 16, random);
  // One large zeroed plane backs every pointer, so the rows each case addresses with strides 4096
  // and 2048 lie inside the allocation.
  std::vector<uint8_t> plane(4096 * 4096, 0);
  uint8_t* planes[4] = {plane.data(), plane.data(), plane.data(), nullptr};
  const int strides[4] = {4096, 2048, 0, 0};
  struct InputCase {
    int width, height, csp, luma_stride, chroma_stride;
  };
  const InputCase cases[] = {
      {14, 16, XVID_CSP_PLANAR, 4096, 2048},   // narrower than XviD's packed converters can write
      {33, 16, XVID_CSP_PLANAR, 4096, 2048},   // odd width
      {32, 15, XVID_CSP_PLANAR, 4096, 2048},   // odd height
      {32, 0, XVID_CSP_PLANAR, 4096, 2048},
      {-32, 16, XVID_CSP_PLANAR, 4096, 2048},
      {2048, 2048, XVID_CSP_PLANAR, 4096, 2048},  // more than the image holds
      {32, 16, XVID_CSP_I420, 4096, 2048},
      {32, 16, XVID_CSP_BGRA, 4096, 2048},
      {32, 16, XVID_CSP_PLANAR, 31, 2048},  // rows overlap
      {32, 16, XVID_CSP_PLANAR, 4096, 15},
  };
  for (const InputCase& c : cases) {
    const int case_strides[4] = {c.luma_stride, c.chroma_stride, 0, 0};
    // Each bad input must be refused with XVID_ERR_FORMAT.
    EXPECT_EQ(xvid_image_input(&image_, c.width, c.height, 2048, planes, case_strides, c.csp, 1), XVID_ERR_FORMAT)
        << c.width << "x" << c.height;
  }
  uint8_t* missing[4] = {plane.data(), nullptr, plane.data(), nullptr};
  // A null U plane is refused even though the size, colour space and strides are valid.
  EXPECT_EQ(xvid_image_input(&image_, 32, 16, 160, missing, strides, XVID_CSP_PLANAR, 1), XVID_ERR_FORMAT);

  // Nothing put in yet: nothing to take out.
  int status = 0;
  // No picture has been put in since creation, so output has nothing to convert and fails.
  TakePicture(&image_, 32, 16, PackedLayout::kBgra, 1, &status);
  EXPECT_EQ(status, XVID_ERR_FORMAT);

  ASSERT_EQ(PutPicture(&image_, small), 0);
  TakePicture(&image_, 48, 16, PackedLayout::kBgra, 1, &status);  // not the size put in
  EXPECT_EQ(status, XVID_ERR_FORMAT);
  std::vector<uint8_t> out(32 * 16 * 4);
  uint8_t* narrow_planes[4] = {out.data(), nullptr, nullptr, nullptr};
  // This stride is one byte short of the 32 * 4 = 128 bytes a BGRA row needs.
  const int narrow[4] = {32 * 4 - 1, 0, 0, 0};
  EXPECT_EQ(xvid_image_output(&image_, 32, 16, 160, narrow_planes, narrow, XVID_CSP_BGRA, 1), XVID_ERR_FORMAT);
  uint8_t* no_planes[4] = {nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(xvid_image_output(&image_, 32, 16, 160, no_planes, narrow, XVID_CSP_BGRA, 1), XVID_ERR_FORMAT);
  // After the refused outputs, the stored picture can still be taken out with status 0.
  TakePicture(&image_, 32, 16, PackedLayout::kBgra, 1, &status);
  EXPECT_EQ(status, 0);
}

TEST(XvidImage, CreateAndDestroy) {
  XvidImage image{};
  // Zero width, negative height and a width of 8193 each fail and leave buffer null.
  EXPECT_EQ(xvid_image_create(&image, 0, 1216), XVID_ERR_FAIL);
  EXPECT_EQ(xvid_image_create(&image, 2048, -1), XVID_ERR_FAIL);
  EXPECT_EQ(xvid_image_create(&image, 8193, 16), XVID_ERR_FAIL);
  EXPECT_EQ(image.buffer, nullptr);
  ASSERT_EQ(xvid_image_create(&image, 2048, 1216), 0);
  ASSERT_NE(image.buffer, nullptr);
  // The capacity holds at least one 4:2:0 frame of the edged size: 2048 * 1216 * 3 / 2 = 3735552
  // bytes.
  EXPECT_GE(image.capacity, size_t{2048} * 1216 * 3 / 2);
  // A width of 0 marks an image with no picture put in yet.
  EXPECT_EQ(image.width, 0);
  xvid_image_destroy(&image, 2048, 1216);
  EXPECT_EQ(image.buffer, nullptr);
  xvid_image_destroy(&image, 2048, 1216);  // an empty image is left as it is
  xvid_image_destroy(nullptr, 0, 0);
}

}  // namespace

// BMP files: writing and reading back, the row orders and bit depths read, loading as a
// bitmap with resizing, and damaged or hostile headers refused without overrun.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>


#include "platform/gfx/bmp.h"
#include "tests/support/temp_dir.h"
#include "platform/gfx/gdi.h"

namespace {

// Opaque pixels whose red grows by 40 per column and green by 60 per row, blue fixed at 7, so
// every position differs; (1, 2) gives 0xFF287807.
std::vector<uint32_t> Pattern(int w, int h) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[static_cast<size_t>(y) * w + x] = 0xFF000000u | (x * 40 << 16) | (y * 60 << 8) | 7;
  return p;
}

// memcpy stores host byte order, and BMP fields are little-endian, so these helpers match the
// format only on a little-endian host.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }

// A hand-made file: 54-byte header then rows as given.
std::vector<uint8_t> MakeBmp(int w, int h, int bits, const std::vector<uint8_t>& rows) {
  // Standard layout: file size at 2, pixel offset at 10, info header size 40 at 14, width at 18,
  // height at 22, planes at 26, bit count at 28; compression at 30 and image size at 34 stay zero.
  std::vector<uint8_t> b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(54 + rows.size()));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<uint32_t>(w));
  Put32(b, 22, static_cast<uint32_t>(h));
  Put16(b, 26, 1);
  Put16(b, 28, static_cast<uint16_t>(bits));
  b.resize(54 + rows.size());
  if (!rows.empty()) std::memcpy(&b[54], rows.data(), rows.size());
  return b;
}

class BmpTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  testsupport::TempDir folder_{"platform_gfx_bmp"};
  // A reference into folder_, which must be declared first so it is built before this binds to its
  // path.
  const std::filesystem::path& dir_ = folder_.path();
};

TEST_F(BmpTest, WrittenFileReadsBackExactly) {
  for (int w : {1, 3, 4, 5}) {
    const int h = 3;
    std::vector<uint32_t> pixels = Pattern(w, h);
    const std::vector<uint8_t> file = gfx::EncodeBmp24(pixels.data(), w, h, w * 4);
    // Rows are padded to a multiple of 4: width 1 needs 3 bytes stored as 4, width 5 needs 15
    // stored as 16, width 4 needs exactly 12.
    const size_t rowBytes = (static_cast<size_t>(w) * 3 + 3) & ~size_t(3);
    ASSERT_EQ(file.size(), 54 + rowBytes * h);
    uint32_t sizeField, offset, imageSize;
    std::memcpy(&sizeField, &file[2], 4);
    std::memcpy(&offset, &file[10], 4);
    std::memcpy(&imageSize, &file[34], 4);
    EXPECT_EQ(sizeField, file.size());
    EXPECT_EQ(offset, 54u);
    EXPECT_EQ(imageSize, rowBytes * h);
    // Bottom-up: the first stored row is the picture's last.
    EXPECT_EQ(file[54 + 2], (pixels[static_cast<size_t>(h - 1) * w] >> 16) & 255);

    // One file per width keeps the loop's cases from overwriting each other.
    const std::string path = (dir_ / ("w" + std::to_string(w) + ".bmp")).string();
    ASSERT_TRUE(gfx::WriteFileBytes(path, file));
    auto image = gfx::ReadBmpFile(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, w);
    EXPECT_EQ(image->height, h);
    EXPECT_EQ(image->pixels, pixels);
  }
}

TEST_F(BmpTest, ReadsTopDownAnd32BitRows) {
  // 2 x 2, 32 bits, top-down (negative height): blue, green / red, white.
  const std::vector<uint8_t> rows = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 255, 255, 255, 0};
  std::vector<uint8_t> file = MakeBmp(2, -2, 32, rows);
  auto image = gfx::DecodeBmp(file.data(), file.size());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixels, (std::vector<uint32_t>{0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu}));
  // With a positive height the first stored row becomes the bottom one, so the pairs swap places.
  file = MakeBmp(2, 2, 32, rows);  // the same rows bottom-up
  image = gfx::DecodeBmp(file.data(), file.size());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixels, (std::vector<uint32_t>{0xFFFF0000u, 0xFFFFFFFFu, 0xFF0000FFu, 0xFF00FF00u}));
}

TEST_F(BmpTest, HostileHeadersAreRefused) {
  // A 2 x 2 24-bit image has 6-byte rows padded to 8, which is exactly the 16 bytes supplied; a
  // height of 3 would need 24.
  const std::vector<uint8_t> good = MakeBmp(2, 2, 24, std::vector<uint8_t>(16, 0x55));
  ASSERT_TRUE(gfx::DecodeBmp(good.data(), good.size()));
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
    int bytes;
    gfx::BmpError error;
  };
  const Case cases[] = {
      {"magic", 0, 'X', 1, gfx::BmpError::NotBmp},
      {"height needs more rows than present", 22, 3, 4, gfx::BmpError::Truncated},
      {"huge width", 18, 0x7FFFFFFF, 4, gfx::BmpError::TooLarge},
      {"negative width", 18, 0xFFFFFFFE, 4, gfx::BmpError::BadHeader},
      {"most negative height", 22, 0x80000000u, 4, gfx::BmpError::TooLarge},
      {"zero height", 22, 0, 4, gfx::BmpError::BadHeader},
      {"bits offset past end", 10, 0xFFFFFFF0u, 4, gfx::BmpError::Truncated},
      {"bits offset inside header", 10, 20, 4, gfx::BmpError::Truncated},
      {"header size past end", 14, 0xFFFFFFFFu, 4, gfx::BmpError::BadHeader},
      {"header size too small", 14, 12, 4, gfx::BmpError::BadHeader},
      {"8 bits", 28, 8, 2, gfx::BmpError::Unsupported},
      {"run-length compressed", 30, 1, 4, gfx::BmpError::Unsupported},
      {"two planes", 26, 2, 2, gfx::BmpError::BadHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    // Only the low c.bytes of value are copied, so the magic case replaces the leading 'B' and
    // leaves the 'M'.
    std::memcpy(&bad[c.at], &c.value, c.bytes);
    gfx::BmpError error = gfx::BmpError::None;
    EXPECT_FALSE(gfx::DecodeBmp(bad.data(), bad.size(), &error));
    EXPECT_EQ(error, c.error) << gfx::BmpErrorText(error);
  }
  // Every truncation of a good file, and random damage to its header, is refused or read
  // within bounds (the sanitizer build checks the reads).
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_FALSE(gfx::DecodeBmp(cut.data(), cut.size()));
  }
  // A fixed seed makes any failure repeatable; results are ignored because only a return without
  // out-of-bounds reads is required.
  std::mt19937 rng(1234);
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> bad = good;
    // Indices stay inside the 54-byte header so only header fields are damaged.
    bad[rng() % 54] = static_cast<uint8_t>(rng());
    bad[rng() % 54] = static_cast<uint8_t>(rng());
    gfx::DecodeBmp(bad.data(), bad.size());
  }
}

TEST_F(BmpTest, LoadImageReadsAFileAndResizesIt) {
  const int w = 96, h = 54;
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, 0xFF102030u);
  pixels[0] = 0xFFFF0000u;  // top-left 10x10 block red
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) pixels[static_cast<size_t>(y) * w + x] = 0xFFFF0000u;
  std::filesystem::create_directories(dir_ / "logo");
  ASSERT_TRUE(gfx::WriteFileBytes((dir_ / "logo" / "a.bmp").string(), gfx::EncodeBmp24(pixels.data(), w, h, w * 4)));

  // Backslashes separate directories, as in the names the system uses.
  const std::u16string name = [&] {
    std::string s = dir_.string() + "\\logo\\a.bmp";
    return std::u16string(s.begin(), s.end());
  }();
  // Asking for 960 x 540 from a 96 x 54 file scales by 10 in each direction.
  HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, name.c_str(), IMAGE_BITMAP, 960, 540, LR_LOADFROMFILE));
  ASSERT_NE(bitmap, nullptr);
  BITMAP info{};
  ASSERT_EQ(GetObjectW(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 960);
  EXPECT_EQ(info.bmHeight, 540);

  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 960;
  // A negative height asks GetDIBits for top-down rows, so rows[0] is the top-left pixel.
  bi.bmiHeader.biHeight = -540;
  bi.bmiHeader.biBitCount = 32;
  std::vector<uint32_t> rows(960 * 540);
  ASSERT_EQ(GetDIBits(dc, bitmap, 0, 540, rows.data(), &bi, DIB_RGB_COLORS), 540);
  EXPECT_EQ(rows[0] & 0xFFFFFF, 0xFF0000u);
  // The red block covered columns and rows 0 to 9, which become 0 to 99 after scaling, so (99, 99)
  // is its last pixel and (100, 100) is background.
  EXPECT_EQ(rows[99 * 960 + 99] & 0xFFFFFF, 0xFF0000u);  // 10 pixels became 100
  EXPECT_EQ(rows[100 * 960 + 100] & 0xFFFFFF, 0x102030u);
  DeleteDC(dc);
  DeleteObject(bitmap);

  EXPECT_EQ(LoadImageW(nullptr, u"/no/such/file.bmp", IMAGE_BITMAP, 960, 540, LR_LOADFROMFILE), nullptr);
  const std::string junk = (dir_ / "junk.bmp").string();
  ASSERT_TRUE(gfx::WriteFileBytes(junk, std::vector<uint8_t>(100, 'B')));
  const std::u16string junkName(junk.begin(), junk.end());
  // The bytes are all 'B', so the second magic byte is not 'M' and loading must fail.
  EXPECT_EQ(LoadImageW(nullptr, junkName.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  std::vector<uint8_t> bytes = gfx::EncodeBmp24(pixels.data(), w, h, w * 4);
  // A requested size of 0 by 0 keeps the file's own dimensions, checked through the width.
  HBITMAP fromMemory = LoadBitmapFromMemory(bytes.data(), bytes.size(), 0, 0);
  ASSERT_NE(fromMemory, nullptr);
  ASSERT_EQ(GetObjectW(fromMemory, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, w);
  DeleteObject(fromMemory);
}

}  // namespace

// The pieces of a capture on their own: image sizes, bits per pixel, the BMP bytes, the
// capture folder and the proposed name, and the save dialog's default answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/win/save_dialog.h"
#include "platform/win/system_path.h"
#include "videoctrl/control/capture_bitmap.h"
#include "videoctrl/control/capture_folder.h"

namespace {

// biSizeImage defaults to 0, so any size the tests expect must be worked out from the dimensions.
BITMAPINFOHEADER Header(LONG width, LONG height, WORD bits, DWORD imageSize = 0) {
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bits;
  h.biSizeImage = imageSize;
  return h;
}

TEST(CaptureFile, ImageSizeIsComputedFromTheHeader) {
  const struct {
    LONG width, height;
    WORD bits;
    uint32_t size;
  } cases[] = {{352, 288, 32, 352 * 288 * 4}, {3, 2, 24, 12 * 2}, {5, -4, 16, 12 * 4}, {1, 1, 1, 4},
               {0, 10, 32, 0},               {10, 10, 0, 0}};
  // Rows round up to 4 bytes and the height counts by magnitude. 3 pixels at 24 bits make 9 bytes,
  // padded to 12, times 2 rows. 5 pixels at 16 bits make 10, padded to 12, times 4 for height -4.
  // A zero width or depth gives 0.
  for (const auto& c : cases) EXPECT_EQ(vidrack::DibImageSize(Header(c.width, c.height, c.bits)), c.size) << c.width;
}

TEST(CaptureFile, BitsPerPixelDescribeEverySurfaceFormat) {
  const struct {
    D3DFORMAT format;
    int32_t bits;
  } cases[] = {{D3DFMT_X8R8G8B8, 32}, {D3DFMT_A8R8G8B8, 32}, {D3DFMT_R8G8B8, 24}, {D3DFMT_R5G6B5, 16}, {D3DFMT_YUY2, 16}};
  for (const auto& c : cases) EXPECT_EQ(vidrack::SnapshotBitsPerPixel(c.format), c.bits) << c.format;
}

TEST(CaptureFile, BmpBytesCarryTheSizesAndTheBits) {
  const std::vector<uint8_t> bits(2 * 2 * 4, 0x5A);
  const std::vector<uint8_t> file = vidrack::BmpFileBytes(Header(2, 2, 32, 16), bits);
  // The 54 bytes of file and info header come before the 16 pixel bytes.
  ASSERT_EQ(file.size(), 54u + 16u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  // Bytes 2 and 3 hold the low half of the little-endian file size, 54 + 16 = 70. Byte 10 holds
  // the pixels' offset and byte 14 the info header's size.
  EXPECT_EQ(file[2] | file[3] << 8, 70);
  EXPECT_EQ(file[10], 54);
  EXPECT_EQ(file[14], 40);
  // Byte 54, the first pixel byte, carries the given bits.
  EXPECT_EQ(file[53 + 1], 0x5A);
}

class CaptureFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", "/nonexistent-config", 1);
  }
  static std::u16string Folder() {
    WCHAR folder[vidrack::kCaptureFolderChars];
    // Prefilled with '#' so that an unwritten buffer cannot pass for an expected path.
    std::fill(std::begin(folder), std::end(folder), u'#');
    vidrack::GetCaptureFolder(folder);
    return folder;
  }
};

TEST_F(CaptureFolder, DocumentsThenLocalDataThenTheDefault) {
  const std::string longName(250, 'd');
  setenv("HOME", "/home/someone", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  // HOME's slashes become backslashes, and the capture subfolders follow with a trailing
  // backslash.
  EXPECT_EQ(Folder(), u"\\home\\someone\\Qarvo\\Capture\\");
  // A Documents folder too long for the buffer is refused, not cut or overrun.
  setenv("HOME", ("/" + longName).c_str(), 1);
  EXPECT_EQ(Folder(), u"\\data\\Qarvo\\Capture\\");
  setenv("XDG_DATA_HOME", ("/" + longName).c_str(), 1);
  // With both candidates too long, the fixed default is given.
  EXPECT_EQ(Folder(), u"c:\\Storage\\Capture\\");
}

TEST(CaptureName, ProposedFromTheTimeStamp) {
  const struct {
    int32_t t;
    const char16_t* name;
  } cases[] = {{0, u"1970-01-01-000000.bmp"}, {1700000000, u"2023-11-14-221320.bmp"}, {-1, u"1969-12-31-235959.bmp"}};
  for (const auto& c : cases) {
    WCHAR name[vidrack::kCaptureFolderChars]{};
    vidrack::ProposedCaptureName(c.t, name);
    EXPECT_EQ(std::u16string(name), c.name);
  }
}

TEST(SaveDialog, DefaultAcceptsTheProposedNameInTheInitialFolder) {
  const struct {
    const char16_t* proposed;
    const char16_t* folder;
    DWORD capacity;
    BOOL chosen;
    const char16_t* path;
  } cases[] = {
      {u"a.bmp", u"c:\\shots\\", 260, TRUE, u"c:\\shots\\a.bmp"},
      {u"a.bmp", u"c:\\shots", 260, TRUE, u"c:\\shots\\a.bmp"},
      {u"d:\\x\\a.bmp", u"c:\\shots\\", 260, TRUE, u"d:\\x\\a.bmp"},
      {u"a", u"c:\\s\\", 260, TRUE, u"c:\\s\\a.bmp"},       // the default extension
      {u"a.bmp", u"c:\\shots\\", 10, FALSE, u"a.bmp"},      // does not fit: refused
      {u"", u"c:\\shots\\", 260, FALSE, u""},
  };
  // The default answer joins folder and name, adding a backslash when the folder lacks one. It
  // keeps a proposed name that already has a drive and adds the default extension. It refuses,
  // leaving the name as it was, when the path does not fit nMaxFile or the name is empty.
  for (const auto& c : cases) {
    WCHAR file[260]{};
    // Copies at most 259 characters into a zeroed buffer, so the name stays terminated.
    std::u16string(c.proposed).copy(file, 259);
    OPENFILENAMEW d{};
    d.lStructSize = sizeof d;
    d.lpstrFile = file;
    d.nMaxFile = c.capacity;
    d.lpstrInitialDir = c.folder;
    d.lpstrDefExt = u"bmp";
    EXPECT_EQ(GetSaveFileNameW(&d), c.chosen) << std::string(c.proposed, c.proposed + 1);
    EXPECT_EQ(std::u16string(file), c.path);
  }
}

TEST(SaveDialog, AHandlerAnswersInsteadAndCanBeRemoved) {
  int asked = 0;
  SetSaveDialogHandler([&](OPENFILENAMEW& d) {
    ++asked;
    // Writes the 13 characters of its answer and terminates them itself.
    std::u16string(u"z:\\chosen.bmp").copy(d.lpstrFile, 13);
    d.lpstrFile[13] = 0;
    return TRUE;
  });
  WCHAR file[64] = u"proposed.bmp";
  OPENFILENAMEW d{};
  d.lpstrFile = file;
  d.nMaxFile = 64;
  EXPECT_TRUE(GetSaveFileNameW(&d));
  EXPECT_EQ(std::u16string(file), u"z:\\chosen.bmp");
  SetSaveDialogHandler(nullptr);
  // With the handler removed, the default answers and accepts the absolute path left in the
  // buffer, and asked stays at 1.
  EXPECT_TRUE(GetSaveFileNameW(&d));
  EXPECT_EQ(asked, 1);
}

}  // namespace

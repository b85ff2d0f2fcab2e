// Snapshots of the registered control through IDispatch, as a page's script takes them:
// vx_capture writes a BMP of what the host window shows (to the given file, or where the
// save dialog's default puts it), vx_getsnapshot fills a byte array with bottom-up rows;
// and a wheel notch in single view changes the snapshot until a notch back restores it.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/gfx/bmp.h"
#include "tests/videoctrl/decode/encoded_frames.h"
#include "tests/videoctrl/mouse_road/road_host.h"

namespace {

namespace fs = std::filesystem;

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

class SnapshotDispatch : public RoadHost {
 protected:
  void SetUp() override {
    RoadHost::SetUp();
    ASSERT_EQ(Call("vx_setsplitmode", {L(0), L(4)}), 1);
    Repaint();
  }

  // vx_getsnapshot through IDispatch into an array of `bytes` bytes.
  struct Snapshot {
    HRESULT hr = E_FAIL;
    LONG result = 99, width = 0, height = 0, bpp = 0;
    std::vector<BYTE> bytes;
  };
  Snapshot GetSnapshot(size_t bytes) {
    Snapshot shot;
    SAFEARRAY* buffer = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes));
    VARIANT args[8];
    for (VARIANT& a : args) VariantInit(&a);
    args[0].vt = VT_I4;
    args[1].vt = VT_BYREF | VT_ARRAY | VT_UI1;
    args[1].pparray = &buffer;
    args[2].vt = args[3].vt = args[4].vt = VT_BYREF | VT_I4;
    args[2].plVal = &shot.width;
    args[3].plVal = &shot.height;
    args[4].plVal = &shot.bpp;
    args[5].vt = args[6].vt = args[7].vt = VT_I4;
    com::Variant result;
    shot.hr = com::InvokeById(dispatch_.get(), 30, std::span<const VARIANT>(args), &result);
    shot.result = result.lVal;
    const std::span<BYTE> filled = com::SafeArrayBytes(buffer);
    shot.bytes.assign(filled.begin(), filled.end());
    SafeArrayDestroy(buffer);
    return shot;
  }
  static std::vector<uint32_t> TopDown(const Snapshot& shot) {
    std::vector<uint32_t> rgb;
    for (LONG y = 0; y < shot.height; ++y)
      for (LONG x = 0; x < shot.width; ++x) {
        const BYTE* p = &shot.bytes[(static_cast<size_t>(shot.height - 1 - y) * shot.width + x) * 4];
        rgb.push_back(static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0]);
      }
    return rgb;
  }
};

TEST_F(SnapshotDispatch, CaptureWritesTheShownLayoutAsABmp) {
  TESTSUPPORT_REQUIRE_TOOL("ffprobe");
  const fs::path file = fs::path(root_) / "shots" / "layout.bmp";
  ASSERT_EQ(Call("vx_capture", {Text(file.c_str()), L(0), L(0)}), 0);
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(file) && fs::file_size(file) > 54; }));
  const std::vector<uint8_t> bytes = testsupport::read_file(file);
  ASSERT_GT(bytes.size(), 54u);
  EXPECT_EQ(Le32(bytes, 2), bytes.size());
  int status = 0;
  const std::string size = RunCommand(
      "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " + file.string(), &status);
  EXPECT_EQ(size.substr(0, size.find_first_of("\r\n")), "352,288");
  const auto image = gfx::ReadBmpFile(file.string());
  ASSERT_TRUE(image.has_value());
  std::vector<uint32_t> captured;
  for (uint32_t p : image->pixels) captured.push_back(p & 0xFFFFFF);
  EXPECT_EQ(captured, Presented());
}

TEST_F(SnapshotDispatch, CaptureWithoutAPathTakesTheProposedNameInTheCaptureFolder) {
  ASSERT_EQ(Call("vx_capture", {Text(""), L(0), L(0)}), 0);
  const fs::path expected = fs::path(root_) / "Qarvo" / "Capture" / "1970-01-01-000000.bmp";
  EXPECT_TRUE(PumpUntil([&] { return fs::exists(expected) && fs::file_size(expected) > 54; }));
}

TEST_F(SnapshotDispatch, GetSnapshotFillsTheArrayWithBottomUpRows) {
  const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
  const Snapshot shot = GetSnapshot(bytes);
  EXPECT_EQ(shot.hr, S_OK);
  EXPECT_EQ(shot.result, 0);
  EXPECT_EQ(shot.width, kWidth);
  EXPECT_EQ(shot.height, kHeight);
  EXPECT_EQ(shot.bpp, 32);
  ASSERT_EQ(shot.bytes.size(), bytes);
  EXPECT_EQ(TopDown(shot), Presented());

  const Snapshot shorter = GetSnapshot(bytes - 4);
  EXPECT_EQ(shorter.result, -1);
  EXPECT_EQ(shorter.bytes, std::vector<BYTE>(bytes - 4, 0));  // left as it was
}

// A decoded picture in single view: one wheel notch zooms in (the snapshot changes), one
// notch back shows the whole picture again (the snapshot is restored once the zoom
// indicator has gone).
TEST_F(SnapshotDispatch, AWheelNotchZoomsTheSingleViewAndANotchBackRestoresIt) {
  TESTSUPPORT_REQUIRE_TOOL("x264");
  TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
  TempDir dir;
  const auto frames = SplitIntoFrames(EncodeStream(dir, "wheel", kWidth, kHeight, 1, 1));
  ASSERT_FALSE(frames.empty());
  ASSERT_EQ(Call("vx_setsplitchannel", {L(0), L(0), L(0), L(1)}), 0);
  ASSERT_EQ(Call("vx_setsplitmode", {L(0), L(1)}), 1);
  ASSERT_EQ(Call("vx_showosdresolution", {L(0)}), 0);
  Repaint();
  const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
  const std::vector<BYTE> empty = GetSnapshot(bytes).bytes;  // the single view before any picture
  ASSERT_EQ(Call("vx_setstreamdata", {L(0), L(0), L(0), L(0), L(1), L(static_cast<LONG>(frames[0].size())),
                                      Bytes(std::vector<BYTE>(frames[0].begin(), frames[0].end()))}),
            0);
  ASSERT_TRUE(PumpUntil([&] { return GetSnapshot(bytes).bytes != empty; }));  // the picture is shown
  Repaint();
  const std::vector<BYTE> whole = GetSnapshot(bytes).bytes;

  Mouse(WM_MOUSEWHEEL, POINT{176, 144}, 0, false, 120);
  EXPECT_TRUE(PumpUntil([&] { return GetSnapshot(bytes).bytes != whole; }));
  Mouse(WM_MOUSEWHEEL, POINT{176, 144}, 0, false, -120);
  // The zoom indicator stands over the picture for 1.5 s after a notch; passes go on meanwhile.
  EXPECT_TRUE(PumpUntil([&] {
    LONG unused = 0;
    control_->vx_paint(&unused);
    Sleep(20);
    return GetSnapshot(bytes).bytes == whole;
  }));
}

}  // namespace

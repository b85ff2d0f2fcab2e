// Snapshots of the hosted video control: BMP captures (a given file, or the save dialog's
// answer) and copies into a caller's buffer, compared with what the host window shows and
// with the tiles' stored pictures.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/gfx_config.h"
#include "platform/win/save_dialog.h"
#include "tests/videoctrl/decode/encoded_frames.h"
#include "tests/videoctrl/snapshot/snapshot_host.h"

namespace {

// Registering during static initialisation sets the environment up before any test runs. gtest
// owns the object, and the pointer is kept only so that the call is made.
const ::testing::Environment* const kAudio = ::testing::AddGlobalTestEnvironment(new CaptureAudioEnvironment);

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened before the shift by 24 so that the shift cannot overflow int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

size_t CountColour(const Pixels& p, uint32_t colour, const RECT& area) {
  // Counts matching pixels in the half-open area, excluding the right and bottom edges.
  size_t n = 0;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) n += p.At(x, y) == colour;
  return n;
}

// The stored picture as the display shows it: flipped and/or mirrored, 0x00RRGGBB.
Pixels Oriented(const std::vector<uint8_t>& bgra, int width, int height, int flip, int mirror) {
  Pixels out{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // With flip, output row y reads source row height - 1 - y, and with mirror, column x reads
      // width - 1 - x: at width 320, mirrored column 0 takes column 319. B, G and R are packed as
      // 0x00RRGGBB, dropping the fourth byte.
      const int sy = flip ? height - 1 - y : y;
      const int sx = mirror ? width - 1 - x : x;
      const uint8_t* p = &bgra[(static_cast<size_t>(sy) * width + sx) * 4];
      out.rgb.push_back(static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0]);
    }
  return out;
}

class Snapshot : public SnapshotHost {};

TEST_F(Snapshot, SeveralTilesCaptureThePresentedLayoutAsAValidBmp) {
  TESTSUPPORT_REQUIRE_TOOL("ffprobe");
  Activate();
  ASSERT_EQ(engine().SetSplitMode(0, 4), 1);
  // Four 176x144 patterns together cover the area of the 352x288 view.
  for (int tile = 0; tile < 4; ++tile) StorePattern(tile, 176, 144);
  Repaint();
  // The capture writes into folders that do not exist yet.
  const auto file = Capture(dir.path() / "shots" / "deeper" / "a.bmp");

  const std::vector<uint8_t> bytes = testsupport::read_file(file);
  ASSERT_GE(bytes.size(), 54u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  // The stored file size matches the bytes on disk, the pixels start after the 54 header bytes,
  // and the image size field covers the rest of the file.
  EXPECT_EQ(Le32(bytes, 2), bytes.size());
  EXPECT_EQ(Le32(bytes, 10), 54u);
  EXPECT_EQ(Le32(bytes, 14), 40u);
  EXPECT_EQ(Le32(bytes, 18), static_cast<uint32_t>(kWidth));
  EXPECT_EQ(Le32(bytes, 22), static_cast<uint32_t>(kHeight));  // positive: bottom-up rows
  EXPECT_EQ(bytes[28], 32);
  EXPECT_EQ(Le32(bytes, 34), bytes.size() - 54);

  int status = 0;
  const std::string size = RunCommand(
      "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " + file.string(), &status);
  EXPECT_EQ(status, 0);
  // ffprobe's CSV line, trimmed of its line end, must give the view's size.
  EXPECT_EQ(size.substr(0, size.find_last_not_of("\r\n") + 1), "352,288");

  const Pixels captured = ReadBmp(file);
  const Pixels shown = Presented();
  // The file holds exactly what the host window shows, pixel for pixel.
  EXPECT_EQ(captured.rgb, shown.rgb);
}

TEST_F(Snapshot, SingleViewCaptureIsTheStoredPictureFlippedAndLabelled) {
  struct Case {
    int flip, mirror;
  };
  const Case cases[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  Activate();
  const int width = 320, height = 240;
  const std::vector<uint8_t> picture = StorePattern(1, width, height);
  ASSERT_EQ(engine().SetSplitMode(1, 1), 1);
  // Tile 1 becomes the selected tile, and the test expects its label in red.
  engine().selected_tile.store(1);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flip " << c.flip << " mirror " << c.mirror);
    engine().SetFlipMirror(1, c.flip, c.mirror);
    Repaint();
    // Each orientation gets its own file, so single3.bmp is the flipped and mirrored case reused
    // below.
    const Pixels captured = ReadBmp(Capture(dir.path() / ("single" + std::to_string(n++) + ".bmp")));
    ASSERT_EQ(captured.width, width);
    ASSERT_EQ(captured.height, height);
    const Pixels expected = Oriented(picture, width, height, c.flip, c.mirror);
    // The label "Ch-2" (tile 1 has no name) stands at the top left in red, the selected
    // tile's colour; everything else is the picture.
    const RECT label{0, 0, 80, 30};
    size_t differing = 0;
    // Every pixel outside the 80x30 label box must equal the oriented picture.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (!(x < label.right && y < label.bottom)) differing += captured.At(x, y) != expected.At(x, y);
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(CountColour(captured, 0xFF0000, label), 20u);
    // Outside the label, red may appear only where the picture itself is red.
    EXPECT_EQ(CountColour(captured, 0xFF0000, RECT{80, 0, width, height}), CountColour(expected, 0xFF0000, RECT{80, 0, width, height}));
  }
  // The unnamed tile's label reads "Ch-2": naming the tile so changes nothing, another name does.
  const Pixels unnamed = ReadBmp(dir.path() / "single3.bmp");
  engine().SetChannelName(1, u"Ch-2");
  // Naming the tile with the label it already shows gives the same pixels, while another name
  // changes them.
  EXPECT_EQ(ReadBmp(Capture(dir.path() / "named.bmp")).rgb, unnamed.rgb);
  engine().SetChannelName(1, u"Ch-3");
  EXPECT_NE(ReadBmp(Capture(dir.path() / "renamed.bmp")).rgb, unnamed.rgb);
}

TEST_F(Snapshot, ATimeStampIsDrawnOnlyWhenAsked) {
  Activate();
  ASSERT_EQ(engine().SetSplitMode(0, 4), 1);
  for (int tile = 0; tile < 4; ++tile) StorePattern(tile, 176, 144);
  Repaint();
  const Pixels plain = ReadBmp(Capture(dir.path() / "plain.bmp", 0, 0));
  // t 0 draws no stamp. A nonzero t adds over 20 red pixels in the bottom 20 rows and leaves every
  // row above them unchanged.
  const Pixels stamped = ReadBmp(Capture(dir.path() / "stamped.bmp", 1700000000, 0));
  const RECT band{0, kHeight - 20, kWidth, kHeight};
  EXPECT_GT(CountColour(stamped, 0xFF0000, band), CountColour(plain, 0xFF0000, band) + 20);
  for (int y = 0; y < band.top; ++y)
    for (int x = 0; x < kWidth; ++x) ASSERT_EQ(stamped.At(x, y), plain.At(x, y)) << x << "," << y;
}

TEST_F(Snapshot, WithoutAPathTheSaveDialogAnswers) {
  Activate();
  Repaint();
  struct Asked {
    std::u16string file, folder, title, filter;
    DWORD flags = 0;
    HWND owner = nullptr;
  } asked;
  SetSaveDialogHandler([&](OPENFILENAMEW& d) {
    asked.file = d.lpstrFile;
    asked.folder = d.lpstrInitialDir;
    asked.title = d.lpstrTitle;
    // The filter holds embedded null characters, so a fixed 46 characters are copied instead of
    // stopping at the first null.
    asked.filter.assign(d.lpstrFilter, d.lpstrFilter + 46);
    asked.flags = d.Flags;
    asked.owner = d.hwndOwner;
    return FALSE;  // cancelled: nothing is written
  });
  LONG result = 99;
  ASSERT_EQ(control().vx_capture(nullptr, 0, 0, &result), S_OK);
  EXPECT_EQ(result, 0);
  // The dialog's fields are read only after pumping, by which time the capture has asked the
  // handler.
  PumpFor(100);
  SetSaveDialogHandler(nullptr);
  const std::filesystem::path folder = dir.path() / "Qarvo" / "Capture";
  // t 0 proposes the epoch's name, and the capture folder lies under the temporary HOME with a
  // trailing backslash.
  EXPECT_EQ(asked.file, u"1970-01-01-000000.bmp");
  EXPECT_EQ(asked.folder, winplat::HostPathToSystem(folder.string()) + u"\\");
  EXPECT_EQ(asked.title, u"Capture Screen");
  EXPECT_EQ(asked.filter, std::u16string(u"Capture File (*.bmp)\0*.BMP;*.*\0All Files\0*.*\0\0", 46));
  EXPECT_EQ(asked.flags, 18u);
  EXPECT_EQ(asked.owner, control().m_hWnd);
  // The cancelled capture still creates the folder but writes nothing into it.
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::is_empty(folder));

  // The default answer takes the proposed name in the capture folder.
  ASSERT_EQ(control().vx_capture(nullptr, 86400 + 3661, 0, &result), S_OK);
  // 86400 + 3661 seconds is one day plus 1 h 1 min 1 s, hence the next day's name ending in
  // 010101.
  const auto expected = folder / "1970-01-02-010101.bmp";
  EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(expected); }));
}

TEST_F(Snapshot, BufferCopyGivesBottomUpRowsOfTheShownLayout) {
  Activate();
  ASSERT_EQ(engine().SetSplitMode(0, 4), 1);
  for (int tile = 0; tile < 4; ++tile) StorePattern(tile, 176, 144);
  Repaint();
  const Pixels shown = Presented();
  const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
  // Eight extra bytes of 0xAB show whether the copy writes past the length it was given.
  std::vector<uint8_t> buffer(bytes + 8, 0xAB);
  LONG width = 0, height = 0, bpp = 0, result = 99;
  ASSERT_EQ(control().GetSnapshotInto(0, buffer.data(), bytes, &width, &height, &bpp, 0, 0, 0, &result), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  EXPECT_EQ(bpp, 32);
  size_t differing = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // Row y of the view lies in buffer row kHeight - 1 - y, with its bytes in B, G, R order.
      const uint8_t* p = &buffer[(static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4];
      differing += (static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0]) != shown.At(x, y);
    }
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(buffer[bytes], 0xAB);  // nothing past the rows

  // Too short a buffer is refused and left as it was; no buffer touches nothing.
  std::vector<uint8_t> shorter(bytes - 1, 0xCD);
  ASSERT_EQ(control().GetSnapshotInto(0, shorter.data(), shorter.size(), &width, &height, &bpp, 0, 0, 0, &result),
            S_OK);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(shorter, std::vector<uint8_t>(bytes - 1, 0xCD));
  // A refused call with a null buffer leaves the three values at 7 each, so they still sum to 21.
  width = height = bpp = 7;
  ASSERT_EQ(control().GetSnapshotInto(0, nullptr, SIZE_MAX, &width, &height, &bpp, 0, 0, 0, &result), S_OK);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(width + height + bpp, 21);
}

TEST_F(Snapshot, WithoutAnEngineBothReportFailure) {
  // Without Activate the control has no engine: both calls still return S_OK and report -1 through
  // result.
  LONG result = 99;
  EXPECT_EQ(control().vx_capture(nullptr, 0, 0, &result), S_OK);
  EXPECT_EQ(result, -1);
  uint8_t buffer[16];
  LONG width = 0, height = 0, bpp = 0;
  EXPECT_EQ(control().GetSnapshotInto(0, buffer, sizeof buffer, &width, &height, &bpp, 0, 0, 0, &result), S_OK);
  EXPECT_EQ(result, -1);
}

TEST_F(Snapshot, SixteenBitDisplayGivesSixteenBitRows) {
  // The 16-bit adapter is set before activation so that the control starts on it.
  gfx::AdapterConfig adapter;
  adapter.displayFormat = D3DFMT_R5G6B5;
  adapter.checkedFormats = {D3DFMT_R5G6B5};
  gfx::testing::SetAdapters({adapter});
  Activate();
  Repaint();
  std::vector<uint8_t> buffer(static_cast<size_t>(kWidth) * kHeight * 2);
  LONG width = 0, height = 0, bpp = 0, result = 99;
  ASSERT_EQ(control().GetSnapshotInto(0, buffer.data(), buffer.size(), &width, &height, &bpp, 0, 0, 0, &result),
            S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(bpp, 16);
  // 352 x 288 x 16 / 8 = 202752 bytes, the whole buffer.
  EXPECT_EQ(width * height * bpp / 8, static_cast<LONG>(buffer.size()));
}

// A progressive picture decoded by the control and shown 1:1 equals the reference
// decoder's picture converted by its own default (BT.601) conversion, row by row: the
// conversion takes the chroma of consecutive rows, not of alternate fields.
TEST_F(Snapshot, ShownColoursMatchTheReferenceConversion) {
  TESTSUPPORT_REQUIRE_TOOL("x264");
  TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
  Activate();
  const std::vector<uint8_t> stream = EncodeStream(dir, "colours", kWidth, kHeight, 1, 1);
  const auto frames = SplitIntoFrames(stream);
  ASSERT_FALSE(frames.empty());
  const auto stream_path = dir.path() / "colours.264";
  int status = 0;
  const auto raw = dir.path() / "colours.bgra";
  // ffmpeg decodes the same stream file's first picture into raw B, G, R, A bytes.
  const std::string log = RunCommand("ffmpeg -v error -y -i " + stream_path.string() +
                                         " -frames:v 1 -pix_fmt bgra -f rawvideo " + raw.string(),
                                     &status);
  ASSERT_EQ(status, 0) << log;
  const std::vector<uint8_t> reference = testsupport::read_file(raw);
  ASSERT_EQ(reference.size(), static_cast<size_t>(kWidth) * kHeight * 4);

  engine().tile_sources.Map(0, 0, 0);
  ASSERT_EQ(engine().SetSplitMode(0, 1), 1);
  LONG result = 99;
  ASSERT_EQ(control().vx_setstreamdata(0, 0, 0, 0, 1, static_cast<LONG>(frames[0].size()), frames[0].data(), &result),
            S_OK);
  // Waits until tile 0 holds a decoded picture before painting it.
  ASSERT_TRUE(PumpUntil([&] { return !StoredPicture(engine(), 0).empty(); }));
  Repaint();
  const Pixels shown = Presented();
  int worst = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* r = &reference[(static_cast<size_t>(y) * kWidth + x) * 4];
      const uint32_t s = shown.At(x, y);
      // Takes the worst per-channel difference over all pixels. The shown pixel's low byte is blue
      // and is matched with the reference's first byte.
      worst = std::max({worst, std::abs(static_cast<int>(s & 0xFF) - r[0]),
                        std::abs(static_cast<int>((s >> 8) & 0xFF) - r[1]),
                        std::abs(static_cast<int>((s >> 16) & 0xFF) - r[2])});
    }
  EXPECT_LE(worst, 3);
}

}  // namespace

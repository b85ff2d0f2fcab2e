// The display engine end to end: devices on the configured adapters, the surface
// format probe, what the render pass presents, and re-initialisation.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/gfx/bmp.h"
#include "platform/gfx/pixel_view.h"
#include "platform/win/tick.h"
#include "tests/support/temp_dir.h"
#include "videoctrl/display/builtin_logo.h"
#include "videoctrl/display/picture_copy.h"
#include "videoctrl/display/split_layout.h"
#include "tests/videoctrl/display_engine/engine_harness.h"

namespace {

constexpr uint32_t kGrey = 0x6E6E6E;
constexpr uint32_t kRed = 0xFF0000;

gfx::AdapterConfig Adapter(std::vector<D3DFORMAT> formats, RECT monitor = {0, 0, 1920, 1080}) {
  gfx::AdapterConfig config;
  config.checkedFormats = std::move(formats);
  config.monitor = monitor;
  return config;
}

// The folder of the shots, in the build tree (a run's shots replace the previous run's): made
// on first use; empty when it could not be made. The cases run in processes of their own at
// the same time, each writing shots of other names.
const std::filesystem::path& ShotFolder() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path wanted = DISPLAY_ENGINE_SHOT_FOLDER;
    std::error_code error;
    std::filesystem::create_directories(wanted, error);
    if (error) {
      std::printf("no folder for the display engine's shots at %s: %s\n", wanted.c_str(), error.message().c_str());
      return std::filesystem::path();
    }
    return wanted;
  }();
  return folder;
}

// Writes the presented client area to the shot folder for a person to look at.
void SaveShot(EngineHarness& h, const std::string& name, int width, int height) {
  if (ShotFolder().empty()) return;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = h.Pixel(x, y);
  gfx::WriteFileBytes((ShotFolder() / (name + ".bmp")).string(),
                      gfx::EncodeBmp24(pixels.data(), width, height, width * 4));
}

TEST(SurfaceFormat, ProbeTakesTheFirstFormatThatPasses) {
  struct Case {
    std::vector<D3DFORMAT> passing;
    D3DFORMAT format;
    int colourSpace;
    int bits;
  };
  const Case cases[] = {
      {{D3DFMT_YUY2, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_R8G8B8}, D3DFMT_YUY2, 8, 16},
      {{D3DFMT_R8G8B8, D3DFMT_X8R8G8B8}, D3DFMT_X8R8G8B8, 64, 32},
      {{D3DFMT_R5G6B5, D3DFMT_R8G8B8}, D3DFMT_R5G6B5, 2048, 16},
      {{D3DFMT_R8G8B8}, D3DFMT_R8G8B8, 512, 24},
      {{}, D3DFMT_X8R8G8B8, 64, 32},  // nothing passes: the defaults stay
  };
  for (const Case& c : cases) {
    gfx::testing::SetAdapters({Adapter(c.passing)});
    EngineHarness h(320, 180);
    ASSERT_TRUE(h.Initialise());
    const SurfaceFormat f = h.engine().CurrentSurfaceFormat();
    EXPECT_EQ(f.format, c.format);
    EXPECT_EQ(f.colour_space, c.colourSpace);
    EXPECT_EQ(f.bits_per_pixel, c.bits);
  }
}

TEST(Adapters, FirstOrEveryDisplay) {
  gfx::testing::SetAdapters({Adapter({D3DFMT_X8R8G8B8}), Adapter({D3DFMT_X8R8G8B8}, {1920, 0, 3840, 1080})});
  EngineHarness h(320, 180);
  ASSERT_TRUE(h.Initialise());
  EXPECT_EQ(h.engine().AdapterNodeCount(), 1);
  EXPECT_EQ(h.engine().layout_width.load(), 320);
  EXPECT_EQ(h.engine().layout_height.load(), 180);
  h.engine().all_adapters.store(1);
  ASSERT_TRUE(h.Initialise());
  EXPECT_EQ(h.engine().AdapterNodeCount(), 2);
  EXPECT_TRUE(h.Repaint());
}

TEST(Adapters, NoAdapterSucceedsWithoutNodes) {
  gfx::testing::SetAdapters({});
  EngineHarness h(320, 180);
  ASSERT_TRUE(h.Initialise());
  EXPECT_EQ(h.engine().AdapterNodeCount(), 0);
  EXPECT_EQ(h.engine().Render(16, 1), static_cast<int>(0x80004005u));
}

TEST(Adapters, FailedInitialisationIsRetriedAndStopEndsTheWait) {
  gfx::testing::SetAdapters({Adapter({D3DFMT_X8R8G8B8})});
  gfx::testing::FailAt(gfx::FailPoint::CreateDevice, 0, 1);
  {
    EngineHarness h(320, 180);
    h.engine().Signal(ENGINE_EVENT_REINIT);
    // The first attempt fails; the retry a second later succeeds.
    ASSERT_TRUE(EngineHarness::WaitUntil([&] { return h.engine().InitializationCount() == 1; }));
    EXPECT_EQ(h.engine().AdapterNodeCount(), 1);
  }
  gfx::testing::FailAt(gfx::FailPoint::CreateDevice, 0, 1000000);
  EngineHarness failing(320, 180);
  failing.engine().Signal(ENGINE_EVENT_REINIT);
  EXPECT_EQ(failing.engine().AdapterNodeCount(), 0);  // the engine lock is free during the wait
  // Destruction must end the render thread although initialisation keeps failing.
}

TEST(Render, BackgroundLogoSelectionAndNoData) {
  gfx::testing::SetAdapters({Adapter({D3DFMT_X8R8G8B8})});
  EngineHarness h(320, 180);
  ASSERT_TRUE(h.Initialise());
  CDisplayEngine& e = h.engine();
  e.selected_tile.store(0);
  ASSERT_TRUE(h.Repaint());
  SaveShot(h, "split16_logo", 320, 180);
  // Mode 16 on 320 x 180: cells of 80 x 45.
  EXPECT_EQ(h.Pixel(0, 0), kRed);
  EXPECT_EQ(h.Pixel(1, 44), kRed);
  EXPECT_EQ(h.Pixel(79, 20), kRed);
  EXPECT_EQ(h.Pixel(80, 0), kGrey);
  EXPECT_EQ(h.Pixel(81, 20), kGrey);
  EXPECT_EQ(h.Pixel(319, 179), kGrey);
  EXPECT_EQ(h.Pixel(120, 67), display::kBuiltinLogoBand);  // logo of position 5
  EXPECT_EQ(h.Pixel(40, 22), display::kBuiltinLogoBand);   // logo inside the red frame
  EXPECT_EQ(h.Pixel(83, 3), display::kBuiltinLogoBackground);

  // A mapped tile with no data shows black, and with the text on, "No Data" in orange.
  e.tile_sources.Map(1, 0, 0);
  e.SetNoData(1, 1);
  e.ShowOsdNoData(1);
  e.selected_tile.store(3);
  ASSERT_TRUE(h.Repaint());
  SaveShot(h, "split16_nodata", 320, 180);
  EXPECT_EQ(h.Pixel(240, 0), kRed);  // position 3 is now selected
  EXPECT_EQ(h.Pixel(0, 0), kGrey);
  EXPECT_EQ(h.Pixel(83, 3), 0x000000u);
  int orange = 0;
  for (int y = 2; y < 43; ++y)
    for (int x = 82; x < 158; ++x) {
      const uint32_t p = h.Pixel(x, y);
      if (((p >> 16) & 255) > 0x80 && (p & 255) < 0x20) ++orange;
    }
  EXPECT_GT(orange, 20) << "No Data text";

  // Edition 4 shows the blank tile without text.
  h.control().edition.store(4);
  ASSERT_TRUE(h.Initialise());
  ASSERT_TRUE(h.Repaint());
  for (int y = 2; y < 43; ++y)
    for (int x = 82; x < 158; ++x) ASSERT_EQ(h.Pixel(x, y), 0u) << x << "," << y;
}

TEST(Render, LogoFileOfTheEditionReplacesTheBuiltInOne) {
  namespace fs = std::filesystem;
  testsupport::TempDir folder("display_logo");
  const fs::path& dir = folder.path();
  ASSERT_FALSE(dir.empty());
  fs::create_directories(dir / "logo");
  std::vector<uint32_t> green(8 * 8, 0xFF00C000u);
  gfx::WriteFileBytes((dir / "logo" / "Pellucar.bmp").string(), gfx::EncodeBmp24(green.data(), 8, 8, 32));
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  gfx::testing::SetAdapters({Adapter({D3DFMT_X8R8G8B8})});
  {
    EngineHarness h(320, 180);
    h.control().edition.store(1);
    ASSERT_TRUE(h.Initialise());
    ASSERT_TRUE(h.Repaint());
    EXPECT_EQ(h.Pixel(120, 67), 0x00C000u);
    h.control().edition.store(2);  // no such file: the built-in logo
    ASSERT_TRUE(h.Initialise());
    ASSERT_TRUE(h.Repaint());
    EXPECT_EQ(h.Pixel(120, 67), display::kBuiltinLogoBand);
  }
  fs::current_path(previous);
}

TEST(Render, LostDeviceIsReinitialised) {
  gfx::testing::SetAdapters({Adapter({D3DFMT_X8R8G8B8})});
  EngineHarness h(320, 180);
  ASSERT_TRUE(h.Initialise());
  ASSERT_TRUE(h.Repaint());
  const uint32_t before = h.engine().InitializationCount();
  gfx::testing::LoseDevices(true);
  h.engine().Signal(ENGINE_EVENT_REPAINT);
  // Present reports the loss; re-initialisation fails while the display is away.
  ASSERT_TRUE(EngineHarness::WaitUntil([&] { return h.engine().AdapterNodeCount() == 0; }));
  EXPECT_EQ(h.engine().InitializationCount(), before);
  gfx::testing::LoseDevices(false);
  ASSERT_TRUE(EngineHarness::WaitUntil([&] { return h.engine().InitializationCount() > before; }));
  EXPECT_TRUE(h.Repaint());
  EXPECT_EQ(h.Pixel(81, 20), kGrey);
}

// A 4 x 2 picture of eight distinct colours in single view: each source pixel becomes an
// 80 x 90 block of the 320 x 180 window.
struct Orientation {
  int flip, mirror;
  int sourceX(int x) const { return (mirror != 0 && (flip != 0 || mirror == 1)) ? 3 - x : x; }
  int sourceY(int y) const { return (flip != 0 && (mirror != 0 || flip == 1)) ? 1 - y : y; }
};

std::vector<uint8_t> FourByTwo(D3DFORMAT format) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      const int i = y * 4 + x;
      if (format == D3DFMT_X8R8G8B8) {
        bytes.insert(bytes.end(), {static_cast<uint8_t>(30 * i), static_cast<uint8_t>(200 - 20 * i),
                                   static_cast<uint8_t>(i % 2 ? 240 : 40), 0});
      } else if (format == D3DFMT_R5G6B5) {
        const uint16_t v = static_cast<uint16_t>(((i * 3) << 11) | ((60 - i * 7) << 5) | (i % 2 ? 31 : 4));
        bytes.insert(bytes.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
      } else {  // YUY2: a pixel pair shares U and V
        const uint8_t u = static_cast<uint8_t>(60 + 40 * (i / 2)), v = static_cast<uint8_t>(200 - 30 * (i / 2));
        bytes.insert(bytes.end(), {static_cast<uint8_t>(40 + 25 * i), static_cast<uint8_t>(i % 2 ? v : u)});
      }
    }
  return bytes;
}

TEST(Render, FlipAndMirrorInEverySurfaceFormat) {
  const std::pair<D3DFORMAT, int> formats[] = {{D3DFMT_X8R8G8B8, 4}, {D3DFMT_R5G6B5, 2}, {D3DFMT_YUY2, 2}};
  const Orientation orientations[] = {{1, 0}, {0, 1}, {1, 1}, {2, 0}, {2, 3}, {0, 2}};
  for (const auto& [format, bpp] : formats) {
    SCOPED_TRACE(static_cast<int>(format));
    gfx::testing::SetAdapters({Adapter({format})});
    EngineHarness h(320, 180);
    ASSERT_TRUE(h.Initialise());
    CDisplayEngine& e = h.engine();
    ASSERT_EQ(e.CurrentSurfaceFormat().format, format);
    ASSERT_EQ(e.SetSplitMode(0, 1), 1);
    e.tile_sources.Map(0, 0, 0);
    const std::vector<uint8_t> picture = FourByTwo(format);
    ASSERT_EQ(e.StoreFrame(0, 0, 4, 2, bpp, picture.data()), 1);
    ASSERT_TRUE(h.Repaint());
    uint32_t plain[2][4];
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) plain[y][x] = h.Pixel(x * 80 + 40, y * 90 + 45);
    for (int x = 0; x < 3; ++x) ASSERT_NE(plain[0][x], plain[0][x + 1]) << "columns differ";
    for (const Orientation& o : orientations) {
      e.SetFlipMirror(0, o.flip, o.mirror);
      ASSERT_TRUE(h.Repaint(ENGINE_EVENT_FRAME));
      if (format == D3DFMT_YUY2 && o.flip == 1 && o.mirror == 1) SaveShot(h, "yuy2_flip_mirror", 320, 180);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
          EXPECT_EQ(h.Pixel(x * 80 + 40, y * 90 + 45), plain[o.sourceY(y)][o.sourceX(x)])
              << "flip " << o.flip << " mirror " << o.mirror << " at " << x << "," << y;
    }
    // A picture converted for another surface format is not drawn (and not overrun).
    std::vector<uint8_t> wide(4 * 2 * 3, 0xFF);
    ASSERT_EQ(e.StoreFrame(0, 0, 4, 2, 3, wide.data()), 1);
    e.SetFlipMirror(0, 0, 0);
    ASSERT_TRUE(h.Repaint());
    EXPECT_EQ(h.Pixel(160, 90), display::kBuiltinLogoBand);
  }
}

// Among other tiles an upright picture is stretched from its store into its tile; it must
// look exactly as if it had been copied into the frame surface (clipped to 1920 x 1088, YUY2
// to whole pixel pairs) and stretched from there, in every surface format.
TEST(Render, TilePicturesLookAsThroughTheFrameSurface) {
  const std::pair<D3DFORMAT, int> formats[] = {{D3DFMT_X8R8G8B8, 4}, {D3DFMT_R5G6B5, 2}, {D3DFMT_YUY2, 2}};
  // The last size twice: a new picture of an unchanged size is drawn as well.
  const SIZE sizes[] = {{37, 21}, {1930, 1000}, {160, 1100}, {160, 1100}};
  std::mt19937 random(4);
  for (const auto& [format, bpp] : formats) {
    gfx::testing::SetAdapters({Adapter({format})});
    EngineHarness h(320, 180);
    ASSERT_TRUE(h.Initialise());
    CDisplayEngine& e = h.engine();
    ASSERT_EQ(e.CurrentSurfaceFormat().format, format);
    ASSERT_EQ(e.SetSplitMode(0, 4), 1);
    e.ShowOsdResolution(0);
    e.tile_sources.Map(0, 0, 0);
    for (const SIZE& size : sizes) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", " << size.cx << "x" << size.cy);
      display::FrameStore picture{0, 0, size.cx, size.cy, bpp, nullptr};
      std::vector<uint8_t> bytes(static_cast<size_t>(size.cx) * size.cy * bpp);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
      picture.pixels = bytes.data();
      ASSERT_EQ(e.StoreFrame(0, 0, size.cx, size.cy, bpp, bytes.data()), 1);
      ASSERT_TRUE(h.Repaint(ENGINE_EVENT_FRAME));

      std::vector<uint8_t> frame(static_cast<size_t>(CDisplayEngine::kFrameSurfaceWidth) * bpp *
                                 CDisplayEngine::kFrameSurfaceHeight);
      const display::LockedRows rows{frame.data(),
                                     CDisplayEngine::kFrameSurfaceWidth * bpp,
                                     CDisplayEngine::kFrameSurfaceWidth,
                                     CDisplayEngine::kFrameSurfaceHeight,
                                     bpp,
                                     format == D3DFMT_YUY2};
      const SIZE copied = display::CopyToSurface(picture, rows, display::Orientation::kAsIs);
      std::vector<uint32_t> want(320 * 180);
      const gfx::PixelView from{frame.data(), CDisplayEngine::kFrameSurfaceWidth, CDisplayEngine::kFrameSurfaceHeight,
                                rows.pitch, format};
      const gfx::PixelView to{reinterpret_cast<uint8_t*>(want.data()), 320, 180, 320 * 4, D3DFMT_X8R8G8B8};
      const RECT inner = display::Shrink(display::TileRect(0, 4, 320, 180), 2);
      ASSERT_TRUE(gfx::StretchPoint(from, RECT{0, 0, copied.cx, copied.cy}, to, inner));
      int wrong = 0;
      for (int y = inner.top; y < inner.bottom; ++y)
        for (int x = inner.left; x < inner.right; ++x)
          if (h.Pixel(x, y) != (want[static_cast<size_t>(y) * 320 + x] & 0xFFFFFF)) ++wrong;
      EXPECT_EQ(wrong, 0);
      const RECT shown = e.source_rects[0].Get();
      EXPECT_EQ(shown.right, copied.cx);
      EXPECT_EQ(shown.bottom, copied.cy);
    }
  }
}

// A frame pass leaves a position alone whose picture has not changed, but never one that
// something else has drawn over since: after a pass in single view, the other positions
// show their own pictures again.
TEST(Render, PositionsRedrawnAfterTheSingleViewCoveredThem) {
  gfx::testing::SetAdapters({Adapter({D3DFMT_X8R8G8B8})});
  EngineHarness h(320, 180);
  ASSERT_TRUE(h.Initialise());
  CDisplayEngine& e = h.engine();
  ASSERT_EQ(e.SetSplitMode(0, 4), 1);
  e.ShowOsdResolution(0);
  e.tile_sources.Map(0, 0, 0);
  e.tile_sources.Map(1, 1, 0);
  const std::vector<uint8_t> dark(16 * 16 * 4, 0x20), light(16 * 16 * 4, 0xC0);
  ASSERT_EQ(e.StoreFrame(0, 0, 16, 16, 4, dark.data()), 1);
  ASSERT_EQ(e.StoreFrame(1, 0, 16, 16, 4, light.data()), 1);
  ASSERT_TRUE(h.Repaint());
  const int x1 = 240, y1 = 45;  // middle of position 1
  ASSERT_EQ(h.Pixel(x1, y1), 0xC0C0C0u);
  e.split_mode.store(1);
  ASSERT_TRUE(h.Repaint(ENGINE_EVENT_FRAME));
  ASSERT_EQ(h.Pixel(x1, y1), 0x202020u) << "single view shows tile 0 over everything";
  e.split_mode.store(4);
  ASSERT_TRUE(h.Repaint(ENGINE_EVENT_FRAME));
  EXPECT_EQ(h.Pixel(x1, y1), 0xC0C0C0u);
  EXPECT_EQ(h.Pixel(80, 45), 0x202020u);
}

TEST(Render, ResolutionAndChannelNameTexts) {
  gfx::testing::SetAdapters({Adapter({D3DFMT_X8R8G8B8})});
  EngineHarness h(640, 360);
  ASSERT_TRUE(h.Initialise());
  CDisplayEngine& e = h.engine();
  ASSERT_EQ(e.SetSplitMode(0, 4), 1);
  e.tile_sources.Map(1, 0, 1);
  std::vector<uint8_t> grey(64 * 32 * 4, 0x80);
  ASSERT_EQ(e.StoreFrame(1, 1, 64, 32, 4, grey.data()), 1);
  e.SetChannelName(1, u"Gate");
  ASSERT_TRUE(h.Repaint());
  SaveShot(h, "split4_texts", 640, 360);
  const RECT source = e.source_rects[1].Get();
  EXPECT_EQ(source.right, 64);
  EXPECT_EQ(source.bottom, 32);
  int white = 0, green = 0;
  for (int y = 325 - 320; y < 45; ++y)
    for (int x = 325; x < 420; ++x) {
      const uint32_t p = h.Pixel(x, y);
      if (p == 0xFFFFFF) ++white;
      if (((p >> 8) & 255) > 0x40 && (p >> 16) < 0x20 && (p & 255) < 0x20) ++green;
    }
  EXPECT_GT(white, 10) << "channel name";
  EXPECT_GT(green, 10) << "resolution text";
}

}  // namespace

namespace {

// A decode thread stores pictures and wakes the render thread while the host's thread
// clears the store and changes settings: no torn picture, no data race.
TEST(Concurrency, StoringCopyingAndClearingFromThreeThreads) {
  gfx::testing::SetAdapters({Adapter({D3DFMT_X8R8G8B8})});
  EngineHarness h(320, 180);
  ASSERT_TRUE(h.Initialise());
  CDisplayEngine& e = h.engine();
  e.tile_sources.Map(0, 0, 0);
  e.tile_sources.Map(1, 0, 0);  // a copy of tile 0
  std::atomic<bool> stop{false};
  std::thread decoder([&] {
    std::vector<uint8_t> picture(64 * 32 * 4);
    for (int i = 0; !stop.load(); ++i) {
      std::fill(picture.begin(), picture.end(), static_cast<uint8_t>(i));
      e.StoreFrame(0, 0, 64, 32, 4, picture.data());
      e.Signal(ENGINE_EVENT_FRAME);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  std::vector<uint8_t> buffer(display::kFrameStoreBytes);
  for (int i = 0; i < 200; ++i) {
    if (i % 7 == 0) e.ClearFrameStore(0);
    e.SetFlipMirror(0, i & 1, (i >> 1) & 1);
    e.SetChannelName(0, i % 2 ? u"North" : u"");
    e.selected_tile.store(i % 4);
    if (i % 50 == 0) e.SetSplitMode(0, i % 100 == 0 ? 4 : 16);
    if (i % 20 == 0) e.Signal(ENGINE_EVENT_REPAINT);
    display::FrameStore copy{};
    copy.pixels = buffer.data();
    if (e.CopyFrameStore(0, &copy) == 1) {
      const uint8_t first = copy.pixels[0];
      ASSERT_EQ(copy.pixels[64 * 32 * 4 - 1], first) << "torn picture";
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  stop.store(true);
  decoder.join();
  EXPECT_TRUE(h.Repaint());
}

}  // namespace

namespace {

int CountPixels(IDirect3DSurface9* surface, RECT area, uint32_t rgb) {
  const gfx::PixelView view = surface->View();
  int count = 0;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x)
      if ((reinterpret_cast<const uint32_t*>(view.Row(y))[x] & 0xFFFFFF) == rgb) ++count;
  return count;
}

TEST(SnapshotOverlay, TimeStampLabelsAndZoomFrame) {
  EngineHarness h(1920, 1080);
  CDisplayEngine& e = h.engine();
  IDirect3DSurface9* shot = IDirect3DSurface9::Create(320, 120, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, 0, true);
  ASSERT_NE(shot, nullptr);

  e.DrawTimeStamp(shot, 0, 2, 0);
  EXPECT_GT(CountPixels(shot, RECT{0, 105, 320, 120}, 0xFF0000), 20) << "time stamp at the bottom";
  EXPECT_EQ(CountPixels(shot, RECT{0, 0, 320, 100}, 0xFF0000), 0);

  e.Tile(0).motion.store(1);
  e.Tile(0).record.store(1);
  e.DrawChannelLabels(shot, 1);
  EXPECT_GT(CountPixels(shot, RECT{0, 0, 60, 25}, 0xFFFFFF) + CountPixels(shot, RECT{0, 0, 60, 25}, 0xFF0000), 10)
      << "Ch-n labels";
  EXPECT_GT(CountPixels(shot, RECT{290, 0, 320, 25}, 0xFF0000), 5) << "M";
  EXPECT_GT(CountPixels(shot, RECT{290, 90, 320, 110}, 0xFF0000), 5) << "R";

  // Single view with the indicator running but no picture yet: nothing to frame, no
  // division by an empty rectangle; the zoom box is outlined.
  IDirect3DSurface9* back = IDirect3DSurface9::Create(320, 120, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, 0, true);
  ASSERT_EQ(e.SetSplitMode(0, 1), 1);
  e.zoom_indicator_ms.store(1500);
  e.DrawZoomFrame(back, 0);
  EXPECT_EQ(CountPixels(back, RECT{0, 0, 320, 120}, 0xFF0000), 0);
  e.draw_zoom_box.store(1);
  e.zoom_box.Set(RECT{20, 20, 100, 80});
  e.DrawZoomFrame(back, 0);
  EXPECT_GT(CountPixels(back, RECT{18, 18, 102, 82}, 0xFF0000), 100);
  shot->Release();
  back->Release();
}

}  // namespace

namespace {

TEST(Render, CovertTileAndZoomIndicator) {
  gfx::testing::SetAdapters({Adapter({D3DFMT_X8R8G8B8})});
  EngineHarness h(320, 180);
  ASSERT_TRUE(h.Initialise());
  CDisplayEngine& e = h.engine();
  // Covert: blank tile with white "COVERT ON" unless the status words say otherwise.
  e.tile_sources.Map(2, 0, 0);
  e.Tile(2).covert.store(1);
  ASSERT_TRUE(h.Repaint());
  int white = 0;
  for (int y = 2; y < 43; ++y)
    for (int x = 2; x < 78; ++x) white += h.Pixel(160 + x, y) == 0xFFFFFF;
  EXPECT_GT(white, 20);
  EXPECT_EQ(h.Pixel(163, 3), 0u);

  // Single view of a 4 x 2 picture: with the indicator running, a small copy of the
  // whole picture sits at (10, 138)-(74, 170) inside a red frame.
  ASSERT_EQ(e.SetSplitMode(0, 1), 1);
  e.tile_sources.Map(0, 1, 0);
  const std::vector<uint8_t> picture = FourByTwo(D3DFMT_X8R8G8B8);
  ASSERT_EQ(e.StoreFrame(0, 0, 4, 2, 4, picture.data()), 1);
  ASSERT_TRUE(h.Repaint());
  const uint32_t main01 = h.Pixel(30, 160);  // picture pixel (0, 1) in the full view
  const uint32_t main11 = h.Pixel(100, 160);  // picture pixel (1, 1)
  ASSERT_NE(main01, main11);
  e.zoom_rects[0].Set(RECT{0, 0, 4, 2});
  e.zoom_indicator_tick.store(GetTickCount());
  e.zoom_indicator_ms.store(60000);
  ASSERT_TRUE(h.Repaint(ENGINE_EVENT_FRAME));
  SaveShot(h, "single_zoom_indicator", 320, 180);
  EXPECT_EQ(h.Pixel(30, 160), main11);
  EXPECT_EQ(h.Pixel(10, 150), kRed);
  EXPECT_EQ(h.Pixel(300, 20), h.Pixel(250, 20)) << "the full view is unchanged elsewhere";
}

// The indicator leaves once its time is up even when no picture follows the zoom (the
// streams have ended): the render thread draws its expiry by itself.
TEST(Render, ZoomIndicatorLeavesWithoutAnotherPicture) {
  gfx::testing::SetAdapters({Adapter({D3DFMT_X8R8G8B8})});
  EngineHarness h(320, 180);
  ASSERT_TRUE(h.Initialise());
  CDisplayEngine& e = h.engine();
  ASSERT_EQ(e.SetSplitMode(0, 1), 1);
  e.tile_sources.Map(0, 1, 0);
  const std::vector<uint8_t> picture = FourByTwo(D3DFMT_X8R8G8B8);
  ASSERT_EQ(e.StoreFrame(0, 0, 4, 2, 4, picture.data()), 1);
  ASSERT_TRUE(h.Repaint());
  const uint32_t plain = h.Pixel(10, 150);
  ASSERT_NE(plain, kRed);
  e.zoom_rects[0].Set(RECT{0, 0, 4, 2});
  e.zoom_indicator_tick.store(GetTickCount());
  e.zoom_indicator_ms.store(300);
  ASSERT_TRUE(h.Repaint(ENGINE_EVENT_FRAME));
  // Shown now, unless this thread was held up past its time; gone once it is over.
  if (e.zoom_indicator_ms.load() > 0) {
    EXPECT_EQ(h.Pixel(10, 150), kRed);
  }
  EXPECT_TRUE(EngineHarness::WaitUntil([&] { return h.Pixel(10, 150) == plain; })) << "the indicator stays";
  EXPECT_EQ(e.zoom_indicator_ms.load(), 0);
}

}  // namespace

// A hosted, activated video control whose user folders lie in a temporary folder, with
// helpers that store pictures in tiles, wait for presented render passes and read what the
// host window shows.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/gfx/bmp.h"
#include "platform/gfx/gfx_config.h"
#include "platform/com/bstr.h"
#include "platform/win/win.h"
#include "tests/videoctrl/object/control_host.h"
#include "tests/videoctrl/probe/reference_tools.h"
#include "videoctrl/display/display_engine.h"

inline std::atomic<int> g_snapshotPresents{0};

// 0x00RRGGBB pixels, rows top first.
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

class SnapshotHost : public ::testing::Test {
 protected:
  static constexpr int kWidth = 352;
  static constexpr int kHeight = 288;

  void SetUp() override {
    // Documents, and so the capture folder, in the temporary folder.
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    SetPixelStorePresentedHook([](HWND, void*) { g_snapshotPresents.fetch_add(1); }, nullptr);
    // Pictures are converted for a 32-bit surface, as the stored test pictures are.
    gfx::AdapterConfig adapter;
    adapter.checkedFormats = {D3DFMT_X8R8G8B8};
    gfx::testing::SetAdapters({adapter});
  }
  void TearDown() override {
    if (host.control) host.Deactivate();
    SetPixelStorePresentedHook(nullptr, nullptr);
    gfx::testing::ResetAdapters();
  }

  void Activate() {
    ASSERT_EQ(host.Activate(), S_OK);
    ASSERT_NE(engine_(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return engine_()->InitializationCount() > 0; }));
    engine_()->ShowOsdResolution(0);
  }
  CDisplayEngine* engine_() { return host.control->Engine(); }
  CDisplayEngine& engine() { return *host.control->Engine(); }
  Czel_ctrl& control() { return *host.control.get(); }

  // Two passes, the second asked for once the first was presented.
  void Repaint() {
    for (int i = 0; i < 2; ++i) {
      const int before = g_snapshotPresents.load();
      engine().Signal(ENGINE_EVENT_REPAINT);
      ASSERT_TRUE(PumpUntil([&] { return g_snapshotPresents.load() > before; }));
    }
  }
  // A picture of 4-byte pixels that differ along both axes, shown by `tile` (slot tile).
  std::vector<uint8_t> StorePattern(int tile, int width, int height) {
    std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
        p[0] = static_cast<uint8_t>(x * 3 + tile * 50);
        p[1] = static_cast<uint8_t>(y * 5 + x / 7);
        p[2] = static_cast<uint8_t>(x + y * 2);
        p[3] = 0;
      }
    engine().tile_sources.Map(tile, tile, 0);
    EXPECT_EQ(engine().StoreFrame(tile, 0, width, height, 4, bgra.data()), 1);
    return bgra;
  }
  // What the host window shows over the control.
  Pixels Presented() {
    Pixels out{kWidth, kHeight, {}};
    PixelStoreLock store(host.window.m_hWnd);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        out.rgb.push_back(store.Bits()[static_cast<size_t>(y + ControlHost::kSiteRect.top) * store.StridePixels() +
                                       x + ControlHost::kSiteRect.left] &
                          0xFFFFFF);
    return out;
  }
  // Asks for a capture and waits for the file.
  std::filesystem::path Capture(const std::filesystem::path& file, LONG t = 0, LONG dls = 0) {
    const std::u16string wide = winplat::HostPathToSystem(file.string());
    BSTR path = SysAllocString(wide.c_str());
    LONG result = 99;
    EXPECT_EQ(control().vx_capture(path, t, dls, &result), S_OK);
    SysFreeString(path);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(file) && std::filesystem::file_size(file) > 54; }));
    PumpFor(20);
    return file;
  }
  static Pixels ReadBmp(const std::filesystem::path& file) {
    gfx::BmpError error = gfx::BmpError::None;
    auto image = gfx::ReadBmpFile(file.string(), &error);
    Pixels out;
    if (!image) {
      ADD_FAILURE() << "unreadable BMP: " << gfx::BmpErrorText(error);
      return out;
    }
    out.width = image->width;
    out.height = image->height;
    for (uint32_t p : image->pixels) out.rgb.push_back(p & 0xFFFFFF);
    return out;
  }

  TempDir dir;
  ControlHost host;
};

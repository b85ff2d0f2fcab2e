// A display engine on a render window inside a top-level window, with a stand-in for
// the video control, and helpers that wait for render passes and read what was presented.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/gfx/gfx_config.h"
#include "platform/win/pixel_store.h"
#include "platform/win/window.h"
#include "videoctrl/display/display_engine.h"
#include "videoctrl/display/dlg_render.h"

class FakeControl final : public display::DisplayControlLink {
 public:
  std::atomic<int32_t> edition{0};
  int32_t LogoEdition() override { return edition.load(); }
  int PopStreamData(int32_t, uint8_t*, size_t, uint32_t*) override { return -1; }
  void CountFrame() override {}
  // Nothing to decode: the tile's thread waits to be stopped.
  DWORD RunDecodeLoop(CDisplayEngine& engine, int tile) override {
    while (engine.DecodeRecord(tile).running.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
  }
};

inline std::atomic<int> g_presents{0};

class EngineHarness {
 public:
  EngineHarness(int width, int height, bool withControl = true) {
    static const ATOM atom = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = u"DisplayEngineTestHost";
      return RegisterClassW(&wc);
    }();
    EXPECT_NE(atom, 0);
    top_ = CreateWindowExW(0, u"DisplayEngineTestHost", u"", WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                           nullptr, nullptr);
    render_.Create(top_, RECT{0, 0, width, height});
    ShowWindow(render_.m_hWnd, SW_SHOW);
    SetPixelStorePresentedHook([](HWND, void*) { g_presents.fetch_add(1); }, nullptr);
    engine_ = std::make_unique<CDisplayEngine>(render_.m_hWnd, withControl ? &control_ : nullptr);
  }
  ~EngineHarness() {
    engine_.reset();
    SetPixelStorePresentedHook(nullptr, nullptr);
    DestroyWindow(top_);
    gfx::testing::ResetAdapters();
  }

  CDisplayEngine& engine() { return *engine_; }
  FakeControl& control() { return control_; }
  HWND render() const { return render_.m_hWnd; }

  static bool WaitUntil(const std::function<bool()>& done, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Asks for a (re)initialisation and waits until it has succeeded.
  bool Initialise() {
    const uint32_t before = engine_->InitializationCount();
    engine_->Signal(ENGINE_EVENT_REINIT);
    return WaitUntil([&] { return engine_->InitializationCount() > before; });
  }
  // Waits for a pass that started after everything set so far: two passes, the second
  // asked for once the first has been presented.
  bool Repaint(EngineEvent event = ENGINE_EVENT_REPAINT) {
    for (int i = 0; i < 2; ++i) {
      const int before = g_presents.load();
      engine_->Signal(event);
      if (!WaitUntil([&] { return g_presents.load() > before; })) return false;
    }
    return true;
  }
  // Presented colour 0xRRGGBB at a client point of the render window.
  uint32_t Pixel(int x, int y) {
    PixelStoreLock store(top_);
    if (!store.Valid() || x < 0 || y < 0 || x >= store.Width() || y >= store.Height()) return 0xDEADBEEF;
    return store.Bits()[static_cast<size_t>(y) * store.StridePixels() + x] & 0xFFFFFF;
  }
  HWND top() const { return top_; }

 private:
  HWND top_ = nullptr;
  CDlgRender render_;
  FakeControl control_;
  std::unique_ptr<CDisplayEngine> engine_;
};

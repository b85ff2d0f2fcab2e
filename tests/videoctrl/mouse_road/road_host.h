// The registered control in a host window, with a sink for its events, mouse input injected
// on the host window and helpers that wait for presented passes and read the host window.
#pragma once
#include <atomic>
#include <vector>

#include "tests/videoctrl/automation/vidrack_library.h"

inline std::atomic<int> g_roadPresents{0};

struct Fired {
  DISPID id;
  std::vector<LONG> args;  // in natural order
  bool operator==(const Fired&) const = default;
};

class RoadHost : public VidrackHostTest {
 protected:
  using Sink = com::ComObject<com::EventSink>;
  static constexpr int kWidth = 352;
  static constexpr int kHeight = 288;

  void SetUp() override {
    VidrackHostTest::SetUp();
    SetPixelStorePresentedHook([](HWND, void*) { g_roadPresents.fetch_add(1); }, nullptr);
    ASSERT_NO_FATAL_FAILURE(Activate());
    Sink::Create(nullptr, &sink_, vidrack::kZelCtrlEventsIid, [this](DISPID id, DISPPARAMS* params) -> HRESULT {
      Fired fired{id, {}};
      for (UINT i = params->cArgs; i-- > 0;) fired.args.push_back(params->rgvarg[i].vt == VT_I4 ? params->rgvarg[i].lVal : -99999);
      fired_.push_back(fired);
      return S_OK;
    });
    ASSERT_EQ(com::ConnectEvents(dispatch_.get(), vidrack::kZelCtrlEventsIid, sink_.get(), &cookie_), S_OK);
    clock_ = GetTickCount();
  }
  void TearDown() override {
    SetPixelStorePresentedHook(nullptr, nullptr);
    VidrackHostTest::TearDown();
    sink_.reset();
  }

  // Mouse input at a point of the control's client area; presses a second apart unless quick.
  void Mouse(UINT message, POINT at, WPARAM keys = 0, bool quick = false, int16_t wheel = 0) {
    if (message == WM_LBUTTONDOWN) clock_ += quick ? 50 : 1000;
    MouseInput input;
    input.message = message;
    input.point = POINT{at.x + kSiteRect.left, at.y + kSiteRect.top};
    input.keys = keys;
    input.wheelDelta = wheel;
    input.time = clock_;
    ASSERT_NE(InjectMouseInput(window_.m_hWnd, input), nullptr);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  void Click(POINT at, bool quick = false) {
    Mouse(WM_LBUTTONDOWN, at, MK_LBUTTON, quick);
    Mouse(WM_LBUTTONUP, at);
  }
  void DoubleClick(POINT at) {
    Click(at);
    Click(at, true);
  }

  // Two passes, the second asked for once the first was presented.
  void Repaint() {
    for (int i = 0; i < 2; ++i) {
      const int before = g_roadPresents.load();
      LONG unused = 0;
      ASSERT_EQ(control_->vx_paint(&unused), S_OK);
      ASSERT_TRUE(PumpUntil([&] { return g_roadPresents.load() > before; }));
    }
  }
  // What the host window shows over the control, 0x00RRGGBB, rows top first.
  std::vector<uint32_t> Presented() {
    std::vector<uint32_t> out;
    PixelStoreLock store(window_.m_hWnd);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        out.push_back(store.Bits()[static_cast<size_t>(y + kSiteRect.top) * store.StridePixels() + x + kSiteRect.left] &
                      0xFFFFFF);
    return out;
  }

  com::ComPtr<Sink> sink_;
  DWORD cookie_ = 0;
  std::vector<Fired> fired_;
  DWORD clock_ = 0;
};

// A host for the video control in tests: a top-level window, a site at a rectangle in it,
// and the control activated in place there. Audio goes to the capture backend.
#pragma once
#include <gtest/gtest.h>

#include <chrono>

#include "platform/audio/audio_backend.h"
#include "platform/com/control_site.h"
#include "platform/win/win.h"
#include "videoctrl/control/zel_ctrl.h"

class HostWindow : public CWindowImpl<HostWindow> {
 public:
  BEGIN_MSG_MAP(HostWindow)
  END_MSG_MAP()
};

// Handles this thread's messages for `ms` milliseconds.
inline void PumpFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  MSG message;
  while (std::chrono::steady_clock::now() < end) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(1);
  }
}

// Handles messages until done() holds or 10 s passed; answers done().
template <class Done>
bool PumpUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  MSG message;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(1);
  }
  return true;
}

using ZelCtrlObject = com::ComObject<Czel_ctrl>;

struct ControlHost {
  static constexpr RECT kSiteRect{10, 20, 362, 308};  // 352 x 288

  ControlHost() {
    window.Create(nullptr, RECT{0, 0, 800, 600}, nullptr, WS_OVERLAPPED);
    com::ComObject<com::ControlSite>::Create(nullptr, &site, window.m_hWnd, kSiteRect);
    ZelCtrlObject::Create(nullptr, &control);
  }
  ~ControlHost() {
    if (control) Deactivate();
    control.reset();
    site.reset();
    if (window.IsWindow()) window.DestroyWindow();
  }
  HRESULT Activate() { return com::ActivateControl(static_cast<IOleObject*>(control.get()), site.get()); }
  HRESULT Deactivate() { return com::CloseControl(static_cast<IOleObject*>(control.get())); }

  HostWindow window;
  com::ComPtr<com::ComObject<com::ControlSite>> site;
  com::ComPtr<ZelCtrlObject> control;
};

// Every test of the binary plays audio into the capture backend.
class CaptureAudioEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { audio::SelectWaveOutBackend(audio::WaveOutBackend::Capture); }
};

// A host for the video control in tests: a top-level window, a site at a rectangle in it,
// and the control activated in place there. Audio goes to the capture backend.
#pragma once
#include <gtest/gtest.h>

#include <chrono>

#include "platform/audio/audio_backend.h"
#include "platform/com/control_site.h"
#include "platform/win/win.h"
#include "tests/support/host_window.h"
#include "videoctrl/control/zel_ctrl.h"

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

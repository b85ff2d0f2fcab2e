// Drives a hosted video control with the mouse as a user would: input injected on the host
// window at points of the control's client area, delivered by pumping the host thread.
#pragma once
#include "platform/win/win.h"
#include "tests/videoctrl/object/control_host.h"
#include "videoctrl/display/display_engine.h"

class MouseDriver {
 public:
  explicit MouseDriver(ControlHost& host) : host_(host), clock_(GetTickCount()) {}

  // Every press is a second after the last one unless `quick` (a double click).
  void Press(POINT at, WPARAM keys = 0, bool quick = false) {
    clock_ += quick ? 50 : 1000;
    Send(WM_LBUTTONDOWN, at, keys | MK_LBUTTON);
  }
  void Release(POINT at, WPARAM keys = 0) { Send(WM_LBUTTONUP, at, keys); }
  void Move(POINT at, WPARAM keys = MK_LBUTTON) { Send(WM_MOUSEMOVE, at, keys); }
  void Click(POINT at) {
    Press(at);
    Release(at);
  }
  void DoubleClick(POINT at) {
    Click(at);
    Press(at, 0, true);
    Release(at);
  }
  void Wheel(POINT at, int16_t delta) {
    MouseInput input;
    input.message = WM_MOUSEWHEEL;
    input.point = Host(at);
    input.wheelDelta = delta;
    input.time = clock_;
    ASSERT_NE(InjectMouseInput(host_.window.m_hWnd, input), nullptr);
    Deliver();
  }

 private:
  static POINT Host(POINT at) {
    return POINT{at.x + ControlHost::kSiteRect.left, at.y + ControlHost::kSiteRect.top};
  }
  void Send(UINT message, POINT at, WPARAM keys) {
    MouseInput input;
    input.message = message;
    input.point = Host(at);
    input.keys = keys;
    input.time = clock_;
    ASSERT_NE(InjectMouseInput(host_.window.m_hWnd, input), nullptr);
    Deliver();
  }
  static void Deliver() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }

  ControlHost& host_;
  DWORD clock_;
};

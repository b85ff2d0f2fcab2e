// A window in the control's place for backup tests: it takes the messages the
// backup posts to the control (open and write failures) and counts them.
#pragma once
#include "platform/win/win.h"

class BackupControlWindow {
 public:
  BackupControlWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &QuietProc;
    wc.lpszClassName = kClassName;
    RegisterClassW(&wc);  // once per process; later calls find the class there
    window_ = CreateWindowExW(0, kClassName, u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  ~BackupControlWindow() { DestroyWindow(window_); }
  BackupControlWindow(const BackupControlWindow&) = delete;
  BackupControlWindow& operator=(const BackupControlWindow&) = delete;
  HWND get() const { return window_; }
  // Takes every posted `message` out of the queue and says how many there were.
  int Count(UINT message) {
    int n = 0;
    MSG msg{};
    while (PeekMessageW(&msg, window_, message, message, PM_REMOVE)) ++n;
    return n;
  }

 private:
  static constexpr const char16_t* kClassName = u"BackupControlWindow";
  static LRESULT QuietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  HWND window_ = nullptr;
};

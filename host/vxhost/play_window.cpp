/*
 * Opens a top-level window, keeps the two callbacks, and turns its WM_SIZE and WM_TIMER messages
 * into calls of them, while WM_CLOSE posts a quit message instead of destroying the window.
 */
#include "host/vxhost/play_window.h"

namespace vxhost {

bool PlayWindow::Open(int width, int height, std::function<void()> on_tick, std::function<void(int, int)> on_resize) {
  on_tick_ = std::move(on_tick);
  on_resize_ = std::move(on_resize);
  RECT rect{0, 0, width, height};
  if (!Create(nullptr, rect, u"vxhost", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE)) return false;
  SetTimer(m_hWnd, kTickTimer, kTickMs, nullptr);
  return true;
}

// The play's loop tears the control down before the window goes.
LRESULT PlayWindow::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  PostQuitMessage(0);
  return 0;
}

LRESULT PlayWindow::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&) {
  // LOWORD and HIWORD of lParam carry the new client width and height.
  if (on_resize_) on_resize_(LOWORD(lParam), HIWORD(lParam));
  return 0;
}

LRESULT PlayWindow::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (wParam == kTickTimer && on_tick_) on_tick_();
  return 0;
}

}  // namespace vxhost

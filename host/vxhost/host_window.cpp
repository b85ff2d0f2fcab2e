/*
 * Opens the top-level window and records, in arrival order, every private message a control sends,
 * answering each with 0.
 */
#include "host/vxhost/host_window.h"

namespace vxhost {

bool HostWindow::Open(int width, int height) {
  RECT rect{0, 0, width, height};
  return Create(nullptr, rect, u"vxhost", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN) != nullptr;
}

LRESULT HostWindow::OnPrivateMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  received_.push_back({message, wParam, lParam});
  return 0;
}

}  // namespace vxhost

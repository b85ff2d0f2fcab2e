#include "msgctrl/msg_ctrl_window.h"

namespace plotlet {

LRESULT CMsgCtrlWindow::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT paint{};
  HDC hdc = ::BeginPaint(m_hWnd, &paint);
  // Without a drawing layer behind the window there is no context: the paint only validates.
  if (hdc) {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    m_painter->PaintOnto(hdc, client);
  }
  ::EndPaint(m_hWnd, &paint);
  return 0;
}

}  // namespace plotlet

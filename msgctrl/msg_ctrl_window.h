// The control's own window: a child of the container's window at the control's rectangle.
// It paints through the control's drawing routine and leaves every other message to the
// default window procedure.
#pragma once
#include "platform/win/window_impl.h"

namespace plotlet {

// Draws the control on a drawing context over the given bounds.
class ControlPainter {
 public:
  virtual void PaintOnto(HDC hdc, const RECT& bounds) = 0;

 protected:
  ~ControlPainter() = default;
};

class CMsgCtrlWindow : public CWindowImpl<CMsgCtrlWindow> {
 public:
  // WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
  static constexpr DWORD kStyle = 0x56000000u;

  explicit CMsgCtrlWindow(ControlPainter* painter) : m_painter(painter) {}

  BEGIN_MSG_MAP(CMsgCtrlWindow)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
  END_MSG_MAP()

 private:
  LRESULT OnPaint(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);

  ControlPainter* m_painter;
};

}  // namespace plotlet

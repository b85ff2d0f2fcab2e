// CDlgRender: the child window the display engine draws into. Its background is never
// erased by the system (the engine paints every pixel), and it is created disabled by
// the control so that mouse input goes to the control's own window.
#pragma once
#include "platform/win/window_impl.h"

class CDlgRender : public CWindowImpl<CDlgRender> {
 public:
  // A child of `parent` covering `rect` (client coordinates of the parent).
  HWND Create(HWND parent, const RECT& rect);

  BEGIN_MSG_MAP(CDlgRender)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
  END_MSG_MAP()

 private:
  LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return FALSE; }
};

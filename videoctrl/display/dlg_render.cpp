/*
 * Creates the render window as a child of `parent`, without WS_VISIBLE.
 */
#include "videoctrl/display/dlg_render.h"

HWND CDlgRender::Create(HWND parent, const RECT& rect) {
  return CWindowImplBase::Create(parent, rect, u"CDlgRender", WS_CHILD | WS_SYSMENU);
}

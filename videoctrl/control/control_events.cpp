// The events of _Ividrack_ctrlEvents. Each is fired synchronously on the calling thread to
// every connected sink, every argument a VT_I4; a failing sink does not stop the others.
#include "videoctrl/control/zel_ctrl.h"

HRESULT Czel_ctrl::Fire_zel_ctrl_event(LONG code, LONG p1, LONG ch, LONG t, LONG p4, LONG p5) {
  return m_events.FireLongs(kZelCtrlEventId, {code, p1, ch, t, p4, p5});
}

HRESULT Czel_ctrl::Fire_zel_ctrl_click(LONG x, LONG y) { return m_events.FireLongs(kZelCtrlClickId, {x, y}); }

HRESULT Czel_ctrl::Fire_zel_ctrl_dblclick(LONG x, LONG y) { return m_events.FireLongs(kZelCtrlDblClickId, {x, y}); }

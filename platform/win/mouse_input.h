// Mouse input for hosts and tests: what a pointer device would deliver at a point.
//
// The point is in the client coordinates of `window`. The input goes to the topmost visible
// descendant of `window` under the point (or `window` itself); when that window is disabled it
// goes to its nearest enabled ancestor instead, and when none is enabled it is dropped. The
// message is posted to the receiving window's thread with the point in that window's client
// coordinates (MAKELPARAM, 16-bit halves) and the key state in wParam. WM_MOUSEWHEEL carries
// the delta in the high word of wParam and the screen point in lParam.
//
// Double clicks: a button press on a window whose class has CS_DBLCLKS becomes
// WM_xBUTTONDBLCLK when the previous press was of the same button on the same window, at most
// GetDoubleClickTime() ms earlier and within half of SM_CXDOUBLECLK / SM_CYDOUBLECLK of it.
#pragma once
#include "platform/win/messages.h"
#include "platform/win/types.h"

struct MouseInput {
  UINT message = WM_MOUSEMOVE;  // WM_MOUSEMOVE, WM_xBUTTONDOWN/UP or WM_MOUSEWHEEL
  POINT point{0, 0};
  WPARAM keys = 0;        // MK_* flags
  int16_t wheelDelta = 0;  // WM_MOUSEWHEEL only
  DWORD time = 0;          // milliseconds on the GetTickCount clock; 0 means now
};

// Returns the window the message was posted to, or null (dead window, nobody enabled, or a
// message that is not mouse input).
HWND InjectMouseInput(HWND window, const MouseInput& input);

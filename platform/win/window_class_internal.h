// Internal: registered window classes.
#pragma once
#include "platform/win/window.h"

namespace winplat {

// Copied out at lookup; CreateWindowExW takes the style, cursor, procedure and fallback instance
// from this copy.
struct WindowClassInfo {
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC procedure = nullptr;
  HCURSOR cursor = nullptr;
  HINSTANCE instance = nullptr;
};

bool FindWindowClass(LPCWSTR className, WindowClassInfo* out);

}  // namespace winplat

// The link between a window and the C++ object that handles its messages (window_impl.h).
#pragma once
#include "platform/win/types.h"

namespace winplat {

class WindowObject {
 public:
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // Called with the new handle before the window's first message.
  virtual void AttachHandle(HWND window) = 0;

 protected:
  ~WindowObject() = default;
};

// Creates a window whose messages go to `object`. For a child window `id` is its control id.
HWND CreateWindowForObject(WindowObject* object, DWORD exStyle, LPCWSTR windowName, DWORD style, const RECT& rect,
                           HWND parent, LONG_PTR id, UINT classStyle, void* param);
// The window keeps living with the default procedure; used when its object goes away first.
void DetachWindowObject(HWND window);

}  // namespace winplat

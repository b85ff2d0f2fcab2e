#include "platform/win/window_impl.h"

CWindowImplBase::~CWindowImplBase() {
  // A window must not outlive its object: it is cut loose from the object (whose message map is
  // already gone) and destroyed with the default procedure.
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) {
    winplat::DetachWindowObject(m_hWnd);
    ::DestroyWindow(m_hWnd);
  }
}

HWND CWindowImplBase::Create(HWND parent, const RECT& rect, LPCWSTR windowName, DWORD style, DWORD exStyle, UINT id,
                             void* createParam) {
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) return nullptr;  // one live window per object
  return winplat::CreateWindowForObject(this, exStyle, windowName, style, rect, parent, static_cast<LONG_PTR>(id),
                                        GetWndClassStyle(), createParam);
}

LRESULT CWindowImplBase::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!ProcessWindowMessage(window, message, wParam, lParam, result, 0)) {
    result = ::DefWindowProcW(window, message, wParam, lParam);
  }
  if (message == WM_NCDESTROY) {
    m_hWnd = nullptr;
    OnFinalMessage(window);
  }
  return result;
}

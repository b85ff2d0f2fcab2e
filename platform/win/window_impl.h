// C++ window objects: CWindow wraps a handle; CWindowImplBase creates a window whose
// procedure is the object's message map (message_map.h), with unhandled messages going to
// DefWindowProcW. After WM_NCDESTROY the object's handle is cleared and OnFinalMessage runs
// (an object may delete itself there). The object must outlive its window otherwise.
#pragma once
#include "platform/win/message_map.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "platform/win/window_object.h"

class CWindow {
 public:
  explicit CWindow(HWND window = nullptr) : m_hWnd(window) {}
  HWND m_hWnd;

  operator HWND() const { return m_hWnd; }
  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
  BOOL DestroyWindow() { return ::DestroyWindow(m_hWnd); }
  HWND GetParent() const { return ::GetParent(m_hWnd); }
  BOOL GetClientRect(RECT* rect) const { return ::GetClientRect(m_hWnd, rect); }
  BOOL GetWindowRect(RECT* rect) const { return ::GetWindowRect(m_hWnd, rect); }
  BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
    return ::MoveWindow(m_hWnd, x, y, width, height, repaint);
  }
  BOOL SetWindowPos(HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    return ::SetWindowPos(m_hWnd, insertAfter, x, y, width, height, flags);
  }
  BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  HWND SetFocus() { return ::SetFocus(m_hWnd); }
  BOOL Invalidate(BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, nullptr, erase); }
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
  }
};

class CWindowImplBase : public CWindow, public CMessageMap, private winplat::WindowObject {
 public:
  CWindowImplBase() = default;
  CWindowImplBase(const CWindowImplBase&) = delete;
  CWindowImplBase& operator=(const CWindowImplBase&) = delete;
  virtual ~CWindowImplBase();

  // For a child window (WS_CHILD) `id` is its control id. Returns the handle or null.
  HWND Create(HWND parent, const RECT& rect, LPCWSTR windowName = nullptr, DWORD style = 0, DWORD exStyle = 0,
              UINT id = 0, void* createParam = nullptr);

  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
  }
  // Class style of the windows this object creates.
  virtual UINT GetWndClassStyle() const { return CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS; }
  virtual void OnFinalMessage(HWND /*window*/) {}

 private:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void AttachHandle(HWND window) override { m_hWnd = window; }
};

template <class T>
class CWindowImpl : public CWindowImplBase {};

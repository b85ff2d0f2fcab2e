// Window management: a process-wide table of live windows, with classes, parent/child links,
// client rectangles, visibility, enabling and keyboard focus.
//
// Handles: every window gets a fresh handle whose value fits in 31 bits (hosts carry handles in
// automation `long` arguments); a handle is never reused, so a call on a destroyed window fails
// (ERROR_INVALID_WINDOW_HANDLE) instead of reaching another window. IsWindow is true only for a
// live window of this process, including while it handles WM_DESTROY and WM_NCDESTROY.
//
// Geometry: windows have no frame, so the window rectangle equals the client rectangle. A
// child's position is relative to its parent's client area, a top-level window's to the screen.
//
// Ownership: a window belongs to the thread that created it; its procedure only runs on that
// thread. DestroyWindow must be called on the owner thread: it sends WM_DESTROY to the window,
// destroys its children (each with WM_DESTROY ... WM_NCDESTROY), then sends WM_NCDESTROY to the
// window and removes it from the table. When a thread ends, its remaining windows are removed
// without messages.
//
// A window's procedure is either a WNDPROC of its class or a C++ object (window_impl.h).
#pragma once
#include "platform/win/messages.h"
#include "platform/win/types.h"

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Window styles.
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_TABSTOP 0x00010000u
#define WS_OVERLAPPEDWINDOW 0x00CF0000u
#define WS_EX_APPWINDOW 0x00040000u

// Class styles.
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_DBLCLKS 0x0008u

#define CW_USEDEFAULT (static_cast<int>(0x80000000u))

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_SHOWNA 8
#define SW_RESTORE 9

// SetWindowPos flags and z-order positions.
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOREDRAW 0x0008u
#define SWP_NOACTIVATE 0x0010u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
#define HWND_TOP (static_cast<HWND>(nullptr))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<uintptr_t>(1)))

// GetWindowLongPtrW / SetWindowLongPtrW indexes.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWL_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define GWL_USERDATA (-21)

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

// lParam of WM_CREATE and WM_NCCREATE.
struct CREATESTRUCTW {
  void* lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

// Class names compare case-insensitively (ASCII); classes are process-wide.
ATOM RegisterClassW(const WNDCLASSW* windowClass);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);

// className may be a name or an atom (MAKEINTRESOURCEW). For a child window (WS_CHILD) `menu`
// carries its control id. CW_USEDEFAULT gives a top-level window at (0, 0) of 640 x 480.
// WM_NCCREATE, WM_CREATE (returning -1 refuses the window), then WM_SIZE and WM_MOVE are sent.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

// A window handle of this process through a signed 32-bit automation argument and back: the
// argument carries the handle's low 32 bits, and HwndFromLong puts this process's part back
// (0 stays null). Values that are not handles come back as handles of no window (IsWindow
// false).
inline int32_t LongFromHwnd(HWND window) {
  return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)));
}
HWND HwndFromLong(int32_t value);

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

HWND GetParent(HWND window);
BOOL IsChild(HWND parent, HWND window);
HWND GetDlgItem(HWND parent, int id);
int GetDlgCtrlID(HWND window);
// Returns the owner thread id (0 for a dead handle) and stores this process's id.
DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);

BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// WM_SIZE (with the new client size) and WM_MOVE are sent when the size or position changes.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);

// Returns whether the window was visible before.
BOOL ShowWindow(HWND window, int command);
// True when the window and all its ancestors are visible.
BOOL IsWindowVisible(HWND window);

// Returns TRUE when the window was disabled before. A disabled window gets no mouse input:
// input over a disabled child goes to its nearest enabled ancestor (mouse_input.h).
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);

// Keyboard focus, per thread: the window must belong to the calling thread and be enabled.
// Sends WM_KILLFOCUS to the old and WM_SETFOCUS to the new window; returns the old one.
HWND SetFocus(HWND window);
HWND GetFocus();

LONG_PTR GetWindowLongPtrW(HWND window, int index);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG GetWindowLongW(HWND window, int index);
LONG SetWindowLongW(HWND window, int index, LONG value);

BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextW(HWND window, LPWSTR buffer, int capacity);
int GetWindowTextLengthW(HWND window);

// Invalid areas: a window with one gets WM_PAINT when its thread's queue is otherwise empty.
// The area is kept as one flag per window (the whole client area).
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
BOOL UpdateWindow(HWND window);
// BeginPaint validates the window; its device context comes from the drawing layer's provider
// (SetPaintDeviceContextProvider), null when none is installed.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);

using PaintDcAcquire = HDC (*)(HWND window);
using PaintDcRelease = void (*)(HWND window, HDC dc);
void SetPaintDeviceContextProvider(PaintDcAcquire acquire, PaintDcRelease release);

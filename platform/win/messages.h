// Window messages and the per-thread message queue.
//
// Every thread that creates a window or asks for messages has a queue. PostMessageW works
// from any thread and fails (ERROR_INVALID_WINDOW_HANDLE) on a handle that is not a live
// window. SendMessageW to a window of the calling thread calls its procedure directly; to a
// window of another thread it queues the call and blocks until that thread pumps
// (GetMessageW, PeekMessageW, or a send of its own), meanwhile handling sends addressed to the
// caller's windows so that two threads sending to each other do not deadlock. If the owner
// thread ends or the window dies first, the send returns 0.
// GetMessageW hands out posted messages first-in first-out, then WM_QUIT, then WM_PAINT for
// windows with an invalid area, then WM_TIMER for due window timers.
#pragma once
#include "platform/win/types.h"

#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_MOVE 0x0003u
#define WM_SIZE 0x0005u
#define WM_ACTIVATE 0x0006u
#define WM_SETFOCUS 0x0007u
#define WM_KILLFOCUS 0x0008u
#define WM_ENABLE 0x000Au
#define WM_SETTEXT 0x000Cu
#define WM_GETTEXT 0x000Du
#define WM_GETTEXTLENGTH 0x000Eu
#define WM_PAINT 0x000Fu
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_ERASEBKGND 0x0014u
#define WM_SHOWWINDOW 0x0018u
#define WM_SETCURSOR 0x0020u
#define WM_MOUSEACTIVATE 0x0021u
#define WM_ICONERASEBKGND 0x0027u
#define WM_QUERYDRAGICON 0x0037u
#define WM_SETICON 0x0080u
#define WM_NCCREATE 0x0081u
#define WM_NCDESTROY 0x0082u
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
#define WM_INITDIALOG 0x0110u
#define WM_COMMAND 0x0111u
#define WM_TIMER 0x0113u
#define WM_MOUSEFIRST 0x0200u
#define WM_MOUSEMOVE 0x0200u
#define WM_LBUTTONDOWN 0x0201u
#define WM_LBUTTONUP 0x0202u
#define WM_LBUTTONDBLCLK 0x0203u
#define WM_RBUTTONDOWN 0x0204u
#define WM_RBUTTONUP 0x0205u
#define WM_RBUTTONDBLCLK 0x0206u
#define WM_MBUTTONDOWN 0x0207u
#define WM_MBUTTONUP 0x0208u
#define WM_MBUTTONDBLCLK 0x0209u
#define WM_MOUSEWHEEL 0x020Au
#define WM_MOUSELAST 0x020Au
#define WM_USER 0x0400u
#define WM_APP 0x8000u

// WM_SIZE kinds.
#define SIZE_RESTORED 0u
#define SIZE_MINIMIZED 1u
#define SIZE_MAXIMIZED 2u

// Key-state flags carried in wParam of mouse messages.
#define MK_LBUTTON 0x0001u
#define MK_RBUTTON 0x0002u
#define MK_SHIFT 0x0004u
#define MK_CONTROL 0x0008u
#define MK_MBUTTON 0x0010u
#define WHEEL_DELTA 120

// Packing of message parameters. Mouse positions travel as two 16-bit halves of lParam;
// GET_X_LPARAM/GET_Y_LPARAM read them signed (positions left of or above a window are negative).
#define LOWORD(v) (static_cast<WORD>(static_cast<uintptr_t>(v) & 0xFFFFu))
#define HIWORD(v) (static_cast<WORD>((static_cast<uintptr_t>(v) >> 16) & 0xFFFFu))
#define MAKELONG(lo, hi) \
  (static_cast<LONG>(static_cast<DWORD>(static_cast<WORD>(lo)) | (static_cast<DWORD>(static_cast<WORD>(hi)) << 16)))
#define MAKELPARAM(lo, hi) (static_cast<LPARAM>(MAKELONG(lo, hi)))
#define MAKEWPARAM(lo, hi) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(lo, hi))))
#define MAKELRESULT(lo, hi) (static_cast<LRESULT>(MAKELONG(lo, hi)))
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<int16_t>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<int16_t>(HIWORD(lp))))
#define GET_WHEEL_DELTA_WPARAM(wp) (static_cast<int16_t>(HIWORD(wp)))
#define GET_KEYSTATE_WPARAM(wp) (LOWORD(wp))

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

using TIMERPROC = void (*)(HWND window, UINT message, UINT_PTR id, DWORD time);

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Returns FALSE for WM_QUIT, -1 when the window filter is not a live window, else TRUE.
// A window filter also accepts messages for that window's descendants; min = max = 0 takes all.
BOOL GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Blocks until a posted message, a quit or a paint is waiting (sends are handled meanwhile).
BOOL WaitMessage();
// No keyboard translation exists here: always FALSE.
BOOL TranslateMessage(const MSG* message);
// Calls the window's procedure on the calling thread, which must own the window. A WM_TIMER
// message of a timer with a procedure calls that procedure instead.
LRESULT DispatchMessageW(const MSG* message);

// Timers of the calling thread's message loop: every `elapse` ms (at least 10) a WM_TIMER
// (wParam = id, lParam = the procedure or 0) becomes due for the window; a due timer gives one
// message however late it is. The window must belong to the calling thread; with a null
// window the timer gets a new id, which is returned. Setting an existing (window, id) again
// restarts it. Timers of a destroyed window stop.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT_PTR id);

// Basic vocabulary of the Windows-style platform layer shared by platform/com,
// platform/win and the system's code. Sizes follow the automation boundary:
// LONG/DWORD/UINT are 32-bit; WPARAM/LPARAM/LRESULT are pointer-sized.
#pragma once
#include <cstdint>
#include <cstddef>

using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using WCHAR = char16_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// A window handle is an opaque pointer-sized value whose numeric value always fits
// in 32 bits, so that an automation `long` can carry it (hosts pass window handles
// through such arguments). Handles are never reused while the process lives, and each
// carries a tag of its process, so a value from another process names no window here.
struct HWND__;
using HWND = HWND__*;

struct POINT { LONG x; LONG y; };
struct SIZE { LONG cx; LONG cy; };
struct RECT { LONG left; LONG top; LONG right; LONG bottom; };

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// Pointer-sized integers and opaque handles used by the window, kernel and shell functions.
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using LPVOID = void*;
using LPCWSTR = const WCHAR*;
using LPWSTR = WCHAR*;
using PWSTR = WCHAR*;
using HRESULT = int32_t;

// Kernel objects (threads, events, files, processes) are reached through HANDLE values.
using HANDLE = void*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HMENU__;
using HMENU = HMENU__*;
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HDC__;
using HDC = HDC__*;

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  int64_t QuadPart;
};

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

using ATOM = WORD;
// Integer resource and atom names travel in the low 16 bits of a string pointer.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<uintptr_t>(p) >> 16) == 0)

// Calling-convention markers of the platform's declarations; nothing to say on this target.
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef WINAPI
#define WINAPI
#endif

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
// through such arguments). Handles are never reused while the process lives.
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

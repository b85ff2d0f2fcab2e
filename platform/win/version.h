// Operating system version as the system asks for it: an NT-family platform, version 6.1.
#pragma once
#include "platform/win/types.h"

#define VER_PLATFORM_WIN32_NT 2u

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOW) == 276);

// The caller sets dwOSVersionInfoSize to 276; any other size fails with ERROR_INVALID_PARAMETER.
BOOL GetVersionExW(OSVERSIONINFOW* info);

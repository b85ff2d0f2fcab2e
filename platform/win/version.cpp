/*
 * Checks that the caller declared the block's size as 276 bytes, then overwrites the block with
 * fixed values: version 6.1, build 7601, NT platform and an all-zero service-pack string.
 */
#include "platform/win/version.h"

#include "platform/win/last_error.h"

BOOL GetVersionExW(OSVERSIONINFOW* info) {
  if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *info = OSVERSIONINFOW{};
  info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  info->dwMajorVersion = 6;
  info->dwMinorVersion = 1;
  info->dwBuildNumber = 7601;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  return TRUE;
}

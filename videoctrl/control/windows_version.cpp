/*
 * Asks the platform for its version and tests for NT with major version above 5.
 */
#include "videoctrl/control/windows_version.h"

#include "platform/win/version.h"

bool IsVistaOrLater() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExW(&info)) return false;
  return info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion > 5;
}

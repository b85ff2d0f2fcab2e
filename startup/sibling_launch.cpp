/*
 * Builds the sibling program's full path and starts it through ShellExecuteExW with the runas
 * verb, which asks for elevation.
 */
#include "startup/sibling_launch.h"

#include "platform/win/last_error.h"
#include "platform/win/shell_execute.h"
#include "platform/win/window.h"

BOOL StartSiblingProgram(const std::u16string& folder) {
  if (folder.empty()) return FALSE;
  const std::u16string path = folder + kSiblingProgramName;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_DEFAULT;
  info.hwnd = nullptr;
  info.lpVerb = u"runas";
  info.lpFile = path.c_str();
  info.lpParameters = nullptr;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info);
}

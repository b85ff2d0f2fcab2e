/*
 * Answers monitor queries from gfx_config's adapters: the monitor and the work area are the same
 * rectangle, and handle 1 (adapter 0) is the primary.
 */
#include "platform/gfx/monitor.h"

#include "platform/gfx/gfx_config.h"

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
  RECT r{};
  if (!info || info->cbSize < sizeof(MONITORINFO) || !gfx::GetAdapterMonitorRect(monitor, &r)) return FALSE;
  info->rcMonitor = r;
  info->rcWork = r;
  info->dwFlags = reinterpret_cast<uintptr_t>(monitor) == 1 ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

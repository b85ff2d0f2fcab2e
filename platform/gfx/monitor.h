// Monitors: each adapter of the software device shows one monitor, named by the
// HMONITOR that IDirect3D9::GetAdapterMonitor returns.
#pragma once
#include "platform/gfx/gfx_types.h"

constexpr DWORD MONITORINFOF_PRIMARY = 1;

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};

// cbSize must be at least sizeof(MONITORINFO); FALSE for an unknown monitor.
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);

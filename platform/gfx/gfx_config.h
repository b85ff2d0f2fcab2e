// What the software device pretends the machine has, and the hooks tests use to make
// it fail. By default: one adapter showing a 1920 x 1080 X8R8G8B8 display on which all
// four surface formats pass the format check. GFX_ADAPTER_COUNT (0..8),
// GFX_DISPLAY_FORMAT and GFX_SURFACE_FORMATS (names or numbers, comma-separated) in the
// environment override the default; a value that is none of those allowed is not taken, and
// standard error says so once, with the values allowed. A configuration set through this
// interface overrides both.
#pragma once
#include <vector>

#include "platform/gfx/gfx_types.h"

namespace gfx {

struct AdapterConfig {
  D3DFORMAT displayFormat = D3DFMT_X8R8G8B8;  // X8R8G8B8 or R5G6B5
  std::vector<D3DFORMAT> checkedFormats{D3DFMT_YUY2, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_R8G8B8};
  RECT monitor{0, 0, 1920, 1080};  // in desktop coordinates
  DWORD devCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
};

// Adapters in effect (the configured ones, else the environment's, else the default).
std::vector<AdapterConfig> CurrentAdapters();
// Size of adapter 0's monitor (the screen size), 1920 x 1080 without adapters.
SIZE ScreenSize();
// Rectangle of the monitor an adapter's HMONITOR names; false for an unknown handle.
bool GetAdapterMonitorRect(HMONITOR monitor, RECT* rect);

enum class FailPoint {
  CreateDirect3D,  // Direct3DCreate9
  CreateDevice,
  CreateSurface,   // offscreen plain surfaces and render targets
  GetBackBuffer,
  CreateFont,      // device fonts
  LockRect,
  GetDC,
};

namespace testing {

void SetAdapters(std::vector<AdapterConfig> adapters);
// Back to the environment's or the default adapters; clears failures and lost devices.
void ResetAdapters();
// The call at `point` succeeds `skip` more times, then fails `times` times.
void FailAt(FailPoint point, int skip = 0, int times = 1);
// Every device existing now becomes lost: Present and TestCooperativeLevel report
// D3DERR_DEVICELOST until `LoseDevices(false)`, then D3DERR_DEVICENOTRESET until Reset.
void LoseDevices(bool lost = true);

}  // namespace testing

// Used by the device: true when the call at `point` is to fail now (consumes one).
bool ShouldFail(FailPoint point);
// Generation of device losses: a device created or reset before the latest loss is lost.
uint64_t LossGeneration();
bool DisplayUnavailable();

}  // namespace gfx

/*
 * Implements the device factory. Every query reads the adapter list from gfx::CurrentAdapters, so
 * results follow the configuration current at the call. CreateDevice checks its arguments and the
 * display state, then builds the device's back buffer from the caller's parameters.
 * Direct3DCreate9 reads the screen size and publishes it each time it creates a factory.
 */
#include "platform/gfx/direct3d.h"

#include <algorithm>

#include "platform/gfx/device.h"
#include "platform/gfx/gfx_config.h"
#include "platform/gfx/window_link.h"

// The adapters are read afresh on every call, so a test's configuration applies to an
// object made before it.
bool IDirect3D9::KnownAdapter(UINT adapter) const { return adapter < GetAdapterCount(); }

UINT IDirect3D9::GetAdapterCount() const { return static_cast<UINT>(gfx::CurrentAdapters().size()); }

HRESULT IDirect3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) const {
  // The list is read once per call, so the index check and the lookup use the same adapters.
  const auto adapters = gfx::CurrentAdapters();
  if (!mode || adapter >= adapters.size()) return D3DERR_INVALIDCALL;
  // The mode size comes from the monitor rectangle, with a fixed refresh rate of 60.
  const RECT& m = adapters[adapter].monitor;
  *mode = D3DDISPLAYMODE{static_cast<UINT>(m.right - m.left), static_cast<UINT>(m.bottom - m.top), 60,
                         adapters[adapter].displayFormat};
  return D3D_OK;
}

HRESULT IDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) const {
  const auto adapters = gfx::CurrentAdapters();
  if (!caps || adapter >= adapters.size()) return D3DERR_INVALIDCALL;
  // Only the HAL device type is available.
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  *caps = D3DCAPS9{type, adapter, adapters[adapter].devCaps};
  return D3D_OK;
}

HRESULT IDirect3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, DWORD usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT check) const {
  const auto adapters = gfx::CurrentAdapters();
  if (adapter >= adapters.size()) return D3DERR_INVALIDCALL;
  const gfx::AdapterConfig& a = adapters[adapter];
  // Only HAL surfaces on an adapter showing its own display format are checked.
  if (type != D3DDEVTYPE_HAL || resourceType != D3DRTYPE_SURFACE || displayFormat != a.displayFormat)
    return D3DERR_NOTAVAILABLE;
  // YUY2 is never available as a render target.
  if ((usage & D3DUSAGE_RENDERTARGET) && check == D3DFMT_YUY2) return D3DERR_NOTAVAILABLE;
  const bool listed = std::find(a.checkedFormats.begin(), a.checkedFormats.end(), check) != a.checkedFormats.end();
  return listed ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HMONITOR IDirect3D9::GetAdapterMonitor(UINT adapter) const {
  if (!KnownAdapter(adapter)) return nullptr;
  // The handle is the adapter index plus one, so adapter 0 gives 1 rather than null.
  return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(adapter) + 1);
}

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD /*behaviorFlags*/,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) {
  if (!device || !params) return D3DERR_INVALIDCALL;
  *device = nullptr;
  const auto adapters = gfx::CurrentAdapters();
  // A device needs either a focus window or a device window.
  if (adapter >= adapters.size() || (!focusWindow && !params->hDeviceWindow)) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  if (gfx::DisplayUnavailable()) return D3DERR_DEVICELOST;
  if (gfx::ShouldFail(gfx::FailPoint::CreateDevice)) return D3DERR_NOTAVAILABLE;
  auto* created = new IDirect3DDevice9(adapter, focusWindow, adapters[adapter].displayFormat);
  // BuildBackBuffer also fills in the caller's parameters.
  const HRESULT hr = created->BuildBackBuffer(params);
  if (hr != D3D_OK) {
    // When the back buffer cannot be built, the new device is released and the caller's pointer
    // stays null.
    created->Release();
    return hr;
  }
  *device = created;
  return D3D_OK;
}

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  // A wrong SDK version or a forced failure gives null.
  if (sdkVersion != D3D_SDK_VERSION || gfx::ShouldFail(gfx::FailPoint::CreateDirect3D)) return nullptr;
  const SIZE screen = gfx::ScreenSize();
  gfx::PublishScreenSize(screen.cx, screen.cy);
  return new IDirect3D9();
}

// The device factory: the adapters of the machine (see gfx_config.h), their display
// modes and format checks, and device creation.
#pragma once
#include "platform/gfx/gfx_types.h"
#include "platform/gfx/ref_counted.h"

class IDirect3DDevice9;

class IDirect3D9 final : public gfx::RefCounted {
 public:
  UINT GetAdapterCount() const;
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) const;
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) const;
  // D3D_OK when surfaces of `check` can be made on the adapter showing `displayFormat`,
  // D3DERR_NOTAVAILABLE otherwise.
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT check) const;
  // Null for an unknown adapter.
  HMONITOR GetAdapterMonitor(UINT adapter) const;
  // A windowed device whose back buffer takes the focus window's client size when the
  // parameters give 0 (the parameters are filled in with what was used).
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device);

 private:
  friend IDirect3D9* Direct3DCreate9(UINT sdkVersion);
  IDirect3D9() = default;
  ~IDirect3D9() override = default;
  bool KnownAdapter(UINT adapter) const;
};

// Null for another SDK version than D3D_SDK_VERSION or when creation is made to fail.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

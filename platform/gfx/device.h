// A device on one adapter: its back buffer (sized to the window, in the display's
// format), surface creation, colour fills, point-sampled stretches, scenes, presenting
// into the window's pixels, and the lost-device cycle.
#pragma once
#include "platform/gfx/gfx_types.h"
#include "platform/gfx/ref_counted.h"
#include "platform/win/types.h"

class IDirect3DSurface9;

class IDirect3DDevice9 final : public gfx::RefCounted {
 public:
  // D3D_OK; D3DERR_DEVICELOST while the display is lost; D3DERR_DEVICENOTRESET once it
  // can be reset.
  HRESULT TestCooperativeLevel() const;
  // Rebuilds the back buffer from the parameters (0 sizes take the window's client size).
  HRESULT Reset(D3DPRESENT_PARAMETERS* params);

  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface);
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE* shared);
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                             DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared);

  // Fills the rectangle (null: all) clipped to the surface with an ARGB colour.
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color);
  // Point-sampled copy between areas (null: the whole surface) that lie inside their
  // surfaces, converting the format; the destination is X8R8G8B8, R5G6B5 or R8G8B8, or
  // YUY2 from YUY2. The filter is taken as point sampling whatever it says.
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter);

  HRESULT BeginScene();
  HRESULT EndScene();
  // Shows the back buffer in the window (override, else the parameters' device window,
  // else the focus window), stretched to its client size. The rectangles and region
  // must be null.
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride, const void* dirtyRegion);

  // For the device's fonts: the surface text is drawn on (not referenced).
  IDirect3DSurface9* RenderTarget() const { return backBuffer_; }
  UINT Adapter() const { return adapter_; }

 private:
  friend class IDirect3D9;
  IDirect3DDevice9(UINT adapter, HWND focus, D3DFORMAT displayFormat);
  ~IDirect3DDevice9() override;
  HRESULT BuildBackBuffer(D3DPRESENT_PARAMETERS* params);
  bool Lost() const;

  UINT adapter_;
  HWND focusWindow_;
  D3DFORMAT displayFormat_;
  D3DPRESENT_PARAMETERS params_{};
  IDirect3DSurface9* backBuffer_ = nullptr;
  uint64_t generation_ = 0;
  bool inScene_ = false;
};

/*
 * Implements the device: its back buffer, surface creation, fills, point-sampled stretches, scene
 * bracketing and presentation through the current WindowLink. A device is lost when
 * gfx::LossGeneration has moved past the generation it stored. BuildBackBuffer is the shared path
 * of CreateDevice and Reset; it stores the current generation, so only a later loss counts. The
 * device holds one reference on its back buffer, released when the buffer is rebuilt and in the
 * destructor.
 */
#include "platform/gfx/device.h"

#include <vector>

#include "platform/gfx/gfx_config.h"
#include "platform/gfx/pixel_format.h"
#include "platform/gfx/surface.h"
#include "platform/gfx/window_link.h"

namespace {

// Resolves a null rectangle to the whole surface; false when the area leaves the surface.
bool AreaOf(IDirect3DSurface9* surface, const RECT* rect, RECT* area) {
  const gfx::PixelView v = surface->View();
  *area = rect ? *rect : RECT{0, 0, v.width, v.height};
  return gfx::InsideArea(*area, v.width, v.height);
}

}  // namespace

// The generation at construction counts as not lost.
IDirect3DDevice9::IDirect3DDevice9(UINT adapter, HWND focus, D3DFORMAT displayFormat)
    : adapter_(adapter), focusWindow_(focus), displayFormat_(displayFormat), generation_(gfx::LossGeneration()) {}

IDirect3DDevice9::~IDirect3DDevice9() {
  if (backBuffer_) backBuffer_->Release();
}

// True once a loss has been published after the back buffer was last built.
bool IDirect3DDevice9::Lost() const { return generation_ < gfx::LossGeneration(); }

HRESULT IDirect3DDevice9::BuildBackBuffer(D3DPRESENT_PARAMETERS* params) {
  if (!params->Windowed) return D3DERR_INVALIDCALL;
  // The back buffer always uses the display's format; any other explicit format is refused.
  if (params->BackBufferFormat != D3DFMT_UNKNOWN && params->BackBufferFormat != displayFormat_)
    return D3DERR_INVALIDCALL;
  const HWND window = params->hDeviceWindow ? params->hDeviceWindow : focusWindow_;
  int width = static_cast<int>(params->BackBufferWidth), height = static_cast<int>(params->BackBufferHeight);
  // A zero size takes the window's client size, and a client side of 0 becomes 1, so a 0 x 0
  // client gives a 1 x 1 buffer.
  if (width <= 0 || height <= 0) {
    int cw = 0, ch = 0;
    if (!gfx::CurrentWindowLink().ClientSize(window, &cw, &ch)) return D3DERR_INVALIDCALL;
    if (width <= 0) width = cw > 0 ? cw : 1;
    if (height <= 0) height = ch > 0 ? ch : 1;
  }
  const bool lockable = (params->Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
  IDirect3DSurface9* buffer = IDirect3DSurface9::Create(static_cast<UINT>(width), static_cast<UINT>(height),
                                                        displayFormat_, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                                                        lockable);
  // If creation fails, the old back buffer stays in place.
  if (!buffer) return D3DERR_OUTOFVIDEOMEMORY;
  if (backBuffer_) backBuffer_->Release();
  backBuffer_ = buffer;
  // The sizes and format actually used are written back to the caller's parameters.
  params->BackBufferWidth = static_cast<UINT>(width);
  params->BackBufferHeight = static_cast<UINT>(height);
  params->BackBufferFormat = displayFormat_;
  if (params->BackBufferCount == 0) params->BackBufferCount = 1;
  // The stored parameters give Present its device window.
  params_ = *params;
  generation_ = gfx::LossGeneration();
  // Rebuilding ends any scene left open.
  inScene_ = false;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::TestCooperativeLevel() const {
  if (!Lost()) return D3D_OK;
  // While the display is unavailable, the device is lost; once it returns, the device is not yet
  // reset.
  return gfx::DisplayUnavailable() ? D3DERR_DEVICELOST : D3DERR_DEVICENOTRESET;
}

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* params) {
  if (!params) return D3DERR_INVALIDCALL;
  // Reset is refused while the display is still unavailable.
  if (gfx::DisplayUnavailable()) return D3DERR_DEVICELOST;
  return BuildBackBuffer(params);
}

HRESULT IDirect3DDevice9::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                        IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  // There is only swap chain 0 with one mono back buffer.
  if (swapChain != 0 || index != 0 || type != D3DBACKBUFFER_TYPE_MONO || !backBuffer_) return D3DERR_INVALIDCALL;
  if (gfx::ShouldFail(gfx::FailPoint::GetBackBuffer)) return D3DERR_INVALIDCALL;
  // The caller gets its own reference, which it must release.
  backBuffer_->AddRef();
  *surface = backBuffer_;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9** surface, HANDLE* shared) {
  // Shared handles are not supported.
  if (!surface || shared) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (!gfx::IsSupportedSurfaceFormat(format)) return D3DERR_INVALIDCALL;
  if (gfx::ShouldFail(gfx::FailPoint::CreateSurface)) return D3DERR_OUTOFVIDEOMEMORY;
  *surface = IDirect3DSurface9::Create(width, height, format, pool, 0, true);
  return *surface ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                             D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                                             IDirect3DSurface9** surface, HANDLE* shared) {
  if (!surface || shared) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  // Render targets must be RGB and single-sampled.
  if (!gfx::IsRgbFormat(format) || multiSample != D3DMULTISAMPLE_NONE || quality != 0) return D3DERR_INVALIDCALL;
  if (gfx::ShouldFail(gfx::FailPoint::CreateSurface)) return D3DERR_OUTOFVIDEOMEMORY;
  *surface = IDirect3DSurface9::Create(width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, lockable != 0);
  return *surface ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  if (!surface || surface->Busy()) return D3DERR_INVALIDCALL;
  const gfx::PixelView view = surface->View();
  // A null rectangle fills the whole surface.
  gfx::FillRect(view, rect ? *rect : RECT{0, 0, view.width, view.height}, color);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                      const RECT* destRect, D3DTEXTUREFILTERTYPE /*filter*/) {
  // Copying a surface onto itself is refused.
  if (!source || !dest || source == dest || source->Busy() || dest->Busy()) return D3DERR_INVALIDCALL;
  RECT s, d;
  if (!AreaOf(source, sourceRect, &s) || !AreaOf(dest, destRect, &d)) return D3DERR_INVALIDCALL;
  return gfx::StretchPoint(source->View(), s, dest->View(), d) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::BeginScene() {
  // Scenes cannot nest; EndScene likewise needs an open scene.
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                                  const void* dirtyRegion) {
  // A lost device reports DEVICELOST before the other arguments are checked.
  if (Lost()) return D3DERR_DEVICELOST;
  if (sourceRect || destRect || dirtyRegion || inScene_ || !backBuffer_ || backBuffer_->Busy())
    return D3DERR_INVALIDCALL;
  HWND window = destWindowOverride ? destWindowOverride : (params_.hDeviceWindow ? params_.hDeviceWindow : focusWindow_);
  gfx::WindowLink& link = gfx::CurrentWindowLink();
  int cw = 0, ch = 0;
  if (!link.ClientSize(window, &cw, &ch)) return D3DERR_INVALIDCALL;
  // A window with no client area shows nothing and still succeeds.
  if (cw <= 0 || ch <= 0) return D3D_OK;

  const gfx::PixelView back = backBuffer_->View();
  // When the format and size already match the window, the back buffer is handed over directly
  // with its own pitch.
  if (back.format == D3DFMT_X8R8G8B8 && back.width == cw && back.height == ch) {
    link.Present(window, reinterpret_cast<const uint32_t*>(back.bits), cw, ch, back.pitch);
    return D3D_OK;
  }
  // The window shows the back buffer stretched over its client area, as 32-bit pixels.
  std::vector<uint32_t> shown(static_cast<size_t>(cw) * ch);
  // The temporary buffer is packed, so its pitch is cw * 4.
  const gfx::PixelView target{reinterpret_cast<uint8_t*>(shown.data()), cw, ch, cw * 4, D3DFMT_X8R8G8B8};
  gfx::StretchPoint(back, RECT{0, 0, back.width, back.height}, target, RECT{0, 0, cw, ch});
  link.Present(window, shown.data(), cw, ch, cw * 4);
  return D3D_OK;
}

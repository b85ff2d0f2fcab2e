// Building and releasing the device objects of every adapter in use, and the probe
// that picks the surface format pictures are converted into.
#include <array>

#include "platform/com/hresult.h"
#include "platform/win/system_metrics.h"
#include "platform/win/window.h"
#include "videoctrl/display/builtin_logo.h"
#include "videoctrl/display/display_engine.h"
#include "videoctrl/display/surface_format.h"

namespace {

// Opaque black in the ARGB layout of D3DCOLOR.
constexpr D3DCOLOR kClearColour = 0xFF000000u;

// Logo files of editions 1 to 4, relative to the current directory.
const WCHAR* LogoFile(int edition) {
  // Editions outside 1 to 4 give null, and LoadLogoBitmap then falls back to the compiled-in logo.
  switch (edition) {
    case 1: return u"logo\\Pellucar.bmp";
    case 2: return u"logo\\Corvith.bmp";
    case 3: return u"logo\\DOVAVIRAV.bmp";
    case 4: return u"logo\\Mirandol.bmp";
    default: return nullptr;
  }
}

}  // namespace

// Tolerates null, so ReleaseNode can be called on a partly built node; callers clear their own
// pointers.
void CDisplayEngine::ReleaseObject(gfx::RefCounted* object) {
  if (object != nullptr) object->Release();
}

// The three values are stored separately and written together by ProbeSurfaceFormat.
SurfaceFormat CDisplayEngine::CurrentSurfaceFormat() const {
  return SurfaceFormat{static_cast<D3DFORMAT>(m_surfaceFormat.load()), m_colourSpace.load(), m_bitsPerPixel.load()};
}

// Checks adapter 0's HAL device in the current display mode and keeps the first candidate, in list
// order, that it accepts as a surface. The vertex-processing choice is set only together with a
// format. If the caps or mode query fails, or no candidate fits, the earlier values stay;
// initially these are X8R8G8B8, 64 and 32.
void CDisplayEngine::ProbeSurfaceFormat(IDirect3D9* d3d) {
  D3DCAPS9 caps{};
  D3DDISPLAYMODE mode{};
  if (d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps) != D3D_OK || d3d->GetAdapterDisplayMode(0, &mode) != D3D_OK)
    return;
  for (const SurfaceFormat& candidate : display::kSurfaceFormatCandidates) {
    if (d3d->CheckDeviceFormat(caps.AdapterOrdinal, caps.DeviceType, mode.Format, 0, D3DRTYPE_SURFACE,
                               candidate.format) != D3D_OK)
      continue;
    m_surfaceFormat.store(candidate.format);
    m_colourSpace.store(candidate.colour_space);
    m_bitsPerPixel.store(candidate.bits_per_pixel);
    m_hardwareVertexProcessing = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0 ? 1 : 0;
    return;
  }
}

// Returns 0 on success and 1 on failure. Any previous devices go first, so each reinit rebuilds
// everything. The probe must come before the nodes, because CreateAdapterNode reads the
// vertex-processing choice and the surface format it sets.
int CDisplayEngine::InitDirect3D(HWND focusWindow) {
  const int edition = LogoEdition();
  ReleaseDevices();
  m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (m_d3d == nullptr) {
    ReleaseDevices();
    return 1;
  }
  const UINT adapterCount = m_d3d->GetAdapterCount();
  ProbeSurfaceFormat(m_d3d);
  // Appending through the tail pointer keeps the nodes in adapter order, so adapter 0 is the head
  // of the list.
  AdapterNode** tail = &m_adapters;
  for (UINT i = 0; i < adapterCount; ++i) {
    AdapterNode* node = CreateAdapterNode(i, focusWindow, edition);
    if (node == nullptr) {
      // One failing adapter tears down every node and the Direct3D object; the render thread then
      // retries after a second.
      ReleaseDevices();
      return 1;
    }
    *tail = node;
    tail = &node->next;
    // With all_adapters at 0, only adapter 0 gets a node.
    if (all_adapters.load() == 0) break;
  }
  // Counts only successful initialisations.
  m_initCount.fetch_add(1);
  Signal(ENGINE_EVENT_REPAINT);
  return 0;
}

// Returns a bitmap the caller must delete, scaled to 960 x 540 whether it comes from the file,
// relative to the current directory, or from the compiled-in bytes.
HBITMAP CDisplayEngine::LoadLogoBitmap(int edition) {
  if (const WCHAR* file = LogoFile(edition)) {
    HANDLE image = LoadImageW(nullptr, file, IMAGE_BITMAP, kLogoWidth, kLogoHeight, LR_LOADFROMFILE);
    if (image != nullptr) return static_cast<HBITMAP>(image);
  }
  return LoadBitmapFromMemory(display::BuiltinLogoBmp(), display::BuiltinLogoBmpSize(), kLogoWidth, kLogoHeight);
}

// Builds one adapter's objects as a chain of ok && steps, so the first failure skips every later
// step and ReleaseNode frees whatever was made. The back buffer's width and height are left at
// zero in windowed mode, so Direct3D sizes the back buffer from the window and writes the size
// back into pp.
AdapterNode* CDisplayEngine::CreateAdapterNode(UINT adapter, HWND focusWindow, int edition) {
  auto* node = new AdapterNode{};
  D3DPRESENT_PARAMETERS& pp = node->present;
  pp.BackBufferFormat = D3DFMT_UNKNOWN;
  pp.MultiSampleType = D3DMULTISAMPLE_NONE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  const DWORD behaviour =
      m_hardwareVertexProcessing != 0 ? D3DCREATE_HARDWARE_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;

  bool ok = m_d3d->CreateDevice(adapter, D3DDEVTYPE_HAL, focusWindow, behaviour, &pp, &node->device) == D3D_OK;
  // The layout size comes from adapter 0's back buffer only and replaces the screen size set by
  // the constructor.
  if (ok && adapter == 0) {
    layout_width.store(static_cast<int32_t>(pp.BackBufferWidth));
    layout_height.store(static_cast<int32_t>(pp.BackBufferHeight));
  }
  D3DSURFACE_DESC back{};
  ok = ok && node->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &node->back_buffer) == D3D_OK &&
       node->back_buffer->GetDesc(&back) == D3D_OK;
  // The composition, logo and blank targets copy the back buffer's format and multisample
  // settings, so they match it.
  ok = ok && node->device->CreateRenderTarget(back.Width, back.Height, back.Format, back.MultiSampleType,
                                              back.MultiSampleQuality, TRUE, &node->composition, nullptr) == D3D_OK;
  if (ok) node->device->ColorFill(node->composition, nullptr, kClearColour);
  // The frame surface has a fixed size of 1920 x 1088 in the probed format, which is the format
  // the decode threads convert into.
  ok = ok && node->device->CreateOffscreenPlainSurface(kFrameSurfaceWidth, kFrameSurfaceHeight,
                                                       static_cast<D3DFORMAT>(m_surfaceFormat.load()), D3DPOOL_DEFAULT,
                                                       &node->frame, nullptr) == D3D_OK;
  if (ok) node->device->ColorFill(node->frame, nullptr, kClearColour);
  if (ok) {
    HBITMAP logo = LoadLogoBitmap(edition);
    BITMAP info{};
    // The logo target takes the bitmap's own size, and the blank target is made the same size.
    ok = logo != nullptr && GetObjectW(logo, sizeof(info), &info) != 0 &&
         node->device->CreateRenderTarget(static_cast<UINT>(info.bmWidth), static_cast<UINT>(info.bmHeight),
                                          back.Format, back.MultiSampleType, back.MultiSampleQuality, TRUE,
                                          &node->logo, nullptr) == D3D_OK &&
         LoadBitmapToSurface(&node->logo, logo, 0, 0, 0, 0) == S_OK;
    ok = ok && node->device->CreateRenderTarget(static_cast<UINT>(info.bmWidth), static_cast<UINT>(info.bmHeight),
                                                back.Format, back.MultiSampleType, back.MultiSampleQuality, TRUE,
                                                &node->blank, nullptr) == D3D_OK;
    // The bitmap is deleted whether or not the surface steps succeeded; LoadBitmapToSurface has
    // already deselected it.
    if (logo != nullptr) DeleteObject(logo);
  }
  if (ok) node->device->ColorFill(node->blank, nullptr, kClearColour);
  ok = ok && D3DXCreateFontW(node->device, 14, 0, FW_SEMIBOLD, D3DX_DEFAULT, FALSE, DEFAULT_CHARSET, 0, 0, 0x20,
                             u"Arial", &node->small_font) == D3D_OK;
  ok = ok && D3DXCreateFontW(node->device, 25, 0, FW_HEAVY, D3DX_DEFAULT, FALSE, DEFAULT_CHARSET, 0, 0, 0x20,
                             u"Arial", &node->large_font) == D3D_OK;
  if (!ok) {
    ReleaseNode(node);
    return nullptr;
  }
  // The monitor is recorded only for a complete node.
  node->monitor = m_d3d->GetAdapterMonitor(adapter);
  return node;
}

void CDisplayEngine::ReleaseNode(AdapterNode* node) {
  ReleaseObject(node->back_buffer);
  ReleaseObject(node->composition);
  ReleaseObject(node->frame);
  ReleaseObject(node->device);
  ReleaseObject(node->logo);
  ReleaseObject(node->blank);
  ReleaseObject(node->small_font);
  ReleaseObject(node->large_font);
  delete node;
}

// Detaches the list before freeing it, so m_adapters is never left pointing at freed nodes. An
// empty list and a null Direct3D object are both fine, so repeated calls do no harm.
void CDisplayEngine::ReleaseDevices() {
  AdapterNode* node = m_adapters;
  m_adapters = nullptr;
  while (node != nullptr) {
    AdapterNode* next = node->next;
    ReleaseNode(node);
    node = next;
  }
  ReleaseObject(m_d3d);
  m_d3d = nullptr;
}

// Stretches the given source part of the bitmap over the whole surface; a zero source width or
// height means the bitmap's full width or height. Returns E_INVALIDARG for a null argument,
// otherwise the result of GetDC or ReleaseDC.
HRESULT CDisplayEngine::LoadBitmapToSurface(IDirect3DSurface9** surface, HBITMAP bitmap, int srcX, int srcY,
                                            int srcWidth, int srcHeight) {
  if (surface == nullptr || *surface == nullptr || bitmap == nullptr) return E_INVALIDARG;
  D3DSURFACE_DESC desc{};
  (*surface)->GetDesc(&desc);
  HDC memory = CreateCompatibleDC(nullptr);
  if (memory == nullptr) return E_FAIL;
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BITMAP info{};
  GetObjectW(bitmap, sizeof(info), &info);
  if (srcWidth == 0) srcWidth = info.bmWidth;
  if (srcHeight == 0) srcHeight = info.bmHeight;
  HDC target = nullptr;
  HRESULT hr = (*surface)->GetDC(&target);
  if (hr == S_OK) {
    StretchBlt(target, 0, 0, static_cast<int>(desc.Width), static_cast<int>(desc.Height), memory, srcX, srcY, srcWidth,
               srcHeight, SRCCOPY);
    hr = (*surface)->ReleaseDC(target);
  }
  if (previous != nullptr) SelectObject(memory, previous);  // let the bitmap be deleted
  DeleteDC(memory);
  return hr;
}

// Makes the rectangle relative to the monitor's top-left corner: with rcMonitor.left 1920, an
// input left of 2000 becomes 80. A null monitor or a failed query uses the primary screen at
// origin 0, so the rectangle stays unchanged. Always returns 1.
int CDisplayEngine::ToMonitorRect(const RECT& in, HMONITOR monitor, RECT* out) {
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (monitor != nullptr) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(monitor, &info)) area = info.rcMonitor;
  }
  *out = RECT{in.left - area.left, in.top - area.top, in.right - area.left, in.bottom - area.top};
  return 1;
}

/*
 * Creates software surfaces and lends out their pixel memory either as a locked rectangle or as a
 * drawing context, never both at once. Create checks format and size, pads rows to a 16-byte pitch
 * and zero-fills the buffer. LockRect and GetDC both refuse while Busy() holds, so each must be
 * undone by UnlockRect or ReleaseDC before the other can be taken.
 */
#include "platform/gfx/surface.h"

#include <new>

#include "platform/gfx/gdi_objects.h"
#include "platform/gfx/gfx_config.h"
#include "platform/gfx/pixel_format.h"

namespace {

// Larger than any display or picture the system handles, small enough that sizes never overflow.
constexpr UINT kMaxSide = 16384;

}  // namespace

IDirect3DSurface9* IDirect3DSurface9::Create(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage,
                                             bool lockable) {
  const int bpp = gfx::BytesPerPixel(format);
  // With each side at most 16384, a four-byte format needs at most 16384 × 4 × 16384 bytes (1
  // GiB), so neither the int pitch nor the buffer size overflows.
  if (bpp == 0 || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  if (format == D3DFMT_YUY2 && (width & 1)) return nullptr;
  auto* s = new (std::nothrow) IDirect3DSurface9();
  if (!s) return nullptr;
  s->width_ = static_cast<int>(width);
  s->height_ = static_cast<int>(height);
  // Row bytes are rounded up to a multiple of 16: three X8R8G8B8 pixels take 12 bytes and get
  // pitch 16, while 100 pixels take 400 bytes and stay at 400.
  s->pitch_ = (s->width_ * bpp + 15) & ~15;
  s->format_ = format;
  s->pool_ = pool;
  s->usage_ = usage;
  s->lockable_ = lockable;
  try {
    s->pixels_.assign(static_cast<size_t>(s->pitch_) * s->height_, 0);
  } catch (const std::bad_alloc&) {
    // The destructor is private, so the half-built surface is given back through Release.
    s->Release();
    return nullptr;
  }
  return s;
}

IDirect3DSurface9::~IDirect3DSurface9() {
  if (dc_) gfx::DestroySurfaceDc(dc_);
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc) const {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = D3DSURFACE_DESC{format_, D3DRTYPE_SURFACE, usage_, pool_, D3DMULTISAMPLE_NONE, 0,
                          static_cast<UINT>(width_), static_cast<UINT>(height_)};
  return D3D_OK;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD /*flags*/) {
  if (!locked || !lockable_ || Busy()) return D3DERR_INVALIDCALL;
  RECT area = rect ? *rect : RECT{0, 0, width_, height_};
  if (!gfx::InsideArea(area, width_, height_)) return D3DERR_INVALIDCALL;
  if (format_ == D3DFMT_YUY2 && (area.left & 1)) return D3DERR_INVALIDCALL;
  if (gfx::ShouldFail(gfx::FailPoint::LockRect)) return D3DERR_INVALIDCALL;
  const int bpp = gfx::BytesPerPixel(format_);
  locked->Pitch = pitch_;
  // pBits is the rectangle's top-left pixel while Pitch stays the whole row's, so callers step
  // from row to row through full surface rows.
  locked->pBits = pixels_.data() + static_cast<size_t>(area.top) * pitch_ + static_cast<size_t>(area.left) * bpp;
  locked_ = true;
  return D3D_OK;
}

HRESULT IDirect3DSurface9::UnlockRect() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  return D3D_OK;
}

HRESULT IDirect3DSurface9::GetDC(HDC* dc) {
  if (!dc) return D3DERR_INVALIDCALL;
  *dc = nullptr;
  if (Busy() || !gfx::IsRgbFormat(format_) || gfx::ShouldFail(gfx::FailPoint::GetDC)) return D3DERR_INVALIDCALL;
  dc_ = gfx::CreateSurfaceDc(View());
  *dc = dc_;
  return D3D_OK;
}

HRESULT IDirect3DSurface9::ReleaseDC(HDC dc) {
  if (!dc || dc != dc_) return D3DERR_INVALIDCALL;
  gfx::DestroySurfaceDc(dc_);
  dc_ = nullptr;
  return D3D_OK;
}

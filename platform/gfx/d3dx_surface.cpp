/*
 * Validates every argument of D3DXLoadSurfaceFromMemory, then wraps the caller's memory in a
 * PixelView so the point stretcher used between surfaces copies it onto the destination.
 */
#include "platform/gfx/d3dx_surface.h"

#include "platform/gfx/pixel_format.h"
#include "platform/gfx/pixel_view.h"
#include "platform/gfx/surface.h"

HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* destSurface, const void* destPalette, const RECT* destRect,
                                  const void* srcMemory, D3DFORMAT srcFormat, UINT srcPitch, const void* srcPalette,
                                  const RECT* srcRect, DWORD filter, D3DCOLOR colorKey) {
  if (!destSurface || destPalette || srcPalette || colorKey != 0 || !srcMemory || !srcRect || destSurface->Busy())
    return D3DERR_INVALIDCALL;
  if (filter != D3DX_FILTER_POINT && filter != D3DX_FILTER_NONE) return D3DERR_INVALIDCALL;
  if (!gfx::IsSupportedSurfaceFormat(srcFormat) || srcRect->left < 0 || srcRect->top < 0 || gfx::IsEmpty(*srcRect))
    return D3DERR_INVALIDCALL;
  const int bpp = gfx::BytesPerPixel(srcFormat);
  // The right edge of the area must lie within one row; for example, right = 100 at 4 bytes per
  // pixel needs srcPitch of at least 400.
  if (static_cast<int64_t>(srcRect->right) * bpp > srcPitch) return D3DERR_INVALIDCALL;
  // YUY2 stores pixels in pairs, so the area must begin on an even column.
  if (srcFormat == D3DFMT_YUY2 && (srcRect->left & 1)) return D3DERR_INVALIDCALL;

  const gfx::PixelView dest = destSurface->View();
  const RECT d = destRect ? *destRect : RECT{0, 0, dest.width, dest.height};
  if (!gfx::InsideArea(d, dest.width, dest.height)) return D3DERR_INVALIDCALL;
  // Without filtering, the two areas must be the same size.
  if (filter == D3DX_FILTER_NONE &&
      (d.right - d.left != srcRect->right - srcRect->left || d.bottom - d.top != srcRect->bottom - srcRect->top))
    return D3DERR_INVALIDCALL;
  // The view reaches to the area's right and bottom edges; StretchPoint reads nothing beyond.
  const gfx::PixelView src{static_cast<uint8_t*>(const_cast<void*>(srcMemory)), srcRect->right, srcRect->bottom,
                           static_cast<int>(srcPitch), srcFormat};
  // StretchPoint refuses format combinations it cannot convert, which is reported as
  // D3DERR_INVALIDCALL.
  return gfx::StretchPoint(src, *srcRect, dest, d) ? D3D_OK : D3DERR_INVALIDCALL;
}

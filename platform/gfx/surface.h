// A surface of the software device: pixels in memory in one format, rows padded to a
// 16-byte pitch. Offscreen plain surfaces, render targets and back buffers are all
// surfaces; they differ in whether they may be locked.
#pragma once
#include <vector>

#include "platform/gfx/gdi_types.h"
#include "platform/gfx/gfx_types.h"
#include "platform/gfx/pixel_view.h"
#include "platform/gfx/ref_counted.h"

class IDirect3DSurface9 final : public gfx::RefCounted {
 public:
  // Null when the format is not stored, a size is not positive or too large, or a YUY2
  // width is odd.
  static IDirect3DSurface9* Create(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage,
                                   bool lockable);

  HRESULT GetDesc(D3DSURFACE_DESC* desc) const;
  // Locks all of the surface (rect null) or a rectangle inside it; fails while locked or
  // while a drawing context is out, or when the surface is not lockable.
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT UnlockRect();
  // A drawing context on the surface's pixels (not for YUY2); one at a time, not while locked.
  HRESULT GetDC(HDC* dc);
  HRESULT ReleaseDC(HDC dc);

  // Direct access for the device and the tests (not counted as a lock).
  gfx::PixelView View() { return {pixels_.data(), width_, height_, pitch_, format_}; }
  bool Busy() const { return locked_ || dc_ != nullptr; }

 private:
  IDirect3DSurface9() = default;
  ~IDirect3DSurface9() override;

  std::vector<uint8_t> pixels_;
  int width_ = 0;
  int height_ = 0;
  int pitch_ = 0;
  D3DFORMAT format_ = D3DFMT_UNKNOWN;
  D3DPOOL pool_ = D3DPOOL_DEFAULT;
  DWORD usage_ = 0;
  bool lockable_ = false;
  bool locked_ = false;
  HDC dc_ = nullptr;
};

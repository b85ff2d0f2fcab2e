// Device fonts: text drawn on a device's back buffer in an ARGB colour (its alpha
// weighs the text over the pixels beneath), clipped to and aligned in a rectangle.
// DT_VCENTER and DT_BOTTOM apply to multi-line text too.
#pragma once
#include <memory>

#include "platform/gfx/gdi_types.h"
#include "platform/gfx/gfx_types.h"
#include "platform/gfx/ref_counted.h"

class IDirect3DDevice9;
namespace gfx {
class TextFont;
}

struct D3DXFONT_DESCW {
  int32_t Height;  // > 0 cell height, < 0 character height, in pixels
  UINT Width;
  UINT Weight;
  UINT MipLevels;
  BOOL Italic;
  BYTE CharSet;
  BYTE OutputPrecision;
  BYTE Quality;
  BYTE PitchAndFamily;
  WCHAR FaceName[LF_FACESIZE];
};

class ID3DXFont final : public gfx::RefCounted {
 public:
  // sprite must be null; count -1 means up to the terminating zero; a null rect places the
  // text at the top left without clipping. Returns the height of the text drawn, 0 on failure.
  int DrawTextW(void* sprite, const WCHAR* text, int count, RECT* rect, DWORD format, D3DCOLOR color);
  HRESULT GetDesc(D3DXFONT_DESCW* desc) const;

 private:
  friend HRESULT D3DXCreateFontIndirectW(IDirect3DDevice9*, const D3DXFONT_DESCW*, ID3DXFont**);
  ID3DXFont(IDirect3DDevice9* device, const D3DXFONT_DESCW& desc, std::shared_ptr<gfx::TextFont> font);
  ~ID3DXFont() override;

  IDirect3DDevice9* device_;  // referenced
  D3DXFONT_DESCW desc_;
  std::shared_ptr<gfx::TextFont> font_;
};

HRESULT D3DXCreateFontIndirectW(IDirect3DDevice9* device, const D3DXFONT_DESCW* desc, ID3DXFont** font);
HRESULT D3DXCreateFontW(IDirect3DDevice9* device, int height, UINT width, UINT weight, UINT mipLevels, BOOL italic,
                        DWORD charSet, DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily,
                        const WCHAR* faceName, ID3DXFont** font);

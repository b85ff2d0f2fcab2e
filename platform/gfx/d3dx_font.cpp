/*
 * Implements device fonts that draw wide-character text onto the device's back buffer through a
 * gfx::TextFont, along with the two creation functions. D3DXCreateFontW packs its arguments into a
 * descriptor and forwards it to D3DXCreateFontIndirectW, which turns the descriptor into a
 * FontRequest and wraps the resulting TextFont. Each font holds a reference on its device for its
 * whole life.
 */
#include "platform/gfx/d3dx_font.h"

#include <string_view>

#include "platform/gfx/device.h"
#include "platform/gfx/gfx_config.h"
#include "platform/gfx/surface.h"
#include "platform/gfx/text_font.h"

ID3DXFont::ID3DXFont(IDirect3DDevice9* device, const D3DXFONT_DESCW& desc, std::shared_ptr<gfx::TextFont> font)
    : device_(device), desc_(desc), font_(std::move(font)) {
  // Paired with the Release in the destructor, so the device outlives the font.
  device_->AddRef();
}

ID3DXFont::~ID3DXFont() { device_->Release(); }

int ID3DXFont::DrawTextW(void* sprite, const WCHAR* text, int count, RECT* rect, DWORD format, D3DCOLOR color) {
  // Drawing through a sprite is not supported and returns 0, as does null text.
  if (sprite || !text) return 0;
  IDirect3DSurface9* target = device_->RenderTarget();
  if (!target || target->Busy()) return 0;
  // A negative count takes the text up to its terminating zero.
  const std::u16string_view s = count < 0 ? std::u16string_view(text) : std::u16string_view(text, size_t(count));
  RECT placed = rect ? *rect : RECT{0, 0, 0, 0};
  // With no rectangle, the text starts at the origin and is not clipped.
  if (!rect) format |= DT_NOCLIP;
  // The colour is split into its low 24 RGB bits and its top byte as alpha; for example,
  // 0x80FF0000 gives 0xFF0000 with alpha 128.
  gfx::TextStyle style{format, color & 0x00FFFFFFu, static_cast<int>(color >> 24), true};
  const int height = font_->Draw(target->View(), s, placed, style);
  // With DT_CALCRECT, the caller's rectangle receives the area the text took.
  if (rect && (format & DT_CALCRECT)) *rect = placed;
  return height;
}

HRESULT ID3DXFont::GetDesc(D3DXFONT_DESCW* desc) const {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

HRESULT D3DXCreateFontIndirectW(IDirect3DDevice9* device, const D3DXFONT_DESCW* desc, ID3DXFont** font) {
  if (!font) return D3DERR_INVALIDCALL;
  *font = nullptr;
  // The out-pointer is cleared first, so the caller sees null on every failure after this point.
  if (!device || !desc) return D3DERR_INVALIDCALL;
  if (gfx::ShouldFail(gfx::FailPoint::CreateFont)) return D3DERR_NOTAVAILABLE;
  gfx::FontRequest request;
  request.height = desc->Height;
  request.weight = static_cast<int>(desc->Weight);
  request.italic = desc->Italic != 0;
  size_t n = 0;
  while (n < LF_FACESIZE && desc->FaceName[n]) ++n;
  request.face.assign(desc->FaceName, n);
  std::shared_ptr<gfx::TextFont> text = gfx::TextFont::Create(request);
  if (!text) return D3DERR_NOTAVAILABLE;
  *font = new ID3DXFont(device, *desc, std::move(text));
  return D3D_OK;
}

HRESULT D3DXCreateFontW(IDirect3DDevice9* device, int height, UINT width, UINT weight, UINT mipLevels, BOOL italic,
                        DWORD charSet, DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily,
                        const WCHAR* faceName, ID3DXFont** font) {
  D3DXFONT_DESCW desc{};
  desc.Height = height;
  desc.Width = width;
  desc.Weight = weight;
  desc.MipLevels = mipLevels;
  desc.Italic = italic;
  desc.CharSet = static_cast<BYTE>(charSet);
  desc.OutputPrecision = static_cast<BYTE>(outputPrecision);
  desc.Quality = static_cast<BYTE>(quality);
  desc.PitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // At most LF_FACESIZE - 1 characters are copied, so the zero-initialised descriptor keeps a
  // terminator; a null faceName leaves the face empty.
  for (int i = 0; faceName && i < LF_FACESIZE - 1 && faceName[i]; ++i) desc.FaceName[i] = faceName[i];
  return D3DXCreateFontIndirectW(device, &desc, font);
}

// Loading a surface from pixels in memory: an area of the caller's pixels, in one of the
// device's formats, point-sampled (and converted) onto an area of a surface, the way
// StretchRect does between two surfaces. Lets a caller draw pixels it keeps itself
// without first copying them into a surface of their own.
#pragma once
#include "platform/gfx/gfx_types.h"

class IDirect3DSurface9;

constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;

// Palettes must be null and the colour key 0. srcRect is required and gives the area of the
// source, whose rows are srcPitch bytes apart from srcMemory (the pixel at (0, 0)); a null
// destRect means the whole surface. D3DX_FILTER_POINT stretches; D3DX_FILTER_NONE needs
// areas of the same size. D3DERR_INVALIDCALL for anything else, an area outside the
// surface, a locked surface or formats that cannot be combined (YUY2 takes only YUY2).
HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* destSurface, const void* destPalette, const RECT* destRect,
                                  const void* srcMemory, D3DFORMAT srcFormat, UINT srcPitch, const void* srcPalette,
                                  const RECT* srcRect, DWORD filter, D3DCOLOR colorKey);

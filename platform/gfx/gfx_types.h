// Vocabulary of the software graphics device: result codes, pixel formats and the
// parameter records of adapters, devices and surfaces, with the standard numbers so
// that values stored or compared by the system's code keep their meaning.
#pragma once
#include "platform/win/types.h"

using D3DCOLOR = DWORD;  // 0xAARRGGBB

// Declared and never defined, so HMONITOR is a distinct pointer type that is only compared and
// cast; the values gfx_config.cpp accepts are the adapter index plus one.
struct HMONITOR__;
using HMONITOR = HMONITOR__*;

// Puts the code into the low bits of a fixed high part: D3DERR_NOTFOUND is 0x88760000 | 2150, that
// is 0x88760866.
constexpr HRESULT MakeGfxResult(uint32_t code) { return static_cast<HRESULT>(0x88760000u | code); }
constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = MakeGfxResult(380);
constexpr HRESULT D3DERR_NOTFOUND = MakeGfxResult(2150);
constexpr HRESULT D3DERR_DEVICELOST = MakeGfxResult(2152);
constexpr HRESULT D3DERR_DEVICENOTRESET = MakeGfxResult(2153);
constexpr HRESULT D3DERR_NOTAVAILABLE = MakeGfxResult(2154);
constexpr HRESULT D3DERR_INVALIDCALL = MakeGfxResult(2156);

constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;
constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;

// Packs four characters low byte first, so 'Y' lands in bits 0 to 7 and '2' in bits 24 to 31; each
// char passes through uint8_t first, so a negative char cannot spread sign bits into the higher
// bytes.
constexpr DWORD MakeFourCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<uint8_t>(a)) | (static_cast<DWORD>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<DWORD>(static_cast<uint8_t>(c)) << 16) | (static_cast<DWORD>(static_cast<uint8_t>(d)) << 24);
}

// DWORD underneath, so a FourCC such as YUY2 fits beside the small numbered formats; the
// pixel-format table knows exactly the five named here besides D3DFMT_UNKNOWN.
enum D3DFORMAT : DWORD {
  // Zero doubles as the failure result of ParseFormat.
  D3DFMT_UNKNOWN = 0,
  D3DFMT_R8G8B8 = 20,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_R5G6B5 = 23,
  D3DFMT_YUY2 = MakeFourCC('Y', 'U', 'Y', '2'),
};

enum D3DPOOL : DWORD { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };
enum D3DDEVTYPE : DWORD { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3 };
enum D3DRESOURCETYPE : DWORD { D3DRTYPE_SURFACE = 1 };
enum D3DMULTISAMPLE_TYPE : DWORD { D3DMULTISAMPLE_NONE = 0 };
enum D3DSWAPEFFECT : DWORD { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };
enum D3DBACKBUFFER_TYPE : DWORD { D3DBACKBUFFER_TYPE_MONO = 0 };
enum D3DTEXTUREFILTERTYPE : DWORD { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };

// The DWORD flags from here on are single bits and can be combined with |.
constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0;
// The capability bit that AdapterConfig::devCaps carries by default.
constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
constexpr DWORD D3DLOCK_READONLY = 0x10;
constexpr DWORD D3DLOCK_DISCARD = 0x2000;

struct D3DDISPLAYMODE {
  UINT Width;
  UINT Height;
  UINT RefreshRate;
  D3DFORMAT Format;
};

// The part of the device capabilities the system reads.
struct D3DCAPS9 {
  D3DDEVTYPE DeviceType;
  UINT AdapterOrdinal;
  DWORD DevCaps;
};

struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth;
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  UINT Width;
  UINT Height;
};

// Pitch is the signed byte distance between the starts of consecutive rows, of the same kind as
// PixelView::pitch, which Row multiplies by y after widening to ptrdiff_t.
struct D3DLOCKED_RECT {
  int32_t Pitch;
  void* pBits;
};

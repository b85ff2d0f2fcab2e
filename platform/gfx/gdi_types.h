// Vocabulary of the 2D drawing layer: handles, colour references, font and bitmap
// records and the flag values of the calls, with their standard numbers.
#pragma once
#include "platform/win/types.h"

using COLORREF = DWORD;  // 0x00BBGGRR
// Red sits in the low byte and blue in bits 16..23, so RGB(1,2,3) is 0x00030201.
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
// These are the inverses of RGB: GetRValue(0x00030201) is 1 and GetBValue of it is 3.
constexpr uint8_t GetRValue(COLORREF c) { return c & 255; }
constexpr uint8_t GetGValue(COLORREF c) { return (c >> 8) & 255; }
constexpr uint8_t GetBValue(COLORREF c) { return (c >> 16) & 255; }

// Distinct incomplete types make each handle a separate pointer type, so an HPEN cannot be passed
// where an HBRUSH is expected. Any of them still converts to HGDIOBJ.
struct HDC__;
struct HBITMAP__;
struct HPEN__;
struct HBRUSH__;
struct HFONT__;
using HDC = HDC__*;
using HBITMAP = HBITMAP__*;
using HPEN = HPEN__*;
using HBRUSH = HBRUSH__*;
using HFONT = HFONT__*;
using HGDIOBJ = void*;

// Text drawing flags.
constexpr UINT DT_TOP = 0x0;
// DT_TOP and DT_LEFT are zero. They are the defaults and cannot be detected by masking.
constexpr UINT DT_LEFT = 0x0;
constexpr UINT DT_CENTER = 0x1;
constexpr UINT DT_RIGHT = 0x2;
constexpr UINT DT_VCENTER = 0x4;
constexpr UINT DT_BOTTOM = 0x8;
constexpr UINT DT_SINGLELINE = 0x20;
constexpr UINT DT_NOCLIP = 0x100;
constexpr UINT DT_CALCRECT = 0x400;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr int PS_SOLID = 0;
constexpr DWORD SRCCOPY = 0x00CC0020;
// These are the selectors GetStockObject accepts. Any other number gives null there.
constexpr int NULL_BRUSH = 5;
constexpr int NULL_PEN = 8;
constexpr int COLORONCOLOR = 3;
constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT LR_LOADFROMFILE = 0x10;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;

constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_SEMIBOLD = 600;
constexpr int FW_BOLD = 700;
constexpr int FW_HEAVY = 900;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
// A face name holds up to 32 UTF-16 units, counting the terminator if there is one.
constexpr int LF_FACESIZE = 32;

// Height > 0: cell height (ascent + descent) in pixels; < 0: character (em) height; 0: 16.
struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};

// This is the layout GetObjectW fills for a bitmap: type, width, height, bytes per row, planes,
// bits per pixel and a bits pointer.
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;
};

#pragma pack(push, 2)
// Packing to 2 puts bfSize right after bfType, so the struct matches the 14-byte file header, as
// the assertion below checks.
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

// A negative biHeight means rows run top-down, and a positive one means bottom-up. GetDIBits uses
// the sign to choose the row order.
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// The bytes run blue, green, red, the same order as 24- and 32-bit DIB pixel data.
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
// A header followed by a one-entry colour table. GetDIBits reads and writes only the header.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

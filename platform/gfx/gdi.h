// 2D drawing on drawing contexts, in the manner of the classic graphics device
// interface: memory contexts with a selected 32-bit bitmap, or a surface's context
// (IDirect3DSurface9::GetDC); pens, solid brushes and fonts; fills, frames, lines,
// text, copies and point-sampled stretches; bitmaps loaded from BMP files and read back
// as DIB rows.
#pragma once
#include <cstddef>

#include "platform/gfx/gdi_types.h"

// Contexts and objects.
HDC CreateCompatibleDC(HDC dc);  // a memory context; dc may be null (the screen)
BOOL DeleteDC(HDC dc);           // memory contexts only
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);  // 32-bit, black
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);  // the previous object of that kind, null on failure
BOOL DeleteObject(HGDIOBJ object);             // fails for stock objects and selected bitmaps
HGDIOBJ GetStockObject(int which);             // NULL_BRUSH, NULL_PEN
// Fills a BITMAP (for a bitmap) or a LOGFONTW (for a font); returns the bytes written, 0 on failure.
int GetObjectW(HGDIOBJ object, int size, void* out);

HPEN CreatePen(int style, int width, COLORREF color);  // PS_SOLID; width 0 counts as 1
HBRUSH CreateSolidBrush(COLORREF color);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const WCHAR* faceName);
HFONT CreateFontIndirectW(const LOGFONTW* logfont);

// Context state.
int SetBkMode(HDC dc, int mode);  // previous mode, 0 on failure
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetStretchBltMode(HDC dc, int mode);  // stretches always sample the nearest pixel

// Drawing. Everything is clipped to the context's pixels.
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// A line with the selected pen from the current position up to (x, y); a wide pen is a
// square of its width centred on the line.
BOOL LineTo(HDC dc, int x, int y);
// Interior with the selected brush, outline with the selected pen (right and bottom exclusive).
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);  // one pixel wide
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                DWORD rop);

// Text with the selected font and text colour (background painted only in OPAQUE mode).
// count -1 means up to the terminating zero.
BOOL TextOutW(HDC dc, int x, int y, const WCHAR* text, int count);
int DrawTextW(HDC dc, const WCHAR* text, int count, RECT* rect, UINT format);
BOOL GetTextExtentPoint32W(HDC dc, const WCHAR* text, int count, SIZE* size);

// Rows of a bitmap in DIB form. With bits null fills in the header (32 bits, bottom-up,
// image size); else copies `lines` rows from `start` (counted from the bottom for a positive
// height) at the header's 24 or 32 bits, rows padded to 4 bytes. Returns the rows copied.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);

// A bitmap from a BMP file (no instance, IMAGE_BITMAP, LR_LOADFROMFILE), resized to cx x cy
// unless both are 0. The name is UTF-16; backslashes separate directories. Null on failure.
HANDLE LoadImageW(HINSTANCE instance, const WCHAR* name, UINT type, int cx, int cy, UINT flags);
// The same from BMP bytes in memory (a bitmap compiled into a library).
HBITMAP LoadBitmapFromMemory(const void* data, size_t size, int cx, int cy);

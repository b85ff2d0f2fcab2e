// Icons: a program adds its icon images as resources of its module by number, LoadIconW finds
// them, and a window keeps the big and small icons it is given with WM_SETICON. A window is
// minimised (iconic) while its style carries WS_MINIMIZE.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/win/types.h"

#define WM_GETICON 0x007Fu
#define ICON_SMALL 0
#define ICON_BIG 1

// Rows top-down, 0xAARRGGBB per pixel; pixels with alpha 0 are transparent.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// Makes `image` icon resource `id` of `module`; adding the same one again keeps the first.
// A resource's handle lives as long as the process (the system's shared icons do the same).
void AddIconResource(HINSTANCE module, WORD id, IconImage image);
// The icon resource named by MAKEINTRESOURCEW(id) of `module`; null when there is none.
HICON LoadIconW(HINSTANCE module, LPCWSTR name);
// The image of an icon from LoadIconW; null for any other handle.
const IconImage* GetIconImage(HICON icon);

BOOL IsIconic(HWND window);

// The default handling of WM_SETICON (stores the icon of wParam's kind, returns the one it
// replaces) and WM_GETICON (returns it).
LRESULT DefWindowIconMessage(HWND window, UINT message, WPARAM kind, LPARAM icon);
// The icon of `kind` (ICON_BIG, ICON_SMALL) the default handling of WM_SETICON keeps for the
// window, read from any thread without a message; null when it keeps none.
HICON KeptWindowIcon(HWND window, WPARAM kind);

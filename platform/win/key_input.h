// Keyboard input for the on-screen layer, hosts and tests: what a keyboard would deliver to a
// top-level window.
//
// The message goes to the window with the keyboard focus on the thread that owns `topLevel`
// when that window is `topLevel` or one of its descendants, else to `topLevel` itself; it is
// posted to that thread. WM_KEYDOWN and WM_KEYUP carry a virtual-key code in wParam, WM_CHAR
// one UTF-16 code unit.
#pragma once
#include "platform/win/messages.h"
#include "platform/win/types.h"

#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E
#define VK_F1 0x70

// Returns the window the message was posted to, or null (dead window, or a message that is
// not keyboard input).
HWND InjectKeyInput(HWND topLevel, UINT message, WPARAM key, LPARAM lParam = 0);

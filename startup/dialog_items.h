// The child windows of the start-up dialog: a text label and a push button. A button click, and
// Enter or Escape pressed on either item, reach the dialog as WM_COMMAND and WM_KEYDOWN.
#pragma once
#include "platform/win/key_input.h"
#include "platform/win/types.h"

#define IDOK 1
#define IDCANCEL 2
#define BN_CLICKED 0

// Registers the item classes once per process.
void RegisterDialogItemClasses();

HWND CreateDialogLabel(HWND dialog, int id, const RECT& rect, LPCWSTR text);
HWND CreateDialogButton(HWND dialog, int id, const RECT& rect, LPCWSTR text);

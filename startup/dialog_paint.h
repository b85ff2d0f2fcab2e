// Draws the start-up dialog into its window's pixel store: the grey face, the text item
// centred in its rectangle and the OK button as a framed face with its text.
#pragma once
#include "platform/win/types.h"

void PaintStartupDialog(HWND dialog);

// Draws the icon centred in the dialog's client area over what is there (its transparent
// pixels leave it), as a minimised dialog shows itself.
void PaintMinimisedIcon(HWND dialog, HICON icon);

// System metrics. The screen size is 1920 x 1080 unless the display layer sets the real one.
#pragma once
#include "platform/win/types.h"

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37

// Unknown indexes give 0.
int GetSystemMetrics(int index);
void SetScreenMetrics(int width, int height);

// Two presses of the same button within this many milliseconds (and within the
// SM_CXDOUBLECLK x SM_CYDOUBLECLK rectangle) make a double click.
UINT GetDoubleClickTime();

// The program's icon, resource 128 of its own module (the null module, as LoadIconW takes the
// program's own resources): a 32x32 image of an erased control, added on first use.
#pragma once
#include "platform/win/types.h"

inline constexpr WORD kStartupIconId = 128;

// Adds the icon resource (once) and loads it.
HICON LoadStartupIcon();

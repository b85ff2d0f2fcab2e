// Millisecond clocks from a monotonic source: the 32-bit forms wrap after about 49.7 days.
#pragma once
#include <cstdint>

#include "platform/win/types.h"

DWORD GetTickCount();
uint64_t GetTickCount64();
DWORD timeGetTime();

/*
 * Derives millisecond clocks from std::chrono::steady_clock; the 32-bit forms keep only the low 32
 * bits of the 64-bit count.
 */
#include "platform/win/tick.h"

#include <chrono>

uint64_t GetTickCount64() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
DWORD timeGetTime() { return static_cast<DWORD>(GetTickCount64()); }

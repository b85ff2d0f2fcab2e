// The host side of a control test: a plain window class for the host's window,
// and this thread's message pump for a while or until a condition holds.
#pragma once
#include <chrono>

#include "platform/win/win.h"

class HostWindow : public CWindowImpl<HostWindow> {
 public:
  BEGIN_MSG_MAP(HostWindow)
  END_MSG_MAP()
};

// Handles this thread's messages for `ms` milliseconds.
inline void PumpFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  MSG message;
  while (std::chrono::steady_clock::now() < end) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(1);
  }
}

// Handles this thread's messages until done() holds or 10 s passed; answers done().
template <class Done>
bool PumpUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  MSG message;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(1);
  }
  return true;
}

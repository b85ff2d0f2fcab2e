// CMMTimer: the images-per-second timer. A periodic 1 ms multimedia timer counts ticks; on
// every 1000th tick it hands the pictures counted since the last report to the control's
// window as WM_IPS_REPORT (sent, so the figure is stored on the window's thread) and starts
// counting again. The decode threads add to the frame counter from their own threads.
//
// Deleting the timer from the window's thread cannot deadlock with a report being sent to
// that window: the kill handles the pending send while it waits for the callback to end.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/win/mm_timer.h"
#include "platform/win/synch.h"

// Private message: wParam = pictures decoded in the last second, lParam 0.
inline constexpr UINT WM_IPS_REPORT = 1234;  // WM_USER + 210

class CMMTimer {
 public:
  static constexpr uint64_t kTicksPerReport = 1000;

  // requested: the timer resolution in ms, raised to the device's minimum and lowered to
  // its maximum period (0 asks for the finest).
  explicit CMMTimer(UINT requested);
  virtual ~CMMTimer();
  CMMTimer(const CMMTimer&) = delete;
  CMMTimer& operator=(const CMMTimer&) = delete;

  // The window that receives WM_IPS_REPORT; set before Start.
  void SetWindow(HWND window) { m_window.store(window); }
  // Starts the timer (periodic unless oneShot); false when no timer could be set.
  bool Start(UINT delay, bool oneShot);

  // Called by the decode threads for every decoded picture.
  void CountFrame() { m_frames.fetch_add(1, std::memory_order_relaxed); }
  int32_t PendingFrames() const { return m_frames.load(std::memory_order_relaxed); }

  UINT Resolution() const { return m_resolution; }
  UINT TimerId() const { return m_timerId; }

  // One tick: run by the timer's callback; public so the report rule can be driven directly.
  void OnTimer();

 private:
  static void TimerProc(UINT id, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

  CRITICAL_SECTION m_lock{};  // kept for the object's layout; never taken
  std::atomic<uint64_t> m_ticks{0};
  std::atomic<HWND> m_window{nullptr};
  std::atomic<int32_t> m_frames{0};
  UINT m_resolution = 0;
  UINT m_timerId = 0;
};

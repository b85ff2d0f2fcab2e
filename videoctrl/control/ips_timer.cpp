/*
 * Sets the timer resolution within the device's range, runs a multimedia timer whose static
 * callback forwards to OnTimer, and on every thousandth tick sends the picture count to the window
 * and resets it; destruction kills the timer before ending the period.
 */
#include "videoctrl/control/ips_timer.h"

#include <algorithm>

#include "platform/win/messages.h"

CMMTimer::CMMTimer(UINT requested) {
  InitializeCriticalSection(&m_lock);
  TIMECAPS caps{};
  // When the caps cannot be read, m_resolution stays 0, so the destructor skips timeEndPeriod.
  if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) return;
  // Example: requested 0 with wPeriodMin 1 gives 1.
  m_resolution = std::min(std::max(requested, caps.wPeriodMin), caps.wPeriodMax);
  timeBeginPeriod(m_resolution);
}

CMMTimer::~CMMTimer() {
  if (m_timerId && timeKillEvent(m_timerId) == TIMERR_NOERROR) m_timerId = 0;
  if (m_resolution) {
    timeEndPeriod(m_resolution);
    m_resolution = 0;
  }
  DeleteCriticalSection(&m_lock);
}

bool CMMTimer::Start(UINT delay, bool oneShot) {
  m_ticks.store(0);
  const UINT flags = (oneShot ? TIME_ONESHOT : TIME_PERIODIC) | TIME_CALLBACK_FUNCTION;
  const MMRESULT id = timeSetEvent(delay, m_resolution, &CMMTimer::TimerProc, reinterpret_cast<DWORD_PTR>(this), flags);
  if (id == 0) return false;
  m_timerId = id;
  return true;
}

void CMMTimer::OnTimer() {
  const uint64_t ticks = m_ticks.fetch_add(1) + 1;
  if (ticks % kTicksPerReport != 0) return;
  // Exchange zeroes the counter in one step, so pictures counted during the send go into the next
  // report.
  const int32_t frames = m_frames.exchange(0);
  SendMessageW(m_window.load(), WM_IPS_REPORT, static_cast<WPARAM>(frames), 0);
}

void CMMTimer::TimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  reinterpret_cast<CMMTimer*>(user)->OnTimer();
}

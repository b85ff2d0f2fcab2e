// The periodic millisecond timer and its kill.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/win/win.h"

namespace {

constexpr UINT kReport = WM_USER + 210;

void CountTick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  ++*reinterpret_cast<std::atomic<int>*>(user);
}

// Waits until `ticks` reaches `count`. A loaded machine may run a timer's thread late by far
// more than its period, so the wait gives up only after seconds; false then.
bool WaitForTicks(const std::atomic<int>& ticks, int count) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ticks.load() < count) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(MmTimer, PeriodicTicksStopAtKill) {
  std::atomic<int> ticks{0};
  MMRESULT id = timeSetEvent(1, 0, CountTick, reinterpret_cast<DWORD_PTR>(&ticks), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitForTicks(ticks, 20)) << ticks.load();
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  int atKill = ticks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(ticks.load(), atKill) << "no callback after the kill returned";
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
  EXPECT_EQ(timeSetEvent(0, 0, CountTick, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(1, 0, nullptr, 0, TIME_PERIODIC), 0u);
}

TEST(MmTimer, OneShotFiresOnce) {
  std::atomic<int> ticks{0};
  MMRESULT id = timeSetEvent(5, 0, CountTick, reinterpret_cast<DWORD_PTR>(&ticks), TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitForTicks(ticks, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a second tick would come within a period
  EXPECT_EQ(ticks.load(), 1);
  timeKillEvent(id);
}

// The window receives one report per tick; its owner thread kills the timer while a callback
// is blocked sending to it.
class CReportWindow : public CWindowImpl<CReportWindow> {
 public:
  std::atomic<int> reports{0};
  BEGIN_MSG_MAP(CReportWindow)
    MESSAGE_HANDLER(kReport, OnReport)
  END_MSG_MAP()
  LRESULT OnReport(UINT, WPARAM, LPARAM, BOOL&) {
    ++reports;
    return 0;
  }
};

struct BlockingTimer {
  HWND window = nullptr;
  std::atomic<bool> inCallback{false};
  std::atomic<bool> killReturned{false};
  std::atomic<int> callbacksAfterKill{0};
};

void SendingTick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* state = reinterpret_cast<BlockingTimer*>(user);
  if (state->killReturned) ++state->callbacksAfterKill;
  state->inCallback = true;
  SendMessageW(state->window, kReport, 0, 0);  // blocks until the window's thread handles it
}

TEST(MmTimer, KillDoesNotDeadlockWithCallbackBlockedInSendToTheKillingThread) {
  CReportWindow window;
  ASSERT_TRUE(window.Create(nullptr, RECT{0, 0, 10, 10}));
  BlockingTimer state;
  state.window = window.m_hWnd;
  MMRESULT id = timeSetEvent(1, 0, SendingTick, reinterpret_cast<DWORD_PTR>(&state), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  // Not pumping: the first callback is now stuck in its send to this thread.
  while (!state.inCallback) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(window.reports.load(), 0);

  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);  // would hang here if the kill could deadlock
  state.killReturned = true;
  EXPECT_GE(window.reports.load(), 1) << "the blocked send was served while the kill waited";
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(state.callbacksAfterKill.load(), 0);
}

// Counted once the kill returned, so that the test's own kill comes after it.
std::atomic<int> g_selfKillTicks{0};
void KillSelf(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  ++g_selfKillTicks;
}

TEST(MmTimer, KillFromInsideItsOwnCallbackStopsIt) {
  g_selfKillTicks = 0;
  MMRESULT id = timeSetEvent(1, 0, KillSelf, 0, TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitForTicks(g_selfKillTicks, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // 30 periods: a live timer would tick again
  EXPECT_EQ(g_selfKillTicks.load(), 1);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
}

TEST(MmTimer, CapsAndPeriods) {
  TIMECAPS caps{};
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof(caps)), MMSYSERR_NOERROR);
  EXPECT_EQ(caps.wPeriodMin, 1u);
  EXPECT_GE(caps.wPeriodMax, 1000u);
  EXPECT_EQ(timeBeginPeriod(caps.wPeriodMin), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), TIMERR_NOERROR);
  EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
}

}  // namespace

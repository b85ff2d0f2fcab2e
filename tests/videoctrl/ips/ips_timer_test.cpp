#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/win/win.h"
#include "videoctrl/control/ips_timer.h"

namespace {

// A window that records the figures of WM_IPS_REPORT.
class ReportWindow : public CWindowImpl<ReportWindow> {
 public:
  BEGIN_MSG_MAP(ReportWindow)
    MESSAGE_HANDLER(WM_IPS_REPORT, OnReport)
  END_MSG_MAP()

  LRESULT OnReport(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    reports.push_back(static_cast<int32_t>(wParam));
    EXPECT_EQ(lParam, 0);
    return 0;
  }
  std::vector<int32_t> reports;
};

struct WindowFixture : ::testing::Test {
  void SetUp() override { ASSERT_NE(window.Create(nullptr, RECT{0, 0, 64, 64}, nullptr, WS_OVERLAPPED), nullptr); }
  void TearDown() override {
    if (window.IsWindow()) window.DestroyWindow();
  }
  // Handles messages until `count` reports arrived or 10 s passed (a guard against hangs).
  bool PumpUntilReports(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    MSG message;
    while (window.reports.size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      Sleep(1);
    }
    return true;
  }
  ReportWindow window;
};

TEST_F(WindowFixture, EveryThousandthTickReportsTheFramesSinceTheLastReport) {
  CMMTimer timer(0);
  timer.SetWindow(window);
  for (int i = 0; i < 5; ++i) timer.CountFrame();
  for (int tick = 1; tick < 1000; ++tick) timer.OnTimer();
  EXPECT_TRUE(window.reports.empty());
  timer.OnTimer();  // tick 1000
  EXPECT_EQ(window.reports, (std::vector<int32_t>{5}));
  EXPECT_EQ(timer.PendingFrames(), 0);

  for (int tick = 1; tick <= 1000; ++tick) {
    if (tick % 100 == 0) timer.CountFrame();
    timer.OnTimer();
  }
  for (int tick = 1; tick <= 1000; ++tick) timer.OnTimer();
  EXPECT_EQ(window.reports, (std::vector<int32_t>{5, 10, 0}));
}

TEST_F(WindowFixture, ResolutionIsTheDevicesFinestForARequestOfZero) {
  TIMECAPS caps{};
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
  CMMTimer timer(0);
  EXPECT_EQ(timer.Resolution(), caps.wPeriodMin);
  CMMTimer coarse(0xFFFFFFFFu);
  EXPECT_EQ(coarse.Resolution(), caps.wPeriodMax);
}

// Frames counted from four threads at once all reach the reports: the counter's increments
// and its read-and-reset do not lose any.
TEST_F(WindowFixture, RunningTimerReportsEveryFrameCountedFromOtherThreads) {
  auto timer = std::make_unique<CMMTimer>(0);
  timer->SetWindow(window);
  ASSERT_TRUE(timer->Start(1, false));
  ASSERT_NE(timer->TimerId(), 0u);
  constexpr int kPerThread = 20000;
  std::vector<std::thread> counters;
  for (int t = 0; t < 4; ++t)
    counters.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) timer->CountFrame();
    });
  for (auto& counter : counters) counter.join();
  ASSERT_TRUE(PumpUntilReports(1));
  timer.reset();
  int64_t total = 0;
  for (int32_t figure : window.reports) total += figure;
  EXPECT_EQ(total, 4 * kPerThread);
}

// Waits, without pumping, until the timer has taken the frame counted before its start: tick
// 1000 came and its report is on the way to the window. A loaded machine may run the timer's
// thread late by far more than its period, so the wait gives up only after seconds; false then.
bool WaitForReportUnderway(const CMMTimer& timer) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (timer.PendingFrames() != 0) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The window's thread deletes the timer while the timer's callback waits in its send to that
// window: the delete handles the send and returns.
TEST_F(WindowFixture, DeletingWhileAReportIsBeingSentDoesNotDeadlock) {
  for (int round = 0; round < 2; ++round) {
    window.reports.clear();
    auto timer = std::make_unique<CMMTimer>(0);
    timer->SetWindow(window);
    timer->CountFrame();
    ASSERT_TRUE(timer->Start(1, false));
    ASSERT_TRUE(WaitForReportUnderway(*timer)) << "tick 1000 did not come";
    Sleep(20);  // the callback is in its send by now, most often; the delete must handle it either way
    timer.reset();
    EXPECT_EQ(window.reports, (std::vector<int32_t>{1}));
  }
}

TEST(CMMTimerAlone, ReportToNoWindowIsHarmless) {
  CMMTimer timer(0);
  timer.CountFrame();
  for (int tick = 0; tick < 1000; ++tick) timer.OnTimer();
  EXPECT_EQ(timer.PendingFrames(), 0);
}

}  // namespace

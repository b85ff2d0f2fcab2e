// Events, waits, threads and critical sections.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/win/win.h"

namespace {

// All three events are manual-reset and start unsignalled. With 1 and 2 set, wait-any reports the
// lowest set index, 1. Wait-all still times out, because event 0 is never set.
TEST(Events, WaitAnyReturnsLowestSignalledIndexAndTimesOut) {
  HANDLE events[3];
  for (auto& e : events) e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 10), WAIT_TIMEOUT);
  SetEvent(events[2]);
  SetEvent(events[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1) << "manual reset stays signalled";
  ResetEvent(events[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_TIMEOUT);
  for (auto& e : events) CloseHandle(e);
}

// The event is auto-reset and starts signalled, so the first zero-timeout wait succeeds and takes
// the signal.
TEST(Events, AutoResetReleasesExactlyOneWait) {
  HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the wait took the signal";

  // Each signal releases one of the two waiters, the other waits on. The waits give up only
  // after seconds: a loaded machine may start a waiter late, and the test must not count that.
  std::atomic<int> woken{0};
  std::thread waiters[2];
  for (auto& t : waiters) {
    t = std::thread([&] {
      if (WaitForSingleObject(event, 20000) == WAIT_OBJECT_0) ++woken;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // most often both wait by now
  // This signal must release only one waiter. The loop waits up to 20 s for the first release,
  // then 30 ms more in which a wrong second release would show.
  SetEvent(event);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (woken.load() == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a second release would show by now
  EXPECT_EQ(woken.load(), 1);
  // The second signal releases the remaining waiter, so both threads end and the joins return.
  SetEvent(event);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 2) << "the second signal released the other waiter";
  CloseHandle(event);
}

TEST(Events, SignalFromAnotherThreadWakesAnInfiniteWait) {
  // events[0] is manual-reset and never set. events[1] is auto-reset and is set by the other
  // thread after 20 ms, so the infinite wait returns index 1.
  HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(events[1]);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  setter.join();
  for (auto& e : events) CloseHandle(e);
}

// After the close, every use of the handle fails. Wait counts of 0 or above MAXIMUM_WAIT_OBJECTS
// fail with WAIT_FAILED, and named events are not created.
TEST(Events, BadHandlesAndArgumentsFail) {
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(event));
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  HANDLE many[MAXIMUM_WAIT_OBJECTS + 1] = {};
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(0, many, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"named"), nullptr);
}

std::atomic<int> g_runs{0};
// The exit code is the parameter passed to CreateThread, so the test can read back 7.
DWORD CountingThread(void* parameter) {
  ++g_runs;
  return static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter));
}

TEST(Threads, CreatedSuspendedRunOnlyAfterResume) {
  g_runs = 0;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, CountingThread, reinterpret_cast<void*>(uintptr_t{7}), CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
  EXPECT_EQ(g_runs.load(), 0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // ResumeThread returns the previous suspend count, 1 for a thread created suspended.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(g_runs.load(), 1);
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "an ended thread stays signalled";
  EXPECT_TRUE(CloseHandle(thread));
  // Once the handle is closed ResumeThread fails with 0xFFFFFFFF, which is (DWORD)-1.
  EXPECT_EQ(ResumeThread(thread), 0xFFFFFFFFu);
}

struct Shared {
  CRITICAL_SECTION lock;
  int counter = 0;
};

// Each pass enters the lock twice and leaves it twice, so an owner's nested entry must not block.
DWORD AddMany(void* parameter) {
  auto* shared = static_cast<Shared*>(parameter);
  for (int i = 0; i < 10000; ++i) {
    EnterCriticalSection(&shared->lock);
    EnterCriticalSection(&shared->lock);  // recursive, as the platform's critical sections are
    ++shared->counter;
    LeaveCriticalSection(&shared->lock);
    LeaveCriticalSection(&shared->lock);
  }
  return 0;
}

// The counter reaches 4 × 10000 = 40000 only if no increment is lost. Wait-all returns
// WAIT_OBJECT_0 only once all four threads have ended.
TEST(Threads, CriticalSectionSerialisesAndWaitAllSeesEveryThreadEnd) {
  Shared shared;
  InitializeCriticalSection(&shared.lock);
  HANDLE threads[4];
  for (auto& t : threads) t = CreateThread(nullptr, 0, AddMany, &shared, 0, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(shared.counter, 40000);
  for (auto& t : threads) CloseHandle(t);
  DeleteCriticalSection(&shared.lock);
}

}  // namespace

/*
 * Runs each timer on its own detached thread, which waits on the timer's condition variable until
 * the next deadline or a stop request and then calls the callback. Live timers sit in one
 * process-wide table keyed by id. timeSetEvent puts a timer in the table before it starts the
 * thread. timeKillEvent takes the timer out, sets its stop flag and, unless it runs on the timer's
 * own thread, waits until RunTimer marks the timer finished.
 */
#include "platform/win/mm_timer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win/thread.h"
#include "platform/win/window_internal.h"

namespace winplat {
namespace {

constexpr UINT kMinPeriod = 1;
constexpr UINT kMaxPeriod = 1000000;
constexpr auto kMaxLag = std::chrono::milliseconds(100);

struct Timer {
  UINT id = 0;
  UINT delay = 0;
  bool periodic = false;
  LPTIMECALLBACK callback = nullptr;
  DWORD_PTR user = 0;

  std::mutex lock;
  std::condition_variable stopRequested;
  bool stop = false;                  // guarded by lock
  DWORD threadId = 0;                 // guarded by lock; the timer thread, set before any callback
  std::atomic<bool> finished{false};  // no callback runs any more
  std::shared_ptr<ThreadQueue> killer;  // guarded by lock; woken when finished
};

struct TimerTable {
  std::mutex lock;
  std::map<UINT, std::shared_ptr<Timer>> timers;
  UINT nextId = 1;
  std::atomic<int> periodRequests{0};
};

TimerTable& Timers() {
  // The table is allocated once and never freed, so timer threads still running while static
  // objects are destroyed at exit can still reach it.
  static auto* table = new TimerTable;
  return *table;
}

// finished is set and killer is read under the same lock that timeKillEvent uses to store killer.
// So either this call sees the killer's queue and wakes it, or the killer registers after finished
// is already true.
void FinishTimer(Timer& timer) {
  std::shared_ptr<ThreadQueue> killer;
  {
    std::lock_guard<std::mutex> guard(timer.lock);
    timer.finished = true;
    killer = timer.killer;
  }
  if (killer) WakeThreadQueue(killer);
}

void RunTimer(std::shared_ptr<Timer> timer) {
  using clock = std::chrono::steady_clock;
  {
    // Lets a kill from inside the callback know it must not wait for itself.
    std::lock_guard<std::mutex> guard(timer->lock);
    timer->threadId = GetCurrentThreadId();
  }
  const auto period = std::chrono::milliseconds(timer->delay);
  auto deadline = clock::now() + period;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(timer->lock);
      // The predicate is checked before any waiting, so a stop set before the thread got here ends
      // the timer with no callback at all. A true result means stopped; false means the deadline
      // passed.
      if (timer->stopRequested.wait_until(lock, deadline, [&] { return timer->stop; })) break;
    }
    timer->callback(timer->id, 0, timer->user, 0, 0);
    if (!timer->periodic) break;
    // Deadlines advance from the previous deadline, not from now. With a 10 ms delay from t=0 they
    // fall at 10, 20 and 30 ms.
    deadline += period;
    auto now = clock::now();
    // If the callback for 20 returns at 150, the next deadline 30 is 120 ms behind, which is over
    // kMaxLag. It becomes 160 instead, and the ticks in between are dropped.
    if (now - deadline > kMaxLag) deadline = now + period;
  }
  FinishTimer(*timer);
}

std::shared_ptr<Timer> TakeTimer(UINT id) {
  std::lock_guard<std::mutex> guard(Timers().lock);
  auto it = Timers().timers.find(id);
  if (it == Timers().timers.end()) return nullptr;
  auto timer = it->second;
  Timers().timers.erase(it);
  return timer;
}

}  // namespace
}  // namespace winplat

using namespace winplat;

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size) {
  if (caps == nullptr || size < sizeof(TIMECAPS)) return MMSYSERR_INVALPARAM;
  caps->wPeriodMin = kMinPeriod;
  caps->wPeriodMax = kMaxPeriod;
  return MMSYSERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT period) {
  if (period < kMinPeriod || period > kMaxPeriod) return TIMERR_NOCANDO;
  Timers().periodRequests++;
  return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period) {
  if (period < kMinPeriod || period > kMaxPeriod) return TIMERR_NOCANDO;
  Timers().periodRequests--;
  return TIMERR_NOERROR;
}

MMRESULT timeSetEvent(UINT delay, UINT /*resolution*/, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
  if (callback == nullptr || delay < kMinPeriod || delay > kMaxPeriod) return 0;
  auto timer = std::make_shared<Timer>();
  timer->delay = delay;
  timer->periodic = (flags & TIME_PERIODIC) != 0;
  timer->callback = callback;
  timer->user = user;
  {
    std::lock_guard<std::mutex> guard(Timers().lock);
    if (Timers().nextId == 0) return 0;  // ids are never reused
    timer->id = Timers().nextId++;
    Timers().timers.emplace(timer->id, timer);
  }
  try {
    // The timer is already in the table, so a timeKillEvent right after return finds it. If the
    // thread cannot be created, the entry is removed again.
    std::thread(RunTimer, timer).detach();
  } catch (...) {
    TakeTimer(timer->id);
    return 0;
  }
  return timer->id;
}

MMRESULT timeKillEvent(UINT timerId) {
  // Removing the entry first makes a second kill of the same id return TIMERR_NOCANDO.
  auto timer = TakeTimer(timerId);
  if (!timer) return TIMERR_NOCANDO;
  bool fromCallback;
  {
    std::lock_guard<std::mutex> guard(timer->lock);
    timer->stop = true;
    // threadId is 0 until RunTimer stores it, so a kill from another thread before then waits.
    // RunTimer then finds stop set and finishes without calling back.
    fromCallback = timer->threadId == GetCurrentThreadId();
    if (!fromCallback) timer->killer = CurrentThreadQueue();
  }
  timer->stopRequested.notify_all();
  if (!fromCallback) WaitHandlingSentMessages([&] { return timer->finished.load(); });
  return TIMERR_NOERROR;
}

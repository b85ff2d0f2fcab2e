/*
 * Runs one message queue per thread: CurrentThreadQueue creates it on first use and registers it
 * by thread id, and the thread_local QueueOwner closes and unregisters it when the thread ends.
 * Each queue holds sent messages, posted messages in sequence order, a quit flag, a paint flag and
 * timers, all guarded by the queue's lock and signalled through its condition variable.
 * GetMessageW, PeekMessageW and WaitMessage go through FetchMessage, which takes sends first, then
 * posted messages, quit, paint and due timers. Window procedures and window-table lookups are
 * always called with the queue lock released. A window record's fields are read under
 * WindowTableLock, never while holding a queue lock.
 */
#include <algorithm>
#include <unordered_map>

#include "platform/win/last_error.h"
#include "platform/win/thread.h"
#include "platform/win/tick.h"
#include "platform/win/window_internal.h"

namespace winplat {
namespace {

struct QueueRegistry {
  std::mutex lock;
  std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
};

// Allocated once and never deleted, so QueueOwner destructors can still reach it when threads end
// late, for example during process exit.
QueueRegistry& Registry() {
  static auto* registry = new QueueRegistry;
  return *registry;
}

// The result and done flag are written under the sender's lock, the same lock
// WaitHandlingSentMessages holds when it checks done, so the waiting sender cannot miss the wake.
void CompleteSend(const std::shared_ptr<SentMessage>& sent, LRESULT result) {
  {
    std::lock_guard<std::mutex> guard(sent->sender->lock);
    sent->result = result;
    sent->done = true;
  }
  sent->sender->changed.notify_all();
}

// The window procedure runs on the receiving thread; a window destroyed before the send is handled
// yields 0.
void HandleSend(const std::shared_ptr<SentMessage>& sent) {
  LRESULT result = 0;
  if (auto record = FindWindowRecord(sent->hwnd)) result = CallWindowRecord(record, sent->message, sent->wParam, sent->lParam);
  CompleteSend(sent, result);
}

// Ends the thread's queue when the thread ends: pending sends return 0, its windows go.
class QueueOwner {
 public:
  // Set by CurrentThreadQueue; stays null for a thread that never touched its queue, and the
  // destructor then does nothing.
  std::shared_ptr<ThreadQueue> queue;
  // closed is set first, under the lock, so PostToQueue, RequestThreadQuit and SendMessageW refuse
  // this queue from then on. Sends already queued are completed with 0 outside the lock so their
  // senders do not wait forever, and the registry entry goes last.
  ~QueueOwner() {
    if (!queue) return;
    std::deque<std::shared_ptr<SentMessage>> pending;
    {
      std::lock_guard<std::mutex> guard(queue->lock);
      queue->closed = true;
      pending.swap(queue->incomingSends);
      queue->posted.clear();
    }
    for (auto& sent : pending) CompleteSend(sent, 0);
    TakeWindowsOfThread(queue->threadId);
    std::lock_guard<std::mutex> guard(Registry().lock);
    Registry().queues.erase(queue->threadId);
  }
};

thread_local QueueOwner t_queueOwner;

// A range of 0..0 means every message. A window filter also accepts its descendants, while a
// thread message (null hwnd) passes only when the filter is null.
bool InFilter(const MSG& message, HWND window, UINT filterMin, UINT filterMax) {
  if (filterMin != 0 || filterMax != 0) {
    if (message.message < filterMin || message.message > filterMax) return false;
  }
  return window == nullptr || message.hwnd == window || IsChild(window, message.hwnd);
}

// Finds a window of this thread that needs painting (within the filter).
HWND FindWindowToPaint(DWORD threadId, HWND filter) {
  // Returns the first match in the order WindowsOfThread lists the windows; each needsPaint is
  // read under WindowTableLock.
  for (HWND window : WindowsOfThread(threadId)) {
    auto record = FindWindowRecord(window);
    if (!record) continue;
    bool needs;
    {
      std::lock_guard<std::mutex> guard(WindowTableLock());
      needs = record->needsPaint;
    }
    if (needs && (filter == nullptr || window == filter || IsChild(filter, window))) return window;
  }
  return nullptr;
}

// kQuit covers both a posted WM_QUIT and the quit flag set by PostQuitMessage or
// RequestThreadQuit.
enum class Fetch { kMessage, kQuit, kNothing };

// The first posted message within the filter. A filter asked again goes on where its last
// look stopped, so draining the matching messages from behind many others stays linear.
std::map<uint64_t, MSG>::iterator FindPosted(ThreadQueue& queue, HWND filter, UINT filterMin, UINT filterMax) {
  // Sequence numbers only grow and new posts go to the end, so no matching message can sit before
  // the saved position. For example, draining window A's messages at 1001 and 1005 behind 1000
  // others scans those 1000 once, not on every call. When nothing matches, the scan resumes at
  // nextPostedSeq, so only later posts are examined.
  PostedScan& scan = queue.scan;
  const bool sameFilter =
      scan.valid && scan.window == filter && scan.filterMin == filterMin && scan.filterMax == filterMax;
  auto it = sameFilter ? queue.posted.lower_bound(scan.nextSeq) : queue.posted.begin();
  while (it != queue.posted.end() && !InFilter(it->second, filter, filterMin, filterMax)) ++it;
  scan = PostedScan{true, filter, filterMin, filterMax, it == queue.posted.end() ? queue.nextPostedSeq : it->first};
  return it;
}

using Clock = std::chrono::steady_clock;
// Any shorter elapse, 0 included, is raised to this many milliseconds.
constexpr UINT kMinimumTimerPeriod = 10;

// A due timer for the filter, as a WM_TIMER message. Dead windows' timers are dropped.
bool FetchTimer(const std::shared_ptr<ThreadQueue>& queue, std::unique_lock<std::mutex>& lock, MSG* out,
                HWND filter, bool remove) {
  // Timers are taken in list order, not by due time. A non-null filter here matches only the
  // timer's own window, not its descendants.
  auto now = Clock::now();
  for (size_t i = 0; i < queue->timers.size();) {
    const QueueTimer& timer = queue->timers[i];
    if (timer.due > now || (filter != nullptr && timer.hwnd != filter)) {
      ++i;
      continue;
    }
    HWND hwnd = timer.hwnd;
    UINT_PTR id = timer.id;
    // IsWindow is called without the queue lock held; after relocking, the entry at i is checked
    // again by window and id.
    lock.unlock();
    bool alive = hwnd == nullptr || IsWindow(hwnd);
    lock.lock();
    if (i >= queue->timers.size() || queue->timers[i].hwnd != hwnd || queue->timers[i].id != id) {
      i = 0;  // the list changed meanwhile: look again
      continue;
    }
    if (!alive) {
      queue->timers.erase(queue->timers.begin() + static_cast<ptrdiff_t>(i));
      continue;
    }
    QueueTimer& current = queue->timers[i];
    *out = MSG{hwnd, WM_TIMER, current.id, reinterpret_cast<LPARAM>(current.procedure), GetTickCount(), {0, 0}};
    // Only a removing fetch re-arms the timer, so peeking without PM_REMOVE returns the same timer
    // again. The next due time counts from now, so a late fetch yields one WM_TIMER, not a burst
    // of missed ones.
    if (remove) current.due = now + std::chrono::milliseconds(current.period);
    return true;
  }
  return false;
}

// Waits for a change, or until the next timer is due.
void WaitForQueue(const std::shared_ptr<ThreadQueue>& queue, std::unique_lock<std::mutex>& lock) {
  // Any wake, spurious or for a timer the caller's filter then skips, just leads to another
  // FetchMessage pass in the caller's loop.
  if (queue->timers.empty()) {
    queue->changed.wait(lock);
    return;
  }
  auto next = queue->timers.front().due;
  for (const auto& timer : queue->timers) next = std::min(next, timer.due);
  queue->changed.wait_until(lock, next);
}

// One look at the queue for GetMessageW/PeekMessageW; sends are handled first.
Fetch FetchMessage(const std::shared_ptr<ThreadQueue>& queue, std::unique_lock<std::mutex>& lock, MSG* out,
                   HWND filter, UINT filterMin, UINT filterMax, bool remove) {
  // Sends ignore the filter and are handled one at a time with the lock released, so a handler may
  // post, send or set timers on this queue.
  while (!queue->incomingSends.empty()) {
    auto sent = queue->incomingSends.front();
    queue->incomingSends.pop_front();
    lock.unlock();
    HandleSend(sent);
    lock.lock();
  }
  if (auto it = FindPosted(*queue, filter, filterMin, filterMax); it != queue->posted.end()) {
    *out = it->second;
    if (remove) queue->posted.erase(it);
    return out->message == WM_QUIT ? Fetch::kQuit : Fetch::kMessage;
  }
  // Read only after the matching posted messages, so posts queued before the quit are delivered
  // first; the quit ignores both filters.
  if (queue->quitPosted) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0, GetTickCount(), {0, 0}};
    if (remove) queue->quitPosted = false;
    return Fetch::kQuit;
  }
  bool paintWanted = (filterMin == 0 && filterMax == 0) || (filterMin <= WM_PAINT && WM_PAINT <= filterMax);
  if (queue->paintPending && paintWanted) {
    // Cleared before the unlocked scan so a MarkPaintPending arriving during the scan sets it
    // again and is not lost. WM_PAINT is never removed: the same window comes back on each look
    // while its needsPaint stays set, and if no window needs painting the flag stays cleared.
    queue->paintPending = false;
    lock.unlock();
    HWND window = FindWindowToPaint(queue->threadId, filter);
    lock.lock();
    if (window != nullptr) {
      queue->paintPending = true;  // others may still wait; the next look scans again
      *out = MSG{window, WM_PAINT, 0, 0, GetTickCount(), {0, 0}};
      return Fetch::kMessage;
    }
  }
  bool timerWanted = (filterMin == 0 && filterMax == 0) || (filterMin <= WM_TIMER && WM_TIMER <= filterMax);
  if (timerWanted && FetchTimer(queue, lock, out, filter, remove)) return Fetch::kMessage;
  return Fetch::kNothing;
}

}  // namespace

// Registered before being stored in the thread_local, so PostThreadMessageW to this thread works
// from the first call on; each later call on the same thread returns the same queue.
std::shared_ptr<ThreadQueue> CurrentThreadQueue() {
  if (!t_queueOwner.queue) {
    auto queue = std::make_shared<ThreadQueue>();
    queue->threadId = GetCurrentThreadId();
    {
      std::lock_guard<std::mutex> guard(Registry().lock);
      Registry().queues[queue->threadId] = queue;
    }
    t_queueOwner.queue = queue;
  }
  return t_queueOwner.queue;
}

// Null for a thread that never created its queue or whose queue has already been torn down.
std::shared_ptr<ThreadQueue> FindThreadQueue(DWORD threadId) {
  std::lock_guard<std::mutex> guard(Registry().lock);
  auto it = Registry().queues.find(threadId);
  return it == Registry().queues.end() ? nullptr : it->second;
}

void WakeThreadQueue(const std::shared_ptr<ThreadQueue>& queue) {
  { std::lock_guard<std::mutex> guard(queue->lock); }
  queue->changed.notify_all();
}

// Handles incoming sends while waiting so two threads sending to each other cannot deadlock. For
// example, thread A sends to B, B's handler sends back to A, A handles it here, and both sends
// complete.
void WaitHandlingSentMessages(const std::function<bool()>& done) {
  auto queue = CurrentThreadQueue();
  std::unique_lock<std::mutex> lock(queue->lock);
  for (;;) {
    if (done()) return;
    if (!queue->incomingSends.empty()) {
      auto sent = queue->incomingSends.front();
      queue->incomingSends.pop_front();
      lock.unlock();
      HandleSend(sent);
      lock.lock();
      continue;
    }
    queue->changed.wait(lock);
  }
}

// A closed queue fails with ERROR_INVALID_WINDOW_HANDLE and a full one (kPostedLimit) with
// ERROR_NOT_ENOUGH_QUOTA. Each new message takes the next sequence number, always the largest, so
// the hint at end() places it directly.
bool PostToQueue(const std::shared_ptr<ThreadQueue>& queue, const MSG& message, DWORD* error) {
  {
    std::lock_guard<std::mutex> guard(queue->lock);
    DWORD refused = ERROR_SUCCESS;
    if (queue->closed) refused = ERROR_INVALID_WINDOW_HANDLE;
    else if (queue->posted.size() >= ThreadQueue::kPostedLimit) refused = ERROR_NOT_ENOUGH_QUOTA;
    if (refused != ERROR_SUCCESS) {
      if (error) *error = refused;
      return false;
    }
    queue->posted.emplace_hint(queue->posted.end(), queue->nextPostedSeq++, message);
  }
  queue->changed.notify_all();
  return true;
}

// Sets the quit flag rather than posting WM_QUIT, so it bypasses the posted limit; it fails only
// when the thread has no queue or its queue is closed.
bool RequestThreadQuit(DWORD threadId, int exitCode) {
  auto queue = FindThreadQueue(threadId);
  if (!queue) return false;
  {
    std::lock_guard<std::mutex> guard(queue->lock);
    if (queue->closed) return false;
    queue->quitPosted = true;
    queue->quitCode = exitCode;
  }
  queue->changed.notify_all();
  return true;
}

// The window table lock is released before the queue lock is taken, keeping the two locks from
// being held together; a window whose owning queue is gone is ignored.
void MarkPaintPending(const std::shared_ptr<WindowRecord>& record) {
  std::shared_ptr<ThreadQueue> queue;
  {
    std::lock_guard<std::mutex> guard(WindowTableLock());
    queue = record->queue.lock();
  }
  if (!queue) return;
  {
    std::lock_guard<std::mutex> guard(queue->lock);
    queue->paintPending = true;
  }
  queue->changed.notify_all();
}

}  // namespace winplat

using namespace winplat;

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG posted{window, message, wParam, lParam, GetTickCount(), {0, 0}};
  std::shared_ptr<ThreadQueue> queue;
  // A null window posts a thread message to the caller's own queue, creating it if needed.
  if (window == nullptr) {
    queue = CurrentThreadQueue();
  } else if (auto record = FindWindowRecord(window)) {
    std::lock_guard<std::mutex> guard(WindowTableLock());
    queue = record->queue.lock();
  }
  DWORD error = ERROR_INVALID_WINDOW_HANDLE;
  if (!queue || !PostToQueue(queue, posted, &error)) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  auto queue = FindThreadQueue(threadId);
  DWORD error = ERROR_INVALID_THREAD_ID;
  if (!queue || !PostToQueue(queue, MSG{nullptr, message, wParam, lParam, GetTickCount(), {0, 0}}, &error)) {
    // A closed queue is reported as ERROR_INVALID_THREAD_ID; only a full queue keeps its own
    // error.
    SetLastError(error == ERROR_NOT_ENOUGH_QUOTA ? error : ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto record = FindWindowRecord(window);
  if (!record) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  DWORD owner;
  std::shared_ptr<ThreadQueue> target;
  {
    std::lock_guard<std::mutex> guard(WindowTableLock());
    owner = record->ownerThread;
    target = record->queue.lock();
  }
  // On the owning thread the procedure is called directly, with no queueing and no waiting.
  if (owner == GetCurrentThreadId()) return CallWindowRecord(record, message, wParam, lParam);
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = window;
  sent->message = message;
  sent->wParam = wParam;
  sent->lParam = lParam;
  // Creates the caller's queue if needed, so CompleteSend has a lock and condition variable to
  // signal. If the target thread ends before handling the send, QueueOwner completes it with 0.
  sent->sender = CurrentThreadQueue();
  bool queued = false;
  if (target) {
    std::lock_guard<std::mutex> guard(target->lock);
    if (!target->closed) {
      target->incomingSends.push_back(sent);
      queued = true;
    }
  }
  if (!queued) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  target->changed.notify_all();
  WaitHandlingSentMessages([&] { return sent->done; });
  return sent->result;
}

void PostQuitMessage(int exitCode) {
  auto queue = CurrentThreadQueue();
  // No notify is needed: only this thread's own later fetch reads the flag, and it is not waiting
  // while making this call.
  std::lock_guard<std::mutex> guard(queue->lock);
  queue->quitPosted = true;
  queue->quitCode = exitCode;
}

BOOL GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
  if (message == nullptr || (window != nullptr && !IsWindow(window))) {
    SetLastError(message == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    // Errors return -1, distinct from the FALSE returned for WM_QUIT, so a loop testing only for
    // nonzero treats an error as a message.
    return -1;
  }
  auto queue = CurrentThreadQueue();
  std::unique_lock<std::mutex> lock(queue->lock);
  for (;;) {
    switch (FetchMessage(queue, lock, message, window, filterMin, filterMax, true)) {
      case Fetch::kMessage: return TRUE;
      case Fetch::kQuit: return FALSE;
      case Fetch::kNothing: break;
    }
    WaitForQueue(queue, lock);
  }
}

BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (message == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto queue = CurrentThreadQueue();
  std::unique_lock<std::mutex> lock(queue->lock);
  // Never waits; a quit counts as a message and returns TRUE, and without PM_REMOVE the message
  // stays queued.
  return FetchMessage(queue, lock, message, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ==
                 Fetch::kNothing
             ? FALSE
             : TRUE;
}

BOOL WaitMessage() {
  auto queue = CurrentThreadQueue();
  MSG ignored;
  std::unique_lock<std::mutex> lock(queue->lock);
  while (FetchMessage(queue, lock, &ignored, nullptr, 0, 0, false) == Fetch::kNothing) WaitForQueue(queue, lock);
  return TRUE;
}

// Produces no WM_CHAR for any message; character input has to be posted as WM_CHAR directly.
BOOL TranslateMessage(const MSG* /*message*/) { return FALSE; }

LRESULT DispatchMessageW(const MSG* message) {
  if (message == nullptr) return 0;
  // A timer with a procedure calls that procedure with the current tick count and skips the window
  // procedure; one belonging to a window destroyed since the fetch is dropped.
  if (message->message == WM_TIMER && message->lParam != 0) {
    if (message->hwnd != nullptr && !IsWindow(message->hwnd)) return 0;
    reinterpret_cast<TIMERPROC>(message->lParam)(message->hwnd, WM_TIMER, message->wParam, GetTickCount());
    return 0;
  }
  if (message->hwnd == nullptr) return 0;
  auto record = FindWindowRecord(message->hwnd);
  if (!record) return 0;
  {
    std::lock_guard<std::mutex> guard(WindowTableLock());
    // Only the owning thread may run a window's procedure through dispatch; other threads get
    // ERROR_ACCESS_DENIED and 0.
    if (record->ownerThread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  return CallWindowRecord(record, message->message, message->wParam, message->lParam);
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
  if (window != nullptr) {
    auto record = FindWindowRecord(window);
    DWORD owner = 0;
    if (record) {
      std::lock_guard<std::mutex> guard(WindowTableLock());
      owner = record->ownerThread;
    }
    if (!record || owner != GetCurrentThreadId()) {
      SetLastError(record ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  }
  // An elapse of 5 becomes a 10 ms period; the first tick is due one period from now.
  UINT period = std::max(elapse, kMinimumTimerPeriod);
  auto queue = CurrentThreadQueue();
  std::lock_guard<std::mutex> guard(queue->lock);
  // A thread timer ignores the given id and takes a fresh one from nextTimerId. A window timer
  // replaces any existing timer with the same window and id, so calling again resets its period
  // and due time.
  if (window == nullptr) {
    id = queue->nextTimerId++;
  } else {
    auto& timers = queue->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const QueueTimer& t) { return t.hwnd == window && t.id == id; }),
                 timers.end());
  }
  QueueTimer timer;
  timer.hwnd = window;
  timer.id = id;
  timer.period = period;
  timer.due = Clock::now() + std::chrono::milliseconds(period);
  timer.procedure = procedure;
  queue->timers.push_back(timer);
  return window == nullptr ? id : (id != 0 ? id : 1);
}

// Searches only the calling thread's queue, so a timer set by another thread is not found and
// fails with ERROR_INVALID_PARAMETER.
BOOL KillTimer(HWND window, UINT_PTR id) {
  auto queue = CurrentThreadQueue();
  std::lock_guard<std::mutex> guard(queue->lock);
  auto& timers = queue->timers;
  auto it = std::find_if(timers.begin(), timers.end(), [&](const QueueTimer& t) { return t.hwnd == window && t.id == id; });
  if (it == timers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  timers.erase(it);
  return TRUE;
}

// Internal: thread queues and window records behind the window and message functions.
//
// Locks: WindowTableLock() guards every window record and the table; each queue has its own
// lock. Neither is held while a window procedure runs. A queue's lock may be held while the
// table lock is taken (message filters), never the other way round.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "platform/win/window_object.h"

namespace winplat {

struct ThreadQueue;
struct PixelStore;

// A cross-thread send waiting for, or done by, the owner thread of its window.
struct SentMessage {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  bool done = false;  // guarded by sender->lock
  std::shared_ptr<ThreadQueue> sender;
};

// A window timer (SetTimer): due messages are made when the queue is otherwise empty.
struct QueueTimer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT period = 0;
  std::chrono::steady_clock::time_point due;
  TIMERPROC procedure = nullptr;
};

// Where the last filtered look at the posted messages stopped: every message before nextSeq
// failed that filter, and messages are only ever added after it, so the same filter goes on
// from there instead of looking at them again.
struct PostedScan {
  bool valid = false;
  HWND window = nullptr;
  UINT filterMin = 0;
  UINT filterMax = 0;
  uint64_t nextSeq = 0;
};

struct ThreadQueue {
  // Posted messages a queue holds at most; further posts fail, as the system's do.
  static constexpr size_t kPostedLimit = 10000;

  DWORD threadId = 0;
  std::mutex lock;
  std::condition_variable changed;
  std::map<uint64_t, MSG> posted;  // by posting order
  uint64_t nextPostedSeq = 0;
  PostedScan scan;
  std::deque<std::shared_ptr<SentMessage>> incomingSends;
  bool quitPosted = false;
  int quitCode = 0;
  bool paintPending = false;  // some window of this thread may need WM_PAINT
  bool closed = false;        // the thread has ended
  HWND focus = nullptr;
  std::vector<QueueTimer> timers;
  UINT_PTR nextTimerId = 1;
};

struct WindowRecord {
  HWND handle = nullptr;
  DWORD ownerThread = 0;
  std::weak_ptr<ThreadQueue> queue;
  UINT classStyle = 0;
  HCURSOR classCursor = nullptr;
  WNDPROC procedure = nullptr;
  WindowObject* object = nullptr;
  HWND parent = nullptr;
  std::vector<HWND> children;  // bottom of the z-order first
  RECT rect{};                 // in the parent's client coordinates (screen for top-level)
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  std::u16string text;
  bool destroying = false;
  bool needsPaint = false;
  std::shared_ptr<PixelStore> pixels;  // top-level windows only
};

std::mutex& WindowTableLock();
// Live record or null. Takes the table lock itself.
std::shared_ptr<WindowRecord> FindWindowRecord(HWND window);
// The same with the table lock already held.
std::shared_ptr<WindowRecord> FindWindowRecordLocked(HWND window);
HWND InsertWindowRecord(std::shared_ptr<WindowRecord> record);
void RemoveWindowRecordLocked(HWND window);
// Records owned by a thread (for its end), taken out of the table.
std::vector<std::shared_ptr<WindowRecord>> TakeWindowsOfThread(DWORD threadId);
// All live windows owned by a thread, in handle order.
std::vector<HWND> WindowsOfThread(DWORD threadId);

LRESULT CallWindowRecord(const std::shared_ptr<WindowRecord>& record, UINT message, WPARAM wParam, LPARAM lParam);

std::shared_ptr<ThreadQueue> CurrentThreadQueue();
std::shared_ptr<ThreadQueue> FindThreadQueue(DWORD threadId);
void WakeThreadQueue(const std::shared_ptr<ThreadQueue>& queue);
// Runs until done() (read under the caller's queue lock) holds, handling sends addressed to
// the calling thread's windows meanwhile. Whoever makes done() true calls WakeThreadQueue.
void WaitHandlingSentMessages(const std::function<bool()>& done);
// false when the thread has ended (*error ERROR_INVALID_WINDOW_HANDLE) or its queue is full
// (*error ERROR_NOT_ENOUGH_QUOTA).
bool PostToQueue(const std::shared_ptr<ThreadQueue>& queue, const MSG& message, DWORD* error = nullptr);
// PostQuitMessage on behalf of another thread: sets that thread's quit flag, which its
// GetMessageW returns as WM_QUIT once no posted message is left. Unlike a posted WM_QUIT it
// cannot be refused by a full queue. False when the thread has no queue or has ended.
bool RequestThreadQuit(DWORD threadId, int exitCode);
void MarkPaintPending(const std::shared_ptr<WindowRecord>& record);


}  // namespace winplat

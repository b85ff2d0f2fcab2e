/*
 * Runs thread routines on detached std::threads, each tied to a ThreadObject in the handle table
 * whose fields are guarded by the shared WaitLock. A new thread first waits on WaitStateChanged
 * until its suspend count is zero. ResumeThread therefore releases a suspended thread by
 * decrementing the count under the lock and notifying. When the routine returns, its exit code and
 * the finished flag are stored and waiters are woken. Thread ids come from a counter starting at
 * 1000: created threads get theirs up front, and other threads get one on their first
 * GetCurrentThreadId.
 */
#include "platform/win/thread.h"

#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/win/kernel_object.h"
#include "platform/win/last_error.h"
#include "platform/win/thread_identity.h"

namespace winplat {
namespace {

std::atomic<DWORD> g_nextThreadId{1000};
// Zero means that no id has been given yet.
thread_local DWORD t_threadId = 0;

class ThreadObject : public Waitable {
 public:
  bool IsSignalled() const override { return finished; }
  // All guarded by WaitLock().
  DWORD suspendCount = 0;
  bool finished = false;
  DWORD exitCode = STILL_ACTIVE;
};

void RunThread(std::shared_ptr<ThreadObject> object, DWORD id, LPTHREAD_START_ROUTINE start, void* parameter) {
  // Set before the wait, so GetCurrentThreadId in the routine returns this id rather than drawing
  // a new one.
  t_threadId = id;
  {
    std::unique_lock<std::mutex> lock(WaitLock());
    // Blocks while suspended. The predicate is checked again after every wakeup, since notify_all
    // also fires for changes to other objects.
    WaitStateChanged().wait(lock, [&] { return object->suspendCount == 0; });
  }
  DWORD code = start(parameter);
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    object->exitCode = code;
    object->finished = true;
  }
  WaitStateChanged().notify_all();
}

}  // namespace

// fetch_add gives concurrent callers distinct ids; starting at 1000 keeps 0 free as the unset
// mark.
DWORD NewThreadId() { return g_nextThreadId.fetch_add(1); }

}  // namespace winplat

DWORD GetCurrentThreadId() {
  if (winplat::t_threadId == 0) winplat::t_threadId = winplat::NewThreadId();
  return winplat::t_threadId;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE CreateThread(void* /*security*/, size_t /*stackSize*/, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD flags, DWORD* threadId) {
  using namespace winplat;
  if (start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<ThreadObject>();
  // A suspended thread starts with a count of 1: its std::thread is already running but waits in
  // RunThread.
  object->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
  HANDLE handle = InsertHandle(object);
  // The handle is registered before the thread starts, so a failed insert starts no thread.
  if (handle == nullptr) return nullptr;
  DWORD id = NewThreadId();
  try {
    std::thread(RunThread, object, id, start, parameter).detach();
  } catch (...) {
    // std::thread throws when it cannot start a thread; removing the handle leaves no object that
    // never finishes.
    RemoveHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) *threadId = id;
  return handle;
}

DWORD ResumeThread(HANDLE thread) {
  using namespace winplat;
  auto object = LookupHandleAs<ThreadObject>(thread);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0xFFFFFFFFu;
  }
  DWORD previous;
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    previous = object->suspendCount;
    // A count already at zero stays at zero and 0 is returned, so resuming a running thread
    // changes nothing.
    if (object->suspendCount > 0) --object->suspendCount;
  }
  WaitStateChanged().notify_all();
  return previous;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  using namespace winplat;
  auto object = LookupHandleAs<ThreadObject>(thread);
  if (!object || exitCode == nullptr) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(WaitLock());
  *exitCode = object->exitCode;
  return TRUE;
}

/*
 * Waits on kernel objects by checking their signalled state under one shared lock and sleeping on
 * a shared condition variable between checks. WaitForMultipleObjects resolves every handle before
 * it takes anything, so one bad handle fails the whole call. It then loops until it takes either
 * the first signalled object or, for waitAll, all of them together, or until the deadline passes.
 * WaitForSingleObject is the one-object case, and Sleep only pauses the calling thread.
 */
#include <chrono>
#include <thread>
#include <vector>

#include "platform/win/kernel_object.h"
#include "platform/win/last_error.h"
#include "platform/win/synch.h"

namespace winplat {
namespace {

// Index of the first signalled object (taking it), or -1. Called under WaitLock().
int TakeFirstSignalled(const std::vector<std::shared_ptr<Waitable>>& objects) {
  // Scans in handle order, so when several objects are signalled the lowest index wins and only
  // that one is taken.
  for (size_t i = 0; i < objects.size(); ++i) {
    if (objects[i]->IsSignalled()) {
      objects[i]->Acquire();
      return static_cast<int>(i);
    }
  }
  return -1;
}

// True when all objects are signalled at once (then all are taken). Called under WaitLock().
bool TakeAllSignalled(const std::vector<std::shared_ptr<Waitable>>& objects) {
  for (const auto& object : objects) {
    if (!object->IsSignalled()) return false;
  }
  // Acquiring starts only after every object has been checked, so a failed all-wait never takes
  // some of the objects.
  for (const auto& object : objects) object->Acquire();
  return true;
}

}  // namespace
}  // namespace winplat

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  using namespace winplat;
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<Waitable>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto object = LookupHandleAs<Waitable>(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  // Computed once before the loop, so spurious wake-ups and missed checks do not stretch the total
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock<std::mutex> lock(WaitLock());
  for (;;) {
    if (waitAll) {
      if (TakeAllSignalled(objects)) return WAIT_OBJECT_0;
    } else {
      int index = TakeFirstSignalled(objects);
      if (index >= 0) return WAIT_OBJECT_0 + static_cast<DWORD>(index);
    }
    // An INFINITE wait has no deadline and sleeps until another thread reports a state change.
    if (milliseconds == INFINITE) {
      WaitStateChanged().wait(lock);
    } else if (WaitStateChanged().wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last look: the state may have changed together with the time-out.
      if (waitAll ? TakeAllSignalled(objects) : false) return WAIT_OBJECT_0;
      // A waitAll that still fails here falls through to WAIT_TIMEOUT, and a waitAny gets one last
      // scan in index order.
      if (!waitAll) {
        int index = TakeFirstSignalled(objects);
        if (index >= 0) return WAIT_OBJECT_0 + static_cast<DWORD>(index);
      }
      return WAIT_TIMEOUT;
    }
  }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

void Sleep(DWORD milliseconds) {
  // A zero wait only gives up the rest of the time slice and returns at once.
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

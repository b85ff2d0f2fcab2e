/*
 * Implements events as waitable objects in the shared handle table. CreateEventW makes only
 * unnamed ones. SetEvent and ResetEvent change the flag under the shared wait lock. Only setting
 * wakes waiters, because a reset cannot satisfy any wait.
 */
#include "platform/win/kernel_object.h"
#include "platform/win/last_error.h"
#include "platform/win/synch.h"

namespace winplat {
namespace {

class Event : public Waitable {
 public:
  Event(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}
  bool IsSignalled() const override { return signalled_; }
  // An auto-reset event is cleared by the wait that takes it, so one SetEvent releases one waiter;
  // a manual-reset event stays signalled until ResetEvent.
  void Acquire() override {
    if (!manualReset_) signalled_ = false;
  }
  void Set(bool signalled) { signalled_ = signalled; }

 private:
  const bool manualReset_;
  bool signalled_;  // guarded by WaitLock()
};

bool SetEventState(HANDLE handle, bool signalled) {
  auto event = LookupHandleAs<Event>(handle);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    event->Set(signalled);
  }
  if (signalled) WaitStateChanged().notify_all();
  return true;
}

}  // namespace
}  // namespace winplat

HANDLE CreateEventW(void* /*security*/, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (name != nullptr && name[0] != u'\0') {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return winplat::InsertHandle(std::make_shared<winplat::Event>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE event) { return winplat::SetEventState(event, true) ? TRUE : FALSE; }
BOOL ResetEvent(HANDLE event) { return winplat::SetEventState(event, false) ? TRUE : FALSE; }

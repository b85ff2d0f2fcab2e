// Internal: the kernel-object handle table and the one lock under which every waitable
// object's state changes, so a wait on several objects sees them consistently.
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/win/types.h"

namespace winplat {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// An object a wait can be satisfied by. Both calls happen with WaitLock() held.
class Waitable : public KernelObject {
 public:
  virtual bool IsSignalled() const = 0;
  // The wait that found this object signalled takes it (auto-reset events clear here).
  virtual void Acquire() {}
};

std::mutex& WaitLock();
// Broadcast after any waitable state change (under or just after WaitLock()).
std::condition_variable& WaitStateChanged();

// Handles are small non-zero values that fit in 32 bits and are never reused.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
bool RemoveHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

}  // namespace winplat

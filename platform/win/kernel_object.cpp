/*
 * Keeps one process-wide table from handle values to shared kernel objects, plus the lock and
 * condition variable that all waitable objects share. Handles are issued from 0x1000 upward in
 * steps of 4 and never reused. Lookups return a shared owner, so an object outlives its handle
 * while a caller still holds it.
 */
#include "platform/win/kernel_object.h"

#include <cstdint>
#include <unordered_map>

#include "platform/win/handles.h"
#include "platform/win/last_error.h"

namespace winplat {
namespace {

struct HandleTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = 0x1000;
};

// Leaked on purpose: detached threads may still close handles while the process exits.
HandleTable& Table() {
  static auto* table = new HandleTable;
  return *table;
}

// With step 4 from 0x1000 up to and including 0x7FFFFFF0, the table issues 536,869,885 handles.
// After that InsertHandle fails with ERROR_NOT_ENOUGH_MEMORY.
constexpr uintptr_t kLastHandle = 0x7FFFFFF0;
constexpr uintptr_t kHandleStep = 4;

}  // namespace

std::mutex& WaitLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::condition_variable& WaitStateChanged() {
  static auto* cv = new std::condition_variable;
  return *cv;
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  if (table.next > kLastHandle) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  uintptr_t value = table.next;
  table.next += kHandleStep;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == table.objects.end()) return nullptr;
  return it->second;
}

bool RemoveHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> object;  // released outside the table lock
  HandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == table.objects.end()) return false;
  object = std::move(it->second);
  table.objects.erase(it);
  return true;
}

}  // namespace winplat

BOOL CloseHandle(HANDLE handle) {
  // The held reference delays the object's destructor until CloseHandle returns, after
  // RemoveHandle has released the table lock.
  std::shared_ptr<winplat::KernelObject> keep = winplat::LookupHandle(handle);
  if (!keep || !winplat::RemoveHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

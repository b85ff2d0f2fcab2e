/*
 * Backs each CRITICAL_SECTION with a heap-allocated recursive mutex kept in its impl field, so the
 * owning thread may enter again. InitializeCriticalSection must come before any other call, and
 * DeleteCriticalSection frees the mutex.
 */
#include <mutex>

#include "platform/win/synch.h"

namespace {
std::recursive_mutex* Impl(CRITICAL_SECTION* section) {
  return static_cast<std::recursive_mutex*>(section->impl);
}
}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) { section->impl = new std::recursive_mutex; }

void DeleteCriticalSection(CRITICAL_SECTION* section) {
  delete Impl(section);
  section->impl = nullptr;
}

void EnterCriticalSection(CRITICAL_SECTION* section) { Impl(section)->lock(); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) { return Impl(section)->try_lock() ? TRUE : FALSE; }
void LeaveCriticalSection(CRITICAL_SECTION* section) { Impl(section)->unlock(); }

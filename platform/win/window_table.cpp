/*
 * Keeps the process-wide table of window records behind one mutex and encodes each handle so that
 * its process, a per-process tag and a slot index can be read from its bits. Records are added by
 * InsertWindowRecord, which also links the new window into its parent's child list, and removed by
 * RemoveWindowRecordLocked. Functions named Locked expect the caller to hold WindowTableLock.
 * CallWindowRecord copies a record's handler under the lock and calls it afterwards, preferring
 * the attached object, then the procedure, then DefWindowProcW.
 */
#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/win/last_error.h"
#include "platform/win/window_handles.h"
#include "platform/win/window_internal.h"

namespace winplat {
namespace {

static_assert(sizeof(uintptr_t) == 8, "a window handle holds the process id above its low 32 bits");

// The handle layout is told in window_handles.h.
constexpr unsigned kIndexShift = 2;
constexpr unsigned kIndexBits = 19;
constexpr unsigned kTagShift = kIndexShift + kIndexBits;
constexpr unsigned kProcessShift = 32;
// Tags need 10 bits from bit 21, so the largest low half is 1023<<21 plus the largest index and
// mark, which is 2147483646. The low 32 bits therefore always read as a positive int32.
constexpr uintptr_t kTagCount = 1023;  // tags 1..1023: no handle value falls below 2^21
constexpr uintptr_t kWindowCount = uintptr_t{1} << kIndexBits;
constexpr uintptr_t kWindowMark = 2;

// Processes started one after another get different tags, so that even the low 32 bits alone
// (a handle passed as an automation long) rarely name a window of another process.
uintptr_t ProcessPart(uint32_t processId) {
  // For example, process id 1000 gives tag 1000 % 1023 + 1 = 1001, so its handles are (1000<<32) |
  // (1001<<21) | (index<<2) | 2.
  const uintptr_t tag = processId % kTagCount + 1;
  return (uintptr_t{processId} << kProcessShift) | (tag << kTagShift);
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

struct WindowTable {
  std::mutex lock;
  WindowHandleTable handles{&CurrentProcessId};
};

WindowTable& Table() {
  // The table is allocated and never destroyed, so it stays usable while other static objects are
  // torn down.
  static auto* table = new WindowTable;
  return *table;
}

}  // namespace

std::mutex& WindowTableLock() { return Table().lock; }

HWND WindowHandleTable::Insert(std::shared_ptr<WindowRecord> record) {
  // Indices are never reused, so the table refuses any insert after 2^19 windows have been
  // created.
  if (nextIndex_ >= kWindowCount) return nullptr;
  const uintptr_t value = ProcessPart(processId_()) | (nextIndex_ << kIndexShift) | kWindowMark;
  ++nextIndex_;
  records_.emplace(value, std::move(record));
  return reinterpret_cast<HWND>(value);
}

std::shared_ptr<WindowRecord> WindowHandleTable::Find(HWND window) const {
  auto it = records_.find(reinterpret_cast<uintptr_t>(window));
  return it == records_.end() ? nullptr : it->second;
}

void WindowHandleTable::Erase(HWND window) { records_.erase(reinterpret_cast<uintptr_t>(window)); }

HWND WindowHandleTable::FromLow32(uint32_t value) const {
  if (value == 0) return nullptr;
  // The low half already holds the tag, index and mark, so the full handle is rebuilt by putting
  // the current process id above it. It finds a record only if the value came from this process.
  return reinterpret_cast<HWND>((uintptr_t{processId_()} << kProcessShift) | value);
}

std::shared_ptr<WindowRecord> FindWindowRecordLocked(HWND window) { return Table().handles.Find(window); }

std::shared_ptr<WindowRecord> FindWindowRecord(HWND window) {
  if (window == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(Table().lock);
  return FindWindowRecordLocked(window);
}

HWND InsertWindowRecord(std::shared_ptr<WindowRecord> record) {
  std::lock_guard<std::mutex> guard(Table().lock);
  auto parent = FindWindowRecordLocked(record->parent);
  // A reference is taken before the shared pointer is moved into the table, so that the handle can
  // be stored in the record afterwards.
  WindowRecord& filed = *record;
  HWND handle = Table().handles.Insert(std::move(record));
  if (handle == nullptr) return nullptr;
  filed.handle = handle;
  // New children go to the end of the parent's list, which is the top of the z-order.
  if (parent) parent->children.push_back(handle);
  return handle;
}

void RemoveWindowRecordLocked(HWND window) {
  auto record = FindWindowRecordLocked(window);
  if (!record) return;
  if (auto parent = FindWindowRecordLocked(record->parent)) {
    auto& siblings = parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
  }
  // The handler fields are cleared because other holders of the shared pointer may still call
  // CallWindowRecord, and they then fall through to DefWindowProcW.
  record->object = nullptr;
  record->procedure = nullptr;
  record->pixels.reset();
  Table().handles.Erase(window);
}

std::vector<std::shared_ptr<WindowRecord>> TakeWindowsOfThread(DWORD threadId) {
  std::vector<std::shared_ptr<WindowRecord>> taken;
  std::lock_guard<std::mutex> guard(Table().lock);
  for (auto& [value, record] : Table().handles.records()) {
    if (record->ownerThread == threadId) taken.push_back(record);
  }
  // Removal happens after the scan, because erasing from the map while iterating it would
  // invalidate the loop.
  for (auto& record : taken) RemoveWindowRecordLocked(record->handle);
  return taken;
}

std::vector<HWND> WindowsOfThread(DWORD threadId) {
  std::vector<HWND> windows;
  std::lock_guard<std::mutex> guard(Table().lock);
  for (auto& [value, record] : Table().handles.records()) {
    if (record->ownerThread == threadId) windows.push_back(record->handle);
  }
  return windows;
}

LRESULT CallWindowRecord(const std::shared_ptr<WindowRecord>& record, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC procedure;
  WindowObject* object;
  HWND handle;
  {
    std::lock_guard<std::mutex> guard(Table().lock);
    procedure = record->procedure;
    object = record->object;
    handle = record->handle;
  }
  // The handler is called without the table lock, so it can call any of the window functions. It
  // may also run after the window has been removed, with handlers copied before removal.
  if (object != nullptr) return object->HandleMessage(handle, message, wParam, lParam);
  if (procedure != nullptr) return procedure(handle, message, wParam, lParam);
  return DefWindowProcW(handle, message, wParam, lParam);
}

void DetachWindowObject(HWND window) {
  std::lock_guard<std::mutex> guard(Table().lock);
  if (auto record = FindWindowRecordLocked(window)) record->object = nullptr;
}

}  // namespace winplat

BOOL IsWindow(HWND window) { return winplat::FindWindowRecord(window) ? TRUE : FALSE; }

HWND HwndFromLong(int32_t value) { return winplat::Table().handles.FromLow32(static_cast<uint32_t>(value)); }

#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/win/last_error.h"
#include "platform/win/window_internal.h"

namespace winplat {
namespace {

struct WindowTable {
  std::mutex lock;
  std::map<uintptr_t, std::shared_ptr<WindowRecord>> windows;
  uintptr_t nextIndex = 0;
};

WindowTable& Table() {
  static auto* table = new WindowTable;
  return *table;
}

// A handle value is 0 tttttttttt iiiiiiiiiiiiiiiiiii 10 in binary: below 2^31, so that a signed
// 32-bit automation argument carries it; 2 mod 4, so never equal to a kernel-object handle
// (0 mod 4); a 19-bit index counting the process's windows; and a 10-bit tag of the process,
// so that a value handed over from another process (whose windows count from the same start)
// names no window here and is refused as a dead one.
constexpr unsigned kIndexShift = 2;
constexpr unsigned kIndexBits = 19;
constexpr unsigned kTagShift = kIndexShift + kIndexBits;
constexpr uintptr_t kTagCount = 1023;  // tags 1..1023: no handle value falls below 2^21
constexpr uintptr_t kWindowCount = uintptr_t{1} << kIndexBits;
constexpr uintptr_t kWindowMark = 2;

// Taken from the process id at each creation, so that a forked child's windows carry its own
// tag; processes started one after another get different tags.
uintptr_t ProcessTag() { return static_cast<uintptr_t>(getpid()) % kTagCount + 1; }

}  // namespace

std::mutex& WindowTableLock() { return Table().lock; }

std::shared_ptr<WindowRecord> FindWindowRecordLocked(HWND window) {
  auto it = Table().windows.find(reinterpret_cast<uintptr_t>(window));
  return it == Table().windows.end() ? nullptr : it->second;
}

std::shared_ptr<WindowRecord> FindWindowRecord(HWND window) {
  if (window == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(Table().lock);
  return FindWindowRecordLocked(window);
}

HWND InsertWindowRecord(std::shared_ptr<WindowRecord> record) {
  std::lock_guard<std::mutex> guard(Table().lock);
  if (Table().nextIndex >= kWindowCount) return nullptr;
  HWND handle = reinterpret_cast<HWND>((ProcessTag() << kTagShift) | (Table().nextIndex << kIndexShift) | kWindowMark);
  ++Table().nextIndex;
  record->handle = handle;
  if (auto parent = FindWindowRecordLocked(record->parent)) parent->children.push_back(handle);
  Table().windows.emplace(reinterpret_cast<uintptr_t>(handle), std::move(record));
  return handle;
}

void RemoveWindowRecordLocked(HWND window) {
  auto record = FindWindowRecordLocked(window);
  if (!record) return;
  if (auto parent = FindWindowRecordLocked(record->parent)) {
    auto& siblings = parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
  }
  record->object = nullptr;
  record->procedure = nullptr;
  record->pixels.reset();
  Table().windows.erase(reinterpret_cast<uintptr_t>(window));
}

std::vector<std::shared_ptr<WindowRecord>> TakeWindowsOfThread(DWORD threadId) {
  std::vector<std::shared_ptr<WindowRecord>> taken;
  std::lock_guard<std::mutex> guard(Table().lock);
  for (auto& [value, record] : Table().windows) {
    if (record->ownerThread == threadId) taken.push_back(record);
  }
  for (auto& record : taken) RemoveWindowRecordLocked(record->handle);
  return taken;
}

std::vector<HWND> WindowsOfThread(DWORD threadId) {
  std::vector<HWND> windows;
  std::lock_guard<std::mutex> guard(Table().lock);
  for (auto& [value, record] : Table().windows) {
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

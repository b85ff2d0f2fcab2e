#include "platform/win/cursor.h"

#include <atomic>

#include "platform/win/last_error.h"

namespace {
std::atomic<HCURSOR> g_cursor{nullptr};

bool IsSystemCursor(uintptr_t id) {
  switch (id) {
    case 32512: case 32513: case 32514: case 32515: case 32646: case 32649: return true;
    default: return false;
  }
}
}  // namespace

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  if (instance != nullptr || !IS_INTRESOURCE(name) || !IsSystemCursor(id)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // The handle of a system shape is its id, so every load gives the same handle.
  return reinterpret_cast<HCURSOR>(id);
}

HCURSOR SetCursor(HCURSOR cursor) { return g_cursor.exchange(cursor); }
HCURSOR GetCursor() { return g_cursor.load(); }

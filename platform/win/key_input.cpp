/*
 * Posts injected keyboard messages to the window that has focus in a top-level window's thread.
 * Only WM_KEYDOWN, WM_KEYUP and WM_CHAR are accepted. When the focus is unset or lies outside the
 * top-level window, the top-level window itself is the target.
 */
#include "platform/win/key_input.h"

#include "platform/win/last_error.h"
#include "platform/win/window_internal.h"

namespace {

bool IsKeyMessage(UINT message) { return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR; }

// The focus window of the top-level window's thread when it lies inside that window.
HWND KeyTarget(HWND topLevel) {
  using namespace winplat;
  auto record = FindWindowRecord(topLevel);
  if (!record) return nullptr;
  std::shared_ptr<ThreadQueue> queue;
  {
    std::lock_guard<std::mutex> guard(WindowTableLock());
    // The queue is a weak reference read under the window table lock; if its thread's queue is
    // gone, focus stays null and the top-level window receives the key.
    queue = record->queue.lock();
  }
  HWND focus = nullptr;
  if (queue) {
    std::lock_guard<std::mutex> guard(queue->lock);
    focus = queue->focus;
  }
  if (focus != nullptr && (focus == topLevel || IsChild(topLevel, focus))) return focus;
  return topLevel;
}

}  // namespace

HWND InjectKeyInput(HWND topLevel, UINT message, WPARAM key, LPARAM lParam) {
  if (!IsKeyMessage(message)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HWND target = KeyTarget(topLevel);
  if (target == nullptr || !PostMessageW(target, message, key, lParam)) return nullptr;
  return target;
}

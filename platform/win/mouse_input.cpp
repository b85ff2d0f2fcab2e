/*
 * Turns a synthetic pointer event into a posted mouse message. It converts the point to screen
 * coordinates, hit-tests visible descendants and moves past disabled windows to find the receiver.
 * It then rewrites a qualifying button press as a double click, packs the parameters and posts the
 * message to the receiver's thread queue. One process-wide record of the last press, guarded by
 * its own lock, is shared by all windows for double-click matching.
 */
#include "platform/win/mouse_input.h"

#include <cstdlib>
#include <mutex>

#include "platform/win/last_error.h"
#include "platform/win/system_metrics.h"
#include "platform/win/tick.h"
#include "platform/win/window_internal.h"

namespace winplat {
namespace {

struct LastPress {
  std::mutex lock;
  UINT message = 0;
  HWND window = nullptr;
  DWORD time = 0;
  POINT screen{0, 0};
};

LastPress& Last() {
  static auto* last = new LastPress;
  return *last;
}

bool IsButtonDown(UINT message) {
  return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
}

bool IsMouseMessage(UINT message) { return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST; }

// Topmost visible descendant of `window` containing the screen point, else `window`.
// Called with the table lock held.
HWND DeepestWindowAtLocked(HWND window, POINT screen, POINT origin) {
  auto record = FindWindowRecordLocked(window);
  if (!record) return nullptr;
  // Children are tried from the back of the list, so where siblings overlap the later one wins.
  // Each test is half-open: a child at left 10 with width 20 under origin 0 takes x from 10 to 29.
  for (auto it = record->children.rbegin(); it != record->children.rend(); ++it) {
    auto child = FindWindowRecordLocked(*it);
    if (!child || !(child->style & WS_VISIBLE)) continue;
    RECT r = child->rect;
    POINT childOrigin{origin.x + r.left, origin.y + r.top};
    if (screen.x >= childOrigin.x && screen.x < childOrigin.x + (r.right - r.left) && screen.y >= childOrigin.y &&
        screen.y < childOrigin.y + (r.bottom - r.top)) {
      // Recurses with the child's screen origin, so the rects, which are relative to their parent,
      // add up level by level.
      return DeepestWindowAtLocked(*it, screen, childOrigin);
    }
  }
  return window;
}

// The window that receives input at the point: disabled windows pass it to their parent.
HWND InputTarget(HWND window, POINT screen) {
  POINT origin{0, 0};
  if (!ClientToScreen(window, &origin)) return nullptr;
  std::lock_guard<std::mutex> guard(WindowTableLock());
  HWND target = DeepestWindowAtLocked(window, screen, origin);
  // Walks up from the hit window. If it and every ancestor are disabled, the loop ends on a null
  // parent and the input is dropped.
  for (auto record = FindWindowRecordLocked(target); record; record = FindWindowRecordLocked(record->parent)) {
    if (!(record->style & WS_DISABLED)) return record->handle;
  }
  return nullptr;
}

UINT ApplyDoubleClick(HWND target, UINT message, POINT screen, DWORD time) {
  UINT classStyle = 0;
  if (auto record = FindWindowRecord(target)) {
    std::lock_guard<std::mutex> guard(WindowTableLock());
    classStyle = record->classStyle;
  }
  LastPress& last = Last();
  std::lock_guard<std::mutex> guard(last.lock);
  // time - last.time is unsigned, so a pair that spans the tick counter's wrap still measures
  // right: 0xFFFFFFF0 followed by 0x10 is 32 ms apart.
  bool isDouble = (classStyle & CS_DBLCLKS) && last.message == message && last.window == target &&
                  time - last.time <= GetDoubleClickTime() &&
                  std::abs(screen.x - last.screen.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                  std::abs(screen.y - last.screen.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
  if (isDouble) {
    last.message = 0;  // a third press starts a new pair
    last.window = nullptr;
    // Each down message is 2 below its double-click message, so WM_RBUTTONDOWN 0x0204 becomes
    // WM_RBUTTONDBLCLK 0x0206.
    return message + (WM_LBUTTONDBLCLK - WM_LBUTTONDOWN);
  }
  last.message = message;
  last.window = target;
  last.time = time;
  last.screen = screen;
  return message;
}

}  // namespace
}  // namespace winplat

HWND InjectMouseInput(HWND window, const MouseInput& input) {
  using namespace winplat;
  if (!IsMouseMessage(input.message)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  POINT screen = input.point;
  if (!ClientToScreen(window, &screen)) return nullptr;
  HWND target = InputTarget(window, screen);
  if (target == nullptr) return nullptr;
  DWORD time = input.time ? input.time : GetTickCount();
  UINT message = IsButtonDown(input.message) ? ApplyDoubleClick(target, input.message, screen, time) : input.message;

  MSG posted{target, message, input.keys, 0, time, screen};
  if (message == WM_MOUSEWHEEL) {
    // The wheel message keeps the key flags in the low word and the delta in the high word, and it
    // carries screen coordinates rather than client ones.
    posted.wParam = MAKEWPARAM(input.keys, input.wheelDelta);
    posted.lParam = MAKELPARAM(screen.x, screen.y);
  } else {
    POINT client = screen;
    ScreenToClient(target, &client);
    posted.lParam = MAKELPARAM(client.x, client.y);
  }
  std::shared_ptr<ThreadQueue> queue;
  if (auto record = FindWindowRecord(target)) {
    std::lock_guard<std::mutex> guard(WindowTableLock());
    // The window holds its queue weakly. If the queue no longer exists, lock() gives null and
    // nothing is posted.
    queue = record->queue.lock();
  }
  if (!queue || !PostToQueue(queue, posted)) return nullptr;
  return target;
}

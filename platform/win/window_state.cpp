/*
 * Implements the window-state calls (parent and child lookup, geometry, visibility, enabling,
 * focus, window longs, text and painting) on top of the shared window table. Each call looks up
 * the record, then reads or changes its fields under WindowTableLock, and sends any resulting
 * messages only after the lock is released so that handlers can call back into these functions.
 * Child rectangles are stored relative to their parent's client origin, and screen positions are
 * found by summing up the parent chain. Focus lives in the calling thread's queue under that
 * queue's own lock, and device contexts for painting come from a provider installed through
 * SetPaintDeviceContextProvider.
 */
#include <algorithm>

#include "platform/win/last_error.h"
#include "platform/win/pixel_store_internal.h"
#include "platform/win/thread.h"
#include "platform/win/window_internal.h"

namespace winplat {
namespace {

// Looks up the record, setting ERROR_INVALID_WINDOW_HANDLE when the handle names no live window,
// so that callers only need to return their failure value.
std::shared_ptr<WindowRecord> LiveRecord(HWND window) {
  auto record = FindWindowRecord(window);
  if (!record) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return record;
}

// Origin of a window's client area in screen coordinates. Called with the table lock held.
POINT ScreenOriginLocked(const std::shared_ptr<WindowRecord>& record) {
  // Each record's rect is relative to its parent's client area, so the origin is the sum of the
  // offsets up the chain. For example, a child at (5,7) inside a top-level window at (100,200)
  // gives (105,207). The loop ends at a top-level window, whose parent handle finds no record.
  POINT origin{0, 0};
  for (auto current = record; current; current = FindWindowRecordLocked(current->parent)) {
    origin.x += current->rect.left;
    origin.y += current->rect.top;
  }
  return origin;
}

// Device-context provider callbacks, null until SetPaintDeviceContextProvider installs them. They
// are guarded by their own mutex rather than the table lock.
PaintDcAcquire g_acquireDc = nullptr;
PaintDcRelease g_releaseDc = nullptr;
std::mutex g_paintDcLock;

}  // namespace
}  // namespace winplat

using namespace winplat;

HWND GetParent(HWND window) {
  auto record = LiveRecord(window);
  if (!record) return nullptr;
  std::lock_guard<std::mutex> guard(WindowTableLock());
  return record->parent;
}

BOOL IsChild(HWND parent, HWND window) {
  if (parent == nullptr || window == nullptr) return FALSE;
  std::lock_guard<std::mutex> guard(WindowTableLock());
  auto record = FindWindowRecordLocked(window);
  // Walks the ancestors, so a grandchild also counts as a child. A window never counts as its own
  // child, and a handle with no record gives FALSE.
  while (record && record->parent != nullptr) {
    if (record->parent == parent) return TRUE;
    record = FindWindowRecordLocked(record->parent);
  }
  return FALSE;
}

HWND GetDlgItem(HWND parent, int id) {
  auto record = LiveRecord(parent);
  if (!record) return nullptr;
  std::lock_guard<std::mutex> guard(WindowTableLock());
  // Children are searched in z-order, so when two children share an id, the one nearest the bottom
  // is returned.
  for (HWND child : record->children) {
    auto childRecord = FindWindowRecordLocked(child);
    if (childRecord && childRecord->id == id) return child;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND window) {
  auto record = LiveRecord(window);
  if (!record) return 0;
  std::lock_guard<std::mutex> guard(WindowTableLock());
  return static_cast<int>(record->id);
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
  auto record = LiveRecord(window);
  if (!record) return 0;
  // The process id is always the current process, because the table only holds windows of this
  // process.
  if (processId) *processId = GetCurrentProcessId();
  std::lock_guard<std::mutex> guard(WindowTableLock());
  return record->ownerThread;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  auto record = LiveRecord(window);
  if (!record || rect == nullptr) return FALSE;
  std::lock_guard<std::mutex> guard(WindowTableLock());
  *rect = RECT{0, 0, record->rect.right - record->rect.left, record->rect.bottom - record->rect.top};
  return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  auto record = LiveRecord(window);
  if (!record || rect == nullptr) return FALSE;
  std::lock_guard<std::mutex> guard(WindowTableLock());
  POINT origin = ScreenOriginLocked(record);
  *rect = RECT{origin.x, origin.y, origin.x + record->rect.right - record->rect.left,
               origin.y + record->rect.bottom - record->rect.top};
  return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
  auto record = LiveRecord(window);
  if (!record || point == nullptr) return FALSE;
  std::lock_guard<std::mutex> guard(WindowTableLock());
  POINT origin = ScreenOriginLocked(record);
  point->x += origin.x;
  point->y += origin.y;
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  auto record = LiveRecord(window);
  if (!record || point == nullptr) return FALSE;
  std::lock_guard<std::mutex> guard(WindowTableLock());
  POINT origin = ScreenOriginLocked(record);
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  // Repainting is suppressed with SWP_NOREDRAW when repaint is FALSE, and the z-order is always
  // left as it is.
  return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | (repaint ? 0u : SWP_NOREDRAW));
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  auto record = LiveRecord(window);
  if (!record) return FALSE;
  bool moved = false, sized = false;
  RECT rect;
  std::shared_ptr<PixelStore> store;
  {
    std::lock_guard<std::mutex> guard(WindowTableLock());
    rect = record->rect;
    if (!(flags & SWP_NOMOVE)) {
      // moved and sized are true only for real changes. For example, rect {10,10,110,60} with
      // x=20, y=30, width=100, height=50 becomes {20,30,120,80} with moved true and sized false,
      // so only WM_MOVE is sent and the pixel store is left alone.
      moved = x != rect.left || y != rect.top;
      rect = RECT{x, y, x + (rect.right - rect.left), y + (rect.bottom - rect.top)};
    }
    if (!(flags & SWP_NOSIZE)) {
      // Negative sizes are clamped to zero, so right and bottom never fall below left and top.
      width = std::max(width, 0);
      height = std::max(height, 0);
      sized = width != rect.right - rect.left || height != rect.bottom - rect.top;
      rect.right = rect.left + width;
      rect.bottom = rect.top + height;
    }
    record->rect = rect;
    // The pixel store is taken only on a real size change and is resized after the lock is
    // released.
    if (sized) store = record->pixels;
    if (flags & SWP_SHOWWINDOW) record->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) record->style &= ~WS_VISIBLE;
    if (!(flags & SWP_NOZORDER)) {
      if (auto parent = FindWindowRecordLocked(record->parent)) {
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
        // The front of the children vector is the bottom of the z-order. HWND_BOTTOM goes there,
        // and any other insertAfter value puts the window at the top.
        if (insertAfter == HWND_BOTTOM) {
          siblings.insert(siblings.begin(), window);
        } else {
          siblings.push_back(window);
        }
      }
    }
  }
  // Resized outside the table lock: holders of the store's lock may ask for window geometry.
  if (store) ResizePixelStore(*store, rect.right - rect.left, rect.bottom - rect.top);
  // Messages are sent after the table lock is released, because the handlers may call these
  // functions again.
  if (moved) SendMessageW(window, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
  if (sized) SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rect.right - rect.left, rect.bottom - rect.top));
  if ((sized || (flags & SWP_SHOWWINDOW)) && !(flags & SWP_NOREDRAW)) InvalidateRect(window, nullptr, TRUE);
  return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
  auto record = LiveRecord(window);
  if (!record) return FALSE;
  bool wasVisible;
  {
    std::lock_guard<std::mutex> guard(WindowTableLock());
    wasVisible = (record->style & WS_VISIBLE) != 0;
    // Any command other than SW_HIDE shows the window. The return value is the previous
    // visibility, and a hidden window that becomes shown is invalidated.
    if (command == SW_HIDE) {
      record->style &= ~WS_VISIBLE;
    } else {
      record->style |= WS_VISIBLE;
    }
  }
  if (command != SW_HIDE && !wasVisible) InvalidateRect(window, nullptr, TRUE);
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
  std::lock_guard<std::mutex> guard(WindowTableLock());
  auto record = FindWindowRecordLocked(window);
  if (!record) return FALSE;
  // A window counts as visible only when it and every ancestor carry WS_VISIBLE.
  for (; record; record = FindWindowRecordLocked(record->parent)) {
    if (!(record->style & WS_VISIBLE)) return FALSE;
  }
  return TRUE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  auto record = LiveRecord(window);
  if (!record) return FALSE;
  bool wasDisabled;
  std::shared_ptr<ThreadQueue> queue;
  {
    std::lock_guard<std::mutex> guard(WindowTableLock());
    wasDisabled = (record->style & WS_DISABLED) != 0;
    if (enable) {
      record->style &= ~WS_DISABLED;
    } else {
      record->style |= WS_DISABLED;
    }
    // The owning thread's queue is held weakly. A null result means that thread's queue is gone,
    // and the focus step is then skipped.
    queue = record->queue.lock();
  }
  if (!enable && queue) {
    std::lock_guard<std::mutex> guard(queue->lock);
    // A window that is being disabled loses focus without WM_KILLFOCUS being sent.
    if (queue->focus == window) queue->focus = nullptr;
  }
  // WM_ENABLE is sent only when the state actually flips, because wasDisabled equals enable
  // exactly when disabled becomes enabled or the reverse.
  if (wasDisabled == (enable != FALSE)) SendMessageW(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
  auto record = FindWindowRecord(window);
  if (!record) return FALSE;
  std::lock_guard<std::mutex> guard(WindowTableLock());
  return (record->style & WS_DISABLED) ? FALSE : TRUE;
}

HWND SetFocus(HWND window) {
  auto queue = CurrentThreadQueue();
  if (window != nullptr) {
    auto record = LiveRecord(window);
    if (!record) return nullptr;
    std::lock_guard<std::mutex> guard(WindowTableLock());
    // Focus can only go to an enabled window owned by the calling thread. A null window is allowed
    // and clears the focus.
    if (record->ownerThread != queue->threadId || (record->style & WS_DISABLED)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
  }
  HWND previous;
  {
    std::lock_guard<std::mutex> guard(queue->lock);
    previous = queue->focus;
    queue->focus = window;
  }
  // Setting the window that already has focus sends no messages.
  if (previous == window) return previous;
  // The previous focus may have been destroyed since it was stored, so WM_KILLFOCUS goes only to a
  // window that still exists.
  if (previous != nullptr && IsWindow(previous)) SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  if (window != nullptr) SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND GetFocus() {
  auto queue = CurrentThreadQueue();
  HWND focus;
  {
    std::lock_guard<std::mutex> guard(queue->lock);
    focus = queue->focus;
  }
  // The stored focus can outlive its window, so a dead handle reads as no focus.
  return IsWindow(focus) ? focus : nullptr;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
  auto record = LiveRecord(window);
  if (!record) return 0;
  std::lock_guard<std::mutex> guard(WindowTableLock());
  switch (index) {
    case GWL_STYLE: return static_cast<LONG_PTR>(record->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(record->exStyle);
    case GWLP_USERDATA: return record->userData;
    case GWLP_ID: return record->id;
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(record->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(record->parent);
    // Unknown indices return 0 with ERROR_INVALID_PARAMETER. A caller has to check the last error
    // to tell this apart from a stored 0.
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  auto record = LiveRecord(window);
  if (!record) return 0;
  std::lock_guard<std::mutex> guard(WindowTableLock());
  LONG_PTR previous;
  switch (index) {
    case GWL_STYLE:
      previous = static_cast<LONG_PTR>(record->style);
      record->style = static_cast<DWORD>(value);
      return previous;
    case GWL_EXSTYLE:
      previous = static_cast<LONG_PTR>(record->exStyle);
      record->exStyle = static_cast<DWORD>(value);
      return previous;
    case GWLP_USERDATA:
      previous = record->userData;
      record->userData = value;
      return previous;
    case GWLP_ID:
      previous = record->id;
      record->id = value;
      return previous;
    case GWLP_HINSTANCE:
      previous = reinterpret_cast<LONG_PTR>(record->instance);
      record->instance = reinterpret_cast<HINSTANCE>(value);
      return previous;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
}

// These narrow to 32 bits, so pointer-sized values such as userData lose their upper half.
LONG GetWindowLongW(HWND window, int index) { return static_cast<LONG>(GetWindowLongPtrW(window, index)); }
LONG SetWindowLongW(HWND window, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtrW(window, index, value));
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The text is handled by the window's own procedure through WM_SETTEXT, so no text is stored
  // here.
  return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND window, LPWSTR buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  // The buffer is emptied first, so callers see an empty string when the window is invalid or the
  // handler writes nothing.
  buffer[0] = u'\0';
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(capacity), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND window) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

// The rectangle and erase flag are ignored: the whole window is marked dirty, and MarkPaintPending
// is called outside the table lock.
BOOL InvalidateRect(HWND window, const RECT* /*rect*/, BOOL /*erase*/) {
  auto record = LiveRecord(window);
  if (!record) return FALSE;
  {
    std::lock_guard<std::mutex> guard(WindowTableLock());
    record->needsPaint = true;
  }
  MarkPaintPending(record);
  return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* /*rect*/) {
  auto record = LiveRecord(window);
  if (!record) return FALSE;
  std::lock_guard<std::mutex> guard(WindowTableLock());
  record->needsPaint = false;
  return TRUE;
}

BOOL UpdateWindow(HWND window) {
  auto record = LiveRecord(window);
  if (!record) return FALSE;
  bool needs;
  {
    std::lock_guard<std::mutex> guard(WindowTableLock());
    needs = record->needsPaint;
  }
  // WM_PAINT is sent synchronously and only while the window is still marked dirty, so a second
  // call after painting does nothing.
  if (needs) SendMessageW(window, WM_PAINT, 0, 0);
  return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  // The window is validated before the device context is acquired, so an invalidation made during
  // the paint marks it dirty again. rcPaint is always the whole client area.
  if (paint == nullptr || !ValidateRect(window, nullptr)) return nullptr;
  *paint = PAINTSTRUCT{};
  GetClientRect(window, &paint->rcPaint);
  PaintDcAcquire acquire;
  {
    std::lock_guard<std::mutex> guard(g_paintDcLock);
    acquire = g_acquireDc;
  }
  // With no provider installed, BeginPaint returns a null device context even though the window
  // was validated.
  paint->hdc = acquire ? acquire(window) : nullptr;
  return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (paint == nullptr) return FALSE;
  PaintDcRelease release;
  {
    std::lock_guard<std::mutex> guard(g_paintDcLock);
    release = g_releaseDc;
  }
  // release is called only for a non-null device context, so EndPaint after a failed BeginPaint is
  // harmless.
  if (release && paint->hdc) release(window, paint->hdc);
  return TRUE;
}

void SetPaintDeviceContextProvider(PaintDcAcquire acquire, PaintDcRelease release) {
  std::lock_guard<std::mutex> guard(g_paintDcLock);
  g_acquireDc = acquire;
  g_releaseDc = release;
}

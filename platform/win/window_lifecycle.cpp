/*
 * Creates and destroys window records. CreateWindowExW (with a registered class) and
 * CreateWindowForObject (with a C++ object and no class) both fill a CreateRequest for
 * CreateFromRequest. That function checks the parent, applies defaults, files the record and sends
 * the creation messages. DestroyWindow checks that the caller is the owner thread, then
 * DestroyTree sends WM_DESTROY, tears down the children depth-first and finally sends WM_NCDESTROY
 * before removing the record. DefWindowProcW supplies the default answers, and the text messages
 * read and write the record under the table lock.
 */
#include <algorithm>

#include "platform/win/cursor.h"
#include "platform/win/icon.h"
#include "platform/win/last_error.h"
#include "platform/win/pixel_store_internal.h"
#include "platform/win/thread.h"
#include "platform/win/window_class_internal.h"
#include "platform/win/window_internal.h"

namespace winplat {
namespace {

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

struct CreateRequest {
  DWORD exStyle = 0;
  LPCWSTR className = nullptr;
  LPCWSTR windowName = nullptr;
  DWORD style = 0;
  int x = 0, y = 0, width = 0, height = 0;
  HWND parent = nullptr;
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  void* param = nullptr;
  UINT classStyle = 0;
  HCURSOR classCursor = nullptr;
  WNDPROC procedure = nullptr;
  WindowObject* object = nullptr;
};

HWND CreateFromRequest(CreateRequest request) {
  bool child = (request.style & WS_CHILD) != 0;
  // A child needs a live parent. A null parent gives ERROR_INVALID_PARAMETER and a dead one gives
  // ERROR_INVALID_WINDOW_HANDLE.
  if (child && !IsWindow(request.parent)) {
    SetLastError(request.parent ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A top-level window's parent must be live if given, but it is not stored: the record's parent
  // stays null.
  if (!child && request.parent != nullptr && !IsWindow(request.parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Only x is tested: if x is CW_USEDEFAULT, y is reset to 0 as well, whatever it held. Likewise,
  // width CW_USEDEFAULT sets both dimensions to 640 x 480.
  if (request.x == CW_USEDEFAULT) request.x = request.y = 0;
  if (request.width == CW_USEDEFAULT) {
    request.width = kDefaultWidth;
    request.height = kDefaultHeight;
  }
  // Negative sizes become 0 before the rectangle is built. For example, x = 10 and width = -5 give
  // left = right = 10.
  request.width = std::max(request.width, 0);
  request.height = std::max(request.height, 0);

  auto record = std::make_shared<WindowRecord>();
  record->ownerThread = GetCurrentThreadId();
  record->queue = CurrentThreadQueue();
  record->classStyle = request.classStyle;
  record->classCursor = request.classCursor;
  record->procedure = request.procedure;
  record->object = request.object;
  record->parent = child ? request.parent : nullptr;
  record->rect = RECT{request.x, request.y, request.x + request.width, request.y + request.height};
  record->style = request.style;
  record->exStyle = request.exStyle;
  record->id = child ? request.id : 0;
  record->instance = request.instance;
  if (request.windowName != nullptr) record->text = request.windowName;
  // Only top-level windows get pixel storage, sized to the clamped width and height.
  if (!child) record->pixels = MakePixelStore(request.width, request.height);

  HWND handle = InsertWindowRecord(record);
  if (handle == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The object learns its handle before WM_NCCREATE, so its m_hWnd is already set while it handles
  // the creation messages.
  if (request.object != nullptr) request.object->AttachHandle(handle);

  // Fields follow CREATESTRUCTW's order (cy before cx, y before x). For a child, hMenu carries the
  // control id.
  CREATESTRUCTW create{request.param,         request.instance,  reinterpret_cast<HMENU>(request.id),
                       request.parent,        request.height,    request.width,
                       request.y,             request.x,         static_cast<LONG>(request.style),
                       request.windowName,    request.className, request.exStyle};
  LPARAM createParam = reinterpret_cast<LPARAM>(&create);
  // A FALSE from WM_NCCREATE skips WM_CREATE. Either refusal destroys the half-built window with
  // the normal message sequence before returning null.
  if (CallWindowRecord(record, WM_NCCREATE, 0, createParam) == FALSE ||
      CallWindowRecord(record, WM_CREATE, 0, createParam) == -1) {
    DestroyWindow(handle);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A window destroyed by its own creation handlers makes the call return null without a new error
  // code.
  if (!IsWindow(handle)) return nullptr;  // destroyed by its own creation handler
  CallWindowRecord(record, WM_SIZE, SIZE_RESTORED, MAKELPARAM(request.width, request.height));
  CallWindowRecord(record, WM_MOVE, 0, MAKELPARAM(request.x, request.y));
  // A window created visible is marked invalid, so its first WM_PAINT follows once its thread's
  // queue is otherwise empty.
  if (request.style & WS_VISIBLE) InvalidateRect(handle, nullptr, TRUE);
  return handle;
}

void DestroyTree(const std::shared_ptr<WindowRecord>& record) {
  std::vector<HWND> children;
  std::shared_ptr<ThreadQueue> queue;
  {
    std::lock_guard<std::mutex> guard(WindowTableLock());
    // Set before any message is sent, so a DestroyWindow from inside WM_DESTROY returns TRUE
    // instead of starting again.
    record->destroying = true;
    queue = record->queue.lock();
  }
  // The table lock is released before the queue lock is taken, keeping the rule that the table
  // lock is never held while a queue lock is taken.
  if (queue) {
    std::lock_guard<std::mutex> guard(queue->lock);
    if (queue->focus == record->handle) queue->focus = nullptr;
  }
  CallWindowRecord(record, WM_DESTROY, 0, 0);
  {
    std::lock_guard<std::mutex> guard(WindowTableLock());
    // Copied after WM_DESTROY and outside the loop, so changes the handler makes to the child list
    // do not disturb the walk.
    children = record->children;
  }
  DWORD self = GetCurrentThreadId();
  for (HWND child : children) {
    auto childRecord = FindWindowRecord(child);
    if (!childRecord) continue;
    bool ours, busy;
    {
      std::lock_guard<std::mutex> guard(WindowTableLock());
      ours = childRecord->ownerThread == self;
      busy = childRecord->destroying;
    }
    // Children already being destroyed, for example by a nested DestroyWindow, are left to that
    // call.
    if (busy) continue;
    if (ours) {
      DestroyTree(childRecord);
    } else {
      // A child of another thread cannot run its handlers here: it goes without messages.
      std::lock_guard<std::mutex> guard(WindowTableLock());
      RemoveWindowRecordLocked(child);
    }
  }
  // Sent only after every child is gone, and the record is removed last, so IsWindow stays true
  // during both messages.
  CallWindowRecord(record, WM_NCDESTROY, 0, 0);
  std::lock_guard<std::mutex> guard(WindowTableLock());
  RemoveWindowRecordLocked(record->handle);
}

}  // namespace

HWND CreateWindowForObject(WindowObject* object, DWORD exStyle, LPCWSTR windowName, DWORD style, const RECT& rect,
                           HWND parent, LONG_PTR id, UINT classStyle, void* param) {
  CreateRequest request;
  request.exStyle = exStyle;
  request.windowName = windowName;
  request.style = style;
  request.x = rect.left;
  request.y = rect.top;
  request.width = rect.right - rect.left;
  request.height = rect.bottom - rect.top;
  request.parent = parent;
  request.id = id;
  request.param = param;
  request.classStyle = classStyle;
  // Object windows have no class, so the arrow cursor stands in for a class cursor, and the
  // procedure, class name and instance stay null.
  request.classCursor = LoadCursorW(nullptr, IDC_ARROW);
  request.object = object;
  return CreateFromRequest(request);
}

}  // namespace winplat

using namespace winplat;

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  WindowClassInfo info;
  if (!FindWindowClass(className, &info)) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  CreateRequest request;
  request.exStyle = exStyle;
  request.className = className;
  request.windowName = windowName;
  request.style = style;
  request.x = x;
  request.y = y;
  request.width = width;
  request.height = height;
  request.parent = parent;
  // The menu handle's value becomes the id; CreateFromRequest keeps it only for child windows.
  request.id = reinterpret_cast<LONG_PTR>(menu);
  // A null instance falls back to the one the class was registered with.
  request.instance = instance ? instance : info.instance;
  request.param = param;
  request.classStyle = info.style;
  request.classCursor = info.cursor;
  request.procedure = info.procedure;
  return CreateFromRequest(request);
}

BOOL DestroyWindow(HWND window) {
  auto record = FindWindowRecord(window);
  if (!record) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> guard(WindowTableLock());
    // Checked under the table lock, because another thread may be changing the record at the same
    // time.
    if (record->ownerThread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (record->destroying) return TRUE;  // already on its way (e.g. from its own WM_DESTROY)
  }
  DestroyTree(record);
  return TRUE;
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null procedure yields 0, which is also what a window without a class procedure answers.
  if (procedure == nullptr) return 0;
  return procedure(window, message, wParam, lParam);
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto record = FindWindowRecord(window);
  if (!record) return 0;
  switch (message) {
    // Answering TRUE lets creation go on; any other message not listed below gets 0.
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(window); return 0;
    // Validating the window clears its paint flag, so an unhandled WM_PAINT is not generated
    // again.
    case WM_PAINT: ValidateRect(window, nullptr); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETICON:
    case WM_GETICON: return DefWindowIconMessage(window, message, wParam, lParam);
    case WM_SETTEXT: {
      std::lock_guard<std::mutex> guard(WindowTableLock());
      const auto* text = reinterpret_cast<const WCHAR*>(lParam);
      record->text = text ? std::u16string(text) : std::u16string();
      return TRUE;
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::mutex> guard(WindowTableLock());
      return static_cast<LRESULT>(record->text.size());
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<WCHAR*>(lParam);
      if (buffer == nullptr || wParam == 0) return 0;
      std::lock_guard<std::mutex> guard(WindowTableLock());
      // wParam is the capacity including the terminator. For example, text "abcdef" with wParam 4
      // copies "abc", writes a NUL and returns 3.
      size_t count = std::min<size_t>(record->text.size(), wParam - 1);
      std::copy_n(record->text.data(), count, buffer);
      buffer[count] = u'\0';
      return static_cast<LRESULT>(count);
    }
    case WM_SETCURSOR: {
      HCURSOR cursor;
      {
        std::lock_guard<std::mutex> guard(WindowTableLock());
        cursor = record->classCursor;
      }
      // The class cursor is read under the lock but set after the lock is released. A window with
      // no class cursor returns FALSE and leaves the cursor alone.
      if (cursor == nullptr) return FALSE;
      SetCursor(cursor);
      return TRUE;
    }
    case WM_MOUSEWHEEL: {
      // Unhandled wheel turns go up to the parent, as scrolling containers expect.
      HWND parent = GetParent(window);
      return parent ? SendMessageW(parent, message, wParam, lParam) : 0;
    }
    default: return 0;
  }
}

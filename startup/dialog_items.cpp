/*
 * Registers and creates the two child item classes of the start-up dialog, a label and a button,
 * which hold no state of their own. Both classes send Enter and Escape key-downs on to the parent,
 * and the button turns a left-button release into a WM_COMMAND with BN_CLICKED. All other messages
 * go to DefWindowProcW.
 */
#include "startup/dialog_items.h"

#include <mutex>

#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace {

constexpr const WCHAR* kLabelClass = u"StartupLabel";
constexpr const WCHAR* kButtonClass = u"StartupButton";

LRESULT ForwardKeys(HWND item, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    // Sending to the parent lets the dialog handle Enter and Escape whichever item has focus.
    return SendMessageW(GetParent(item), message, wParam, lParam);
  }
  return DefWindowProcW(item, message, wParam, lParam);
}

LRESULT LabelProc(HWND item, UINT message, WPARAM wParam, LPARAM lParam) {
  return ForwardKeys(item, message, wParam, lParam);
}

LRESULT ButtonProc(HWND item, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONUP) {
    const int id = GetDlgCtrlID(item);
    // The control id goes in the low word and BN_CLICKED in the high word, with the item's handle
    // in lParam, as a dialog expects from a push button.
    SendMessageW(GetParent(item), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(item));
    return 0;
  }
  return ForwardKeys(item, message, wParam, lParam);
}

void Register(const WCHAR* name, WNDPROC procedure) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.lpszClassName = name;
  RegisterClassW(&windowClass);
}

HWND CreateItem(const WCHAR* className, HWND dialog, int id, const RECT& rect, LPCWSTR text, DWORD style) {
  // Classes are registered before creation, so an item can be created without any earlier setup
  // call. call_once makes every later call do nothing.
  RegisterDialogItemClasses();
  return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                         rect.right - rect.left, rect.bottom - rect.top, dialog,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

}  // namespace

void RegisterDialogItemClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    Register(kLabelClass, LabelProc);
    Register(kButtonClass, ButtonProc);
  });
}

HWND CreateDialogLabel(HWND dialog, int id, const RECT& rect, LPCWSTR text) {
  return CreateItem(kLabelClass, dialog, id, rect, text, 0);
}

HWND CreateDialogButton(HWND dialog, int id, const RECT& rect, LPCWSTR text) {
  return CreateItem(kButtonClass, dialog, id, rect, text, WS_TABSTOP);
}

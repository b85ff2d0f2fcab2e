/*
 * Keeps the process-wide registry of window classes, keyed by the name folded to lower case (ASCII
 * letters only) and guarded by one mutex. RegisterClassW refuses null, empty and atom names, as
 * well as names already taken in any letter case. It gives each class a new atom from a counter
 * that never goes back, so an atom is not reused after its class is unregistered. FindWindowClass
 * accepts either a name or an atom and copies the class's entry out, so callers keep no reference
 * into the table.
 */
#include <map>
#include <mutex>
#include <string>

#include "platform/win/last_error.h"
#include "platform/win/window_class_internal.h"

namespace winplat {
namespace {

struct ClassTable {
  std::mutex lock;
  std::map<std::u16string, WindowClassInfo> byName;
  // Atoms are handed out from 0xC000 upwards, one per successful registration.
  ATOM nextAtom = 0xC000;
};

ClassTable& Classes() {
  // Allocated on first use and never deleted, so the table stays usable while other static objects
  // are being destroyed.
  static auto* table = new ClassTable;
  return *table;
}

// Only A to Z are folded, so for example "MyWnd" and "MYWND" share a key while other non-ASCII
// letters that differ only in case do not.
std::u16string FoldCase(LPCWSTR name) {
  std::u16string folded;
  for (; *name != u'\0'; ++name) {
    char16_t c = *name;
    folded.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c);
  }
  return folded;
}

}  // namespace

bool FindWindowClass(LPCWSTR className, WindowClassInfo* out) {
  if (className == nullptr) return false;
  std::lock_guard<std::mutex> guard(Classes().lock);
  if (IS_INTRESOURCE(className)) {
    // An atom lookup scans every class linearly, because the map is keyed by name.
    ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(className));
    for (auto& [name, info] : Classes().byName) {
      if (info.atom == atom) {
        *out = info;
        return true;
      }
    }
    return false;
  }
  auto it = Classes().byName.find(FoldCase(className));
  if (it == Classes().byName.end()) return false;
  *out = it->second;
  return true;
}

}  // namespace winplat

ATOM RegisterClassW(const WNDCLASSW* windowClass) {
  using namespace winplat;
  if (windowClass == nullptr || windowClass->lpszClassName == nullptr || IS_INTRESOURCE(windowClass->lpszClassName) ||
      windowClass->lpszClassName[0] == u'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> guard(Classes().lock);
  std::u16string key = FoldCase(windowClass->lpszClassName);
  if (Classes().byName.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  WindowClassInfo info;
  info.atom = Classes().nextAtom++;
  info.style = windowClass->style;
  info.procedure = windowClass->lpfnWndProc;
  info.cursor = windowClass->hCursor;
  info.instance = windowClass->hInstance;
  Classes().byName.emplace(std::move(key), info);
  return info.atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE /*instance*/) {
  using namespace winplat;
  if (className == nullptr || IS_INTRESOURCE(className)) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(Classes().lock);
  if (Classes().byName.erase(FoldCase(className)) == 0) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  return TRUE;
}

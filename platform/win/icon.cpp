/*
 * Keeps two process-wide tables under one mutex: icon images registered per module and number, and
 * the small and big icons each window has been given. An icon handle is the address of its stored
 * image. The address stays valid because the map holds images by unique_ptr and no entry is
 * removed. GetIconImage turns a handle back into its image by scanning the table.
 */
#include "platform/win/icon.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/win/window.h"

namespace {

struct IconTables {
  std::mutex lock;
  std::map<std::pair<HINSTANCE, WORD>, std::unique_ptr<IconImage>> resources;
  std::map<HWND, std::pair<HICON, HICON>> windowIcons;  // small, big
};

IconTables& Tables() {
  static IconTables tables;
  return tables;
}

HICON HandleOf(const IconImage* image) { return reinterpret_cast<HICON>(const_cast<IconImage*>(image)); }

}  // namespace

void AddIconResource(HINSTANCE module, WORD id, IconImage image) {
  IconTables& tables = Tables();
  std::lock_guard<std::mutex> guard(tables.lock);
  auto& slot = tables.resources[{module, id}];
  if (!slot) slot = std::make_unique<IconImage>(std::move(image));
}

HICON LoadIconW(HINSTANCE module, LPCWSTR name) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(name);
  // Only integer names are looked up: MAKEINTRESOURCEW(7) gives value 7, found under {module, 7};
  // values 0 and above 0xFFFF give null.
  if (value == 0 || value > 0xFFFF) return nullptr;  // icons are found by number only
  IconTables& tables = Tables();
  std::lock_guard<std::mutex> guard(tables.lock);
  const auto found = tables.resources.find({module, static_cast<WORD>(value)});
  return found == tables.resources.end() ? nullptr : HandleOf(found->second.get());
}

const IconImage* GetIconImage(HICON icon) {
  if (icon == nullptr) return nullptr;
  IconTables& tables = Tables();
  std::lock_guard<std::mutex> guard(tables.lock);
  // A linear scan compares every stored image's address with the handle, so handles not made by
  // LoadIconW give null.
  for (const auto& [key, image] : tables.resources)
    if (HandleOf(image.get()) == icon) return image.get();
  return nullptr;
}

BOOL IsIconic(HWND window) {
  return IsWindow(window) && (static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & WS_MINIMIZE) != 0;
}

LRESULT DefWindowIconMessage(HWND window, UINT message, WPARAM kind, LPARAM icon) {
  IconTables& tables = Tables();
  std::lock_guard<std::mutex> guard(tables.lock);
  // operator[] adds an empty pair for a window seen for the first time, so WM_GETICON on it
  // returns null; entries are never erased here.
  auto& icons = tables.windowIcons[window];
  HICON& slot = kind == ICON_BIG ? icons.second : icons.first;
  const HICON previous = slot;
  if (message == WM_SETICON) slot = reinterpret_cast<HICON>(icon);
  return reinterpret_cast<LRESULT>(previous);
}

HICON KeptWindowIcon(HWND window, WPARAM kind) {
  IconTables& tables = Tables();
  std::lock_guard<std::mutex> guard(tables.lock);
  const auto found = tables.windowIcons.find(window);
  if (found == tables.windowIcons.end()) return nullptr;
  return kind == ICON_BIG ? found->second.second : found->second.first;
}

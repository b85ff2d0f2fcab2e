/*
 * Answers save-file requests without any window. GetSaveFileNameW checks the buffer, copies the
 * process-wide handler under its lock, and lets that handler or AcceptProposedSaveName fill
 * lpstrFile. The default puts the initial folder in front of a name that has no separator or
 * colon. The result is then read back from the buffer and rejected when it is empty or has no
 * terminator. When its last component has no dot, it gets the default extension if the longer path
 * fits.
 */
#include "platform/win/save_dialog.h"

#include <mutex>
#include <string>

#include "platform/win/last_error.h"

namespace {

struct HandlerSlot {
  std::mutex lock;
  SaveDialogHandler handler;
};

HandlerSlot& Slot() {
  // Allocated once and never deleted, so the slot stays usable by calls made while other statics
  // are being destroyed.
  static auto* slot = new HandlerSlot;
  return *slot;
}

std::u16string Terminated(const WCHAR* text, size_t capacity) {
  std::u16string out;
  // Copies up to the first terminator but never more than capacity characters, and gives empty for
  // a null pointer. A buffer with no terminator yields exactly capacity characters.
  for (size_t i = 0; text != nullptr && i < capacity && text[i] != 0; ++i) out.push_back(text[i]);
  return out;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// A colon counts too, so "d:name" is treated as already placed and is left alone.
bool NamesFolder(const std::u16string& path) {
  for (char16_t c : path)
    if (IsSeparator(c) || c == u':') return true;
  return false;
}

bool HasExtension(const std::u16string& path) {
  // Scans from the end: a dot found before any separator means the last component has an
  // extension. "a.b\c" gives false and "dir\c.txt" gives true.
  for (size_t i = path.size(); i-- > 0;) {
    if (IsSeparator(path[i])) return false;
    if (path[i] == u'.') return true;
  }
  return false;
}

// Writes `path` into the dialog's buffer; false when it does not fit.
bool Store(OPENFILENAMEW& dialog, const std::u16string& path) {
  // Room is needed for the terminator: a 10-character path needs nMaxFile of at least 11.
  if (dialog.lpstrFile == nullptr || path.size() + 1 > dialog.nMaxFile) return false;
  path.copy(dialog.lpstrFile, path.size());
  dialog.lpstrFile[path.size()] = 0;
  return true;
}

}  // namespace

BOOL AcceptProposedSaveName(OPENFILENAMEW& dialog) {
  std::u16string path = Terminated(dialog.lpstrFile, dialog.nMaxFile);
  if (path.empty()) return FALSE;
  if (!NamesFolder(path) && dialog.lpstrInitialDir != nullptr && dialog.lpstrInitialDir[0] != 0) {
    std::u16string folder = Terminated(dialog.lpstrInitialDir, MAX_PATH);
    // folder is not empty here because lpstrInitialDir[0] was checked, so back() is valid. For
    // example, "C:\Out" and "a.bmp" give "C:\Out\a.bmp".
    if (!IsSeparator(folder.back())) folder.push_back(u'\\');
    path = folder + path;
  }
  return Store(dialog, path) ? TRUE : FALSE;
}

void SetSaveDialogHandler(SaveDialogHandler handler) {
  std::lock_guard<std::mutex> guard(Slot().lock);
  Slot().handler = std::move(handler);
}

BOOL GetSaveFileNameW(OPENFILENAMEW* dialog) {
  if (dialog == nullptr || dialog->lpstrFile == nullptr || dialog->nMaxFile == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SaveDialogHandler handler;
  {
    std::lock_guard<std::mutex> guard(Slot().lock);
    handler = Slot().handler;
  }
  // The handler runs without the lock, so it may install another handler.
  const BOOL chosen = handler ? handler(*dialog) : AcceptProposedSaveName(*dialog);
  if (!chosen) return FALSE;
  std::u16string path = Terminated(dialog->lpstrFile, dialog->nMaxFile);
  // Read back from the buffer because the handler may write anything there. A size equal to
  // nMaxFile means Terminated found no terminator.
  if (path.empty() || path.size() >= dialog->nMaxFile) return FALSE;
  // For example, "report" with lpstrDefExt "txt" becomes "report.txt". "a.b\report" also gets it,
  // since only the last component is checked.
  if (!HasExtension(path) && dialog->lpstrDefExt != nullptr && dialog->lpstrDefExt[0] != 0)
    Store(*dialog, path + u"." + Terminated(dialog->lpstrDefExt, MAX_PATH));  // kept without it when too long
  return TRUE;
}

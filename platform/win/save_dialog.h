// The save dialog: asks where a file is to be saved. There is no dialog window here; a
// handler answers in its place. The default handler accepts the proposed name: a name
// without a folder is put into the initial folder. A host that can ask its user, or a
// test, installs its own handler.
//
// lpstrFile holds the proposed name on entry and the chosen path (system form) on return,
// within nMaxFile characters with the terminator. A chosen name without an extension gets
// lpstrDefExt, when given and when it fits. Flags, title, filter and owner are passed to
// the handler unchanged.
#pragma once
#include <functional>

#include "platform/win/types.h"

#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_SHOWHELP 0x00000010u
#define OFN_PATHMUSTEXIST 0x00000800u

struct OPENFILENAMEW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpstrFilter;  // pairs of description and pattern, each terminated, then a second terminator
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPWSTR lpstrFile;
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  void* lpfnHook;
  LPCWSTR lpTemplateName;
};

// TRUE with the chosen path in lpstrFile; FALSE when cancelled or when the path does not fit.
BOOL GetSaveFileNameW(OPENFILENAMEW* dialog);

// Answers a save dialog in place of the user: TRUE with lpstrFile filled in, FALSE to cancel.
using SaveDialogHandler = std::function<BOOL(OPENFILENAMEW& dialog)>;
// Installs the handler for the whole process; an empty one restores the default.
void SetSaveDialogHandler(SaveDialogHandler handler);
// The default: accepts the proposed name (in the initial folder when it names no folder).
BOOL AcceptProposedSaveName(OPENFILENAMEW& dialog);

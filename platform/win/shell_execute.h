// Starting another program, without a shell in between.
//
// The file is a system path (system_path.h); a name without any separator is looked up on
// PATH. When "<name>.exe" does not exist but "<name>" does, "<name>" runs (programs here carry
// no extension). lpParameters is split into arguments by the platform's command-line rules
// (SplitCommandLine); no shell ever sees them. The verbs null, "open" and "runas" run the
// program ("runas" asks for no elevation here: the program runs as the caller); other verbs fail
// with ERROR_NO_ASSOCIATION. lpDirectory, when given, is the program's working folder.
// The program starts with no signal blocked and every signal at its default action, whatever
// the caller blocks or ignores. With SEE_MASK_NOCLOSEPROCESS, hProcess receives a waitable
// process handle (signalled when the program ends; GetExitCodeProcess gives its exit status)
// that the caller closes.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/handles.h"
#include "platform/win/types.h"

#define SEE_MASK_DEFAULT 0x00000000u
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SEE_MASK_NOASYNC 0x00000100u
#define SEE_MASK_FLAG_NO_UI 0x00000400u

// hInstApp values: greater than 32 on success, else one of these.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

struct SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  void* hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
};

// cbSize must be sizeof(SHELLEXECUTEINFOW), or 60, the size of the same record in 32-bit
// programs, which the system's code states.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);

namespace winplat {
// Splits a command line the way the platform's programs read theirs: white space separates;
// double quotes group (and "" inside quotes is one quote); 2n backslashes before a quote give
// n backslashes and the quote acts, 2n+1 give n backslashes and a literal quote; other
// backslashes are literal.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);
}  // namespace winplat

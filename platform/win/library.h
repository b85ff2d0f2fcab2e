// Looking up platform functions by module and name at run time.
//
// Only the platform's own modules exist here, with the functions this layer provides:
// "shell32.dll" (SHGetKnownFolderPath, SHGetFolderPathW, ShellExecuteExW) and "kernel32.dll"
// (GetVersionExW, GetModuleFileNameW). Names compare case-insensitively; any other module fails
// with ERROR_FILE_NOT_FOUND (controls are loaded by the COM loader, not here).
#pragma once
#include "platform/win/types.h"

using FARPROC = void (*)();

HMODULE LoadLibraryW(LPCWSTR name);
// Null with ERROR_PROC_NOT_FOUND when the module has no such function.
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

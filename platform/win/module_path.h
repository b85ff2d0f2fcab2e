// The file a module was loaded from, in the system's form ('\' separators, system_path.h).
#pragma once
#include "platform/win/types.h"

// A module handle here is any address inside the module (ModuleOfAddress gives its base);
// null means the program itself. The name is cut to fit (then ERROR_INSUFFICIENT_BUFFER) and
// always NUL-terminated; the result is its length without the terminator, 0 on failure.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD capacity);
HMODULE ModuleOfAddress(const void* address);

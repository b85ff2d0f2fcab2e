/*
 * Serves run-time lookups from two fixed tables, one per built-in module, instead of loading
 * anything. The handle LoadLibraryW returns is the address of the module's entry in kModules, and
 * GetProcAddress and FreeLibrary accept only such addresses. GetProcAddress then walks that
 * module's export list for an exact name.
 */
#include "platform/win/library.h"

#include <cstring>
#include <string_view>

#include "platform/win/known_folders.h"
#include "platform/win/last_error.h"
#include "platform/win/module_path.h"
#include "platform/win/shell_execute.h"
#include "platform/win/text_compare.h"
#include "platform/win/version.h"

namespace {

struct Export {
  const char* name;
  FARPROC function;
};

struct BuiltinModule {
  const char16_t* name;
  const Export* exports;
  size_t count;
};

// Casts any function pointer to the common FARPROC type; a caller must cast the result back to the
// function's real signature before calling it.
template <class F>
FARPROC AsProc(F* function) {
  return reinterpret_cast<FARPROC>(function);
}

const Export kShellExports[] = {
    {"SHGetKnownFolderPath", AsProc(&SHGetKnownFolderPath)},
    {"SHGetFolderPathW", AsProc(&SHGetFolderPathW)},
    {"ShellExecuteExW", AsProc(&ShellExecuteExW)},
};
const Export kKernelExports[] = {
    {"GetVersionExW", AsProc(&GetVersionExW)},
    {"GetModuleFileNameW", AsProc(&GetModuleFileNameW)},
};
// The module handle is the address of its entry here.
const BuiltinModule kModules[] = {
    {u"shell32.dll", kShellExports, std::size(kShellExports)},
    {u"kernel32.dll", kKernelExports, std::size(kKernelExports)},
};

// Matches by address only, so a handle not obtained from LoadLibraryW, or null, finds nothing.
const BuiltinModule* FindModule(HMODULE handle) {
  for (const auto& module : kModules) {
    if (reinterpret_cast<HMODULE>(const_cast<BuiltinModule*>(&module)) == handle) return &module;
  }
  return nullptr;
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR name) {
  // A null name falls through to the same ERROR_FILE_NOT_FOUND failure as an unknown module.
  if (name != nullptr) {
    for (const auto& module : kModules) {
      if (winplat::EqualsNoCase(name, module.name)) {
        return reinterpret_cast<HMODULE>(const_cast<BuiltinModule*>(&module));
      }
    }
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

FARPROC GetProcAddress(HMODULE handle, const char* name) {
  const BuiltinModule* module = FindModule(handle);
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Function names compare case-sensitively with strcmp, unlike module names; a null name skips
  // the loop and fails with ERROR_PROC_NOT_FOUND.
  for (size_t i = 0; name != nullptr && i < module->count; ++i) {
    if (std::strcmp(module->exports[i].name, name) == 0) return module->exports[i].function;
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

// Nothing is loaded, so nothing is released: a valid handle stays usable, and freeing it any
// number of times succeeds.
BOOL FreeLibrary(HMODULE handle) {
  if (FindModule(handle) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

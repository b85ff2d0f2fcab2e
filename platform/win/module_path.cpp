/*
 * Finds the file behind the running program, or behind any address inside a loaded object, through
 * /proc/self/exe or dladdr. GetModuleFileNameW hands that path out in the system's form.
 */
#include "platform/win/module_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/win/last_error.h"
#include "platform/win/system_path.h"

namespace {

std::string ProgramPath() {
  char buffer[PATH_MAX];
  // readlink does not append a terminator, so the string is built from the returned length. A
  // failure or an empty result gives an empty path.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string ModulePath(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return std::string();
  char resolved[PATH_MAX];
  // When the loader's name cannot be resolved, that name is returned as recorded.
  if (realpath(info.dli_fname, resolved) != nullptr) return resolved;
  return info.dli_fname;
}

}  // namespace

HMODULE ModuleOfAddress(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD capacity) {
  std::string host = module == nullptr ? ProgramPath() : ModulePath(module);
  if (host.empty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (buffer == nullptr || capacity == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::u16string path = winplat::HostPathToSystem(host);
  size_t count = std::min<size_t>(path.size(), capacity - 1);
  std::copy_n(path.data(), count, buffer);
  buffer[count] = u'\0';
  // For example, a 12-character path with capacity 8 copies 7 characters plus the terminator and
  // returns 8.
  if (count < path.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return capacity;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(count);
}

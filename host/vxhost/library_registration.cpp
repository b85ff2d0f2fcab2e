/*
 * Loads a control library and calls its registration entry points, then reads the registry to tell
 * what they did. CallLibraryRegistration resolves the path, opens it with dlopen and calls
 * DllInstall with "user" for the current user, else DllRegisterServer or DllUnregisterServer; on
 * unregistration it dumps the classes tree before and after to see whether any line went.
 * ServesRegisteredClasses looks for an InprocServer32 line naming the file, and
 * RegisterForUserWhenNeeded registers only when the ProgID's server is not that file already.
 */
#include "host/vxhost/library_registration.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"

namespace vxhost {
namespace {

using ServerFn = HRESULT (*)();
using InstallFn = HRESULT (*)(BOOL, const char16_t*);

// Owns one dlopen handle.
class LoadedLibrary {
 public:
  // RTLD_NOW resolves every symbol at load, so a library with an unresolved symbol fails here
  // rather than when called; RTLD_LOCAL keeps its symbols from libraries loaded later.
  explicit LoadedLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedLibrary() {
    if (handle_) dlclose(handle_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool ok() const { return handle_ != nullptr; }
  void* Symbol(const char* name) const { return dlsym(handle_, name); }

 private:
  // Null when dlopen failed; dlclose is then skipped.
  void* handle_;
};

std::string LastDlError() {
  const char* text = dlerror();
  return text ? text : "unknown loader error";
}

constexpr const char* kClassesFolder = "Software\\Classes";

HKEY ClassesHive(bool per_user) { return per_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// Whether a line of `before` is missing from `after` (both sorted).
bool AnyRemoved(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  // std::ranges::includes needs both ranges sorted; a line in before but not in after makes it
  // false.
  return !std::ranges::includes(after, before);
}

}  // namespace

RegistrationOutcome CallLibraryRegistration(const std::string& path, RegistrationAction action,
                                            bool per_user) {
  RegistrationOutcome outcome;
  // An absolute path keeps dlopen from searching the system folders and lets the library
  // register the path it was really loaded from.
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) {
    outcome.error = "cannot find " + path;
    return outcome;
  }
  LoadedLibrary library(resolved);
  if (!library.ok()) {
    outcome.error = LastDlError();
    return outcome;
  }
  const bool do_register = action == RegistrationAction::kRegister;
  // What an unregistration removes tells whether the library was registered at all.
  std::vector<std::string> before;
  // The dump is taken before the call, so the comparison after it sees what changed across the
  // call.
  if (!do_register) before = com::RegDumpTree(ClassesHive(per_user), kClassesFolder);
  const auto note_removed = [&] {
    if (!do_register) outcome.removed = AnyRemoved(before, com::RegDumpTree(ClassesHive(per_user), kClassesFolder));
  };
  if (per_user) {
    auto install = reinterpret_cast<InstallFn>(library.Symbol("DllInstall"));
    if (!install) {
      outcome.error = std::string(resolved) + " has no DllInstall";
      return outcome;
    }
    outcome.hr = install(do_register ? TRUE : FALSE, u"user");
    note_removed();
    return outcome;
  }
  const char* name = do_register ? "DllRegisterServer" : "DllUnregisterServer";
  auto server = reinterpret_cast<ServerFn>(library.Symbol(name));
  if (!server) {
    outcome.error = std::string(resolved) + " has no " + name;
    return outcome;
  }
  outcome.hr = server();
  note_removed();
  return outcome;
}

bool ServesRegisteredClasses(const std::string& path, bool per_user) {
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return false;
  // Matches the default value of an InprocServer32 key ending in the resolved path, so a relative
  // path given still matches its absolute registration.
  const std::string server_line = std::string("\\InprocServer32|@=s:") + resolved;
  return std::ranges::any_of(com::RegDumpTree(ClassesHive(per_user), kClassesFolder),
                             [&](const std::string& line) { return line.ends_with(server_line); });
}

namespace {

// The library file the registry names for a ProgID's class; empty when there is none.
std::string RegisteredServer(const std::string& progid) {
  CLSID clsid{};
  if (FAILED(com::CLSIDFromProgID(progid, &clsid))) return {};
  return com::RegGetString(HKEY_CLASSES_ROOT, "CLSID\\" + com::FormatGuid(clsid) + "\\InprocServer32").value_or("");
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

EnsuredRegistration RegisterForUserWhenNeeded(const std::string& progid, const std::string& library) {
  EnsuredRegistration result;
  // An empty registered path or a failed equivalence check counts as a different file, so
  // registration runs.
  if (SameFile(RegisteredServer(progid), library)) {
    result.outcome.hr = S_OK;
    return result;
  }
  result.outcome = CallLibraryRegistration(library, RegistrationAction::kRegister, true);
  // Set even when the registration failed; outcome tells whether it succeeded.
  result.registered_now = true;
  return result;
}

}  // namespace vxhost


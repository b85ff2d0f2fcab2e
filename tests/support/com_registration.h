// Registration checks shared by the tests of the control libraries: a library
// loaded as a host loads it (reached only through its exported entry points),
// a hive's class folder as sorted lines, and the register / unregister and
// DllInstall round trips against a library's table of keys.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/com/registry.h"
#include "platform/com/unknown.h"

namespace testsupport {

struct ComLibrary {
  HRESULT (*can_unload_now)() = nullptr;
  HRESULT (*get_class_object)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT (*install)(BOOL, const char16_t*) = nullptr;
  HRESULT (*register_server)() = nullptr;
  HRESULT (*unregister_server)() = nullptr;
  std::string path;  // the absolute path it was loaded from

  // Loads the library at `build_path`; a missing file or entry point fails the test.
  static ComLibrary Load(const char* build_path) {
    ComLibrary library;
    char resolved[PATH_MAX];
    if (!realpath(build_path, resolved)) {
      ADD_FAILURE() << "missing " << build_path;
      return library;
    }
    library.path = resolved;
    void* handle = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      ADD_FAILURE() << dlerror();
      return library;
    }
    library.can_unload_now = reinterpret_cast<decltype(can_unload_now)>(dlsym(handle, "DllCanUnloadNow"));
    library.get_class_object = reinterpret_cast<decltype(get_class_object)>(dlsym(handle, "DllGetClassObject"));
    library.install = reinterpret_cast<decltype(install)>(dlsym(handle, "DllInstall"));
    library.register_server = reinterpret_cast<decltype(register_server)>(dlsym(handle, "DllRegisterServer"));
    library.unregister_server = reinterpret_cast<decltype(unregister_server)>(dlsym(handle, "DllUnregisterServer"));
    EXPECT_TRUE(library.can_unload_now && library.get_class_object && library.install && library.register_server &&
                library.unregister_server);
    return library;
  }
};

inline const std::string kClassesFolder = "Software\\Classes";

// The shared folders that stay when a library is unregistered.
inline const std::vector<std::string> kSharedClassFolders = {"AppID", "CLSID", "Interface", "TypeLib"};

// A hive's class folder as sorted lines relative to it.
inline std::vector<std::string> ClassesOf(HKEY hive) {
  std::vector<std::string> lines;
  for (const std::string& line : com::RegDumpTree(hive, kClassesFolder)) {
    if (line.size() <= kClassesFolder.size()) continue;  // the folder itself
    lines.push_back(line.substr(kClassesFolder.size() + 1));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// DllRegisterServer writes `table` (relative to the machine's class folder) and nothing per
// user; registering again rebuilds the class key `class_key` (a stale subkey goes);
// `registered` checks more while the library is registered. DllUnregisterServer then leaves
// only the shared folders, and a second time is harmless.
template <class Check>
void ExpectRegisterRoundTrip(const ComLibrary& library, const std::string& class_key,
                             const std::vector<std::string>& table, Check registered) {
  ASSERT_EQ(library.register_server(), S_OK);
  EXPECT_EQ(ClassesOf(HKEY_LOCAL_MACHINE), table);
  EXPECT_TRUE(ClassesOf(HKEY_CURRENT_USER).empty());

  ASSERT_EQ(com::RegSetString(HKEY_CLASSES_ROOT, class_key + "\\Stale", "", "x"), 0);
  ASSERT_EQ(library.register_server(), S_OK);
  EXPECT_EQ(ClassesOf(HKEY_LOCAL_MACHINE), table);
  registered();

  ASSERT_EQ(library.unregister_server(), S_OK);
  EXPECT_EQ(ClassesOf(HKEY_LOCAL_MACHINE), kSharedClassFolders);
  EXPECT_EQ(library.unregister_server(), S_OK);
}

// A DllInstall command line and whether it registers per user.
struct InstallCase {
  const char* label;
  const char16_t* command_line;
  bool per_user;
};

// DllInstall with each command line writes `table` into the user's or the machine's classes
// and leaves the other hive as it was; the per-user switch does not outlive the call;
// `registered` checks more while installed; removal leaves only the shared folders.
template <class Check>
void ExpectInstallCases(const ComLibrary& library, const std::vector<std::string>& table,
                        std::initializer_list<InstallCase> cases, Check registered) {
  for (const InstallCase& c : cases) {
    SCOPED_TRACE(c.label);
    HKEY written = c.per_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    HKEY untouched = c.per_user ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const std::vector<std::string> untouched_before = ClassesOf(untouched);
    ASSERT_EQ(library.install(TRUE, c.command_line), S_OK);
    EXPECT_EQ(ClassesOf(written), table);
    EXPECT_EQ(ClassesOf(untouched), untouched_before);
    EXPECT_FALSE(com::IsPerUserRegistration());
    registered();
    ASSERT_EQ(library.install(FALSE, c.command_line), S_OK);
    EXPECT_EQ(ClassesOf(written), kSharedClassFolders);
    EXPECT_EQ(ClassesOf(untouched), untouched_before);
  }
}

}  // namespace testsupport

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/loader.h"
#include "tests/platform/com/temp_registry.h"

namespace {

constexpr CLSID kAdderClsid = com::GuidLiteral("{6A0C58E2-4E4B-4C59-9E0C-2C1F3D5A7B01}");

class LoaderTest : public TempRegistry {
 protected:
  // Registers the test server the way a registration tool does: load it and call its export.
  void RegisterServer(const char* command_line = nullptr) {
    void* lib = dlopen(TEST_SERVER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    if (command_line) {
      auto install = reinterpret_cast<HRESULT (*)(BOOL, const char16_t*)>(dlsym(lib, "DllInstall"));
      ASSERT_NE(install, nullptr);
      std::u16string wide(command_line, command_line + std::strlen(command_line));
      EXPECT_EQ(install(TRUE, wide.c_str()), S_OK);
    } else {
      auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(lib, "DllRegisterServer"));
      ASSERT_NE(reg, nullptr);
      EXPECT_EQ(reg(), S_OK);
    }
    dlclose(lib);
  }
};

TEST_F(LoaderTest, CreatesAnObjectByProgIdThroughItsLibrary) {
  RegisterServer();
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"PlatformTest.Adder", &clsid), S_OK);  // through CurVer
  EXPECT_EQ(clsid, kAdderClsid);
  LPOLESTR progid = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(clsid, &progid), S_OK);
  EXPECT_EQ(std::u16string(progid), u"PlatformTest.Adder.1");
  CoTaskMemFree(progid);

  com::ComPtr<IDispatch> adder;
  ASSERT_EQ(com::CreateInstanceByName("PlatformTest.Adder", IID_IDispatch, adder.receive_void()),
            S_OK);
  com::Variant args[] = {com::Variant(40), com::Variant(2)};
  com::Variant sum;
  ASSERT_EQ(com::InvokeByName(adder.get(), "add", args, &sum), S_OK);
  EXPECT_EQ(sum.lVal, 42);

  // The library stays while its object lives and goes once it is released.
  EXPECT_EQ(com::LoadedLibraryCount(), 1u);
  CoFreeUnusedLibraries();
  EXPECT_EQ(com::LoadedLibraryCount(), 1u);
  EXPECT_EQ(com::InvokeByName(adder.get(), "Add", args, &sum), S_OK);
  adder.reset();
  CoFreeUnusedLibraries();
  EXPECT_EQ(com::LoadedLibraryCount(), 0u);
}

TEST_F(LoaderTest, ClassFactoryLockKeepsTheLibrary) {
  RegisterServer();
  com::ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(kAdderClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.receive_void()),
            S_OK);
  factory->LockServer(TRUE);
  factory.reset();
  CoFreeUnusedLibraries();
  EXPECT_EQ(com::LoadedLibraryCount(), 1u);
  // Get it again (same library) and undo the lock.
  ASSERT_EQ(CoGetClassObject(kAdderClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.receive_void()),
            S_OK);
  com::ComPtr<IUnknown> inner;
  // An aggregating outer object may ask for the inner IUnknown only.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory.get()), IID_IDispatch,
                                    inner.receive_void()),
            CLASS_E_NOAGGREGATION);
  factory->LockServer(FALSE);
  factory.reset();
  CoFreeUnusedLibraries();
  EXPECT_EQ(com::LoadedLibraryCount(), 0u);
}

TEST_F(LoaderTest, ReportsWhatIsMissing) {
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"No.Such.Class", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(u"CLSID\\{6A0C58E2-4E4B-4C59-9E0C-2C1F3D5A7B01}", &clsid),
            CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(u"", &clsid), CO_E_CLASSSTRING);
  com::ComPtr<IUnknown> object;
  EXPECT_EQ(CoCreateInstance(kAdderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             object.receive_void()),
            REGDB_E_CLASSNOTREG);

  // Registered, but its library is gone.
  com::RegSetString(HKEY_CLASSES_ROOT,
                    "CLSID\\{6A0C58E2-4E4B-4C59-9E0C-2C1F3D5A7B01}\\InprocServer32", "",
                    root_ + "/missing.so");
  EXPECT_EQ(CoCreateInstance(kAdderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             object.receive_void()),
            CO_E_DLLNOTFOUND);
  LPOLESTR progid = nullptr;
  EXPECT_EQ(ProgIDFromCLSID(kAdderClsid, &progid), REGDB_E_CLASSNOTREG);

  // A class the library does not have.
  RegisterServer();
  constexpr CLSID other = com::GuidLiteral("6A0C58E2-4E4B-4C59-9E0C-2C1F3D5A7BFF");
  com::RegSetString(HKEY_CLASSES_ROOT,
                    "CLSID\\{6A0C58E2-4E4B-4C59-9E0C-2C1F3D5A7BFF}\\InprocServer32", "",
                    *com::RegGetString(HKEY_CLASSES_ROOT,
                                       "CLSID\\{6A0C58E2-4E4B-4C59-9E0C-2C1F3D5A7B01}\\InprocServer32"));
  EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             object.receive_void()),
            CLASS_E_CLASSNOTAVAILABLE);
  CoFreeUnusedLibraries();
}

TEST_F(LoaderTest, InstallForTheUserRegistersPerUser) {
  RegisterServer("User");
  EXPECT_TRUE(com::RegKeyExists(HKEY_CURRENT_USER, "Software\\Classes\\PlatformTest.Adder"));
  EXPECT_FALSE(com::RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\PlatformTest.Adder"));
  EXPECT_FALSE(com::IsPerUserRegistration());  // the switch is back where it was
  RegisterServer("anything else");
  EXPECT_TRUE(com::RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\PlatformTest.Adder"));
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"PlatformTest.Adder.1", &clsid), S_OK);
}

// What one of several programs started at once does on first use: register the server for
// the user, as a host does when the registry does not lead to it yet, then create its class
// by ProgID and call it. The exit code tells which step failed.
enum FirstUseStep { kUsed = 0, kLoad = 10, kRegister = 11, kCreate = 12, kCall = 13 };

[[noreturn]] void UseServerForTheFirstTime(int start_gate) {
  char go = 0;
  if (read(start_gate, &go, 1) != 1) _exit(kLoad);
  void* lib = dlopen(TEST_SERVER_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!lib) _exit(kLoad);
  auto install = reinterpret_cast<HRESULT (*)(BOOL, const char16_t*)>(dlsym(lib, "DllInstall"));
  if (!install || install(TRUE, u"user") != S_OK) _exit(kRegister);
  com::ComPtr<IDispatch> adder;
  if (com::CreateInstanceByName("PlatformTest.Adder", IID_IDispatch, adder.receive_void()) != S_OK) _exit(kCreate);
  com::Variant args[] = {com::Variant(40), com::Variant(2)};
  com::Variant sum;
  if (com::InvokeByName(adder.get(), "Add", args, &sum) != S_OK || sum.lVal != 42) _exit(kCall);
  _exit(kUsed);
}

// Several processes registering one server and creating its class at the same moment, each
// round against a fresh registry: none may see another's registration half done or undone.
TEST_F(LoaderTest, ProgramsStartedTogetherAllRegisterAndCreate) {
  constexpr int kRounds = 8;
  constexpr int kPrograms = 6;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string fresh_root = root_ + "/round" + std::to_string(round);
    setenv("VIDRACK_REGISTRY_ROOT", fresh_root.c_str(), 1);
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> programs;
    for (int i = 0; i < kPrograms; ++i) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(gate[1]);
        UseServerForTheFirstTime(gate[0]);
      }
      programs.push_back(child);
    }
    close(gate[0]);
    const std::string go(kPrograms, 'g');
    ASSERT_EQ(write(gate[1], go.data(), go.size()), static_cast<ssize_t>(go.size()));
    close(gate[1]);
    std::vector<int> steps;
    for (pid_t child : programs) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      steps.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    EXPECT_EQ(steps, std::vector<int>(kPrograms, kUsed)) << "10 load, 11 register, 12 create, 13 call";
  }
  setenv("VIDRACK_REGISTRY_ROOT", root_.c_str(), 1);
}

}  // namespace

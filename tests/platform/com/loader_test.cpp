#include <dlfcn.h>

#include <cstring>

#include "platform/com/dispatch.h"
#include "platform/com/loader.h"
#include "temp_registry.h"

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

}  // namespace

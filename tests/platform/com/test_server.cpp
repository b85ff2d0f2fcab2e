// A minimal in-process server: one class, "PlatformTest.Adder", with a dispatch interface.
#include "platform/com/class_factory.h"
#include "platform/com/dispatch.h"
#include "platform/com/module.h"

namespace {

// Must equal the CLSID key in kScript; DllGetClassObject finds the factory for it through
// kClasses.
constexpr CLSID kAdderClsid = com::GuidLiteral("{6A0C58E2-4E4B-4C59-9E0C-2C1F3D5A7B01}");

struct IAdder : IDispatch {
  static constexpr IID kIid = com::GuidLiteral("6A0C58E2-4E4B-4C59-9E0C-2C1F3D5A7B02");
  virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
};

class CAdder : public com::ObjectRoot, public com::DispatchImpl<CAdder, IAdder> {
 public:
  // The second entry answers IID_IDispatch requests with the IAdder pointer, which IAdder can
  // serve because it derives from IDispatch.
  IUnknown* FindInterface(REFIID riid) override {
    static constexpr com::InterfaceEntry<CAdder> kMap[] = {
        com::Entry<CAdder, IAdder>(), com::Entry<CAdder, IAdder>(IID_IDispatch)};
    return com::FindInMap(this, kMap, riid);
  }
  static std::span<const com::DispMember> DispatchMembers() {
    // Lists Add by name so DispatchImpl can route late-bound calls to the method.
    static constexpr com::DispMember kMembers[] = {com::DispMethod<CAdder, &CAdder::Add>("Add", 1)};
    return kMembers;
  }
  HRESULT Add(LONG a, LONG b, LONG* sum) override {
    *sum = a + b;
    return S_OK;
  }
};

// Each class this module can create, paired with the function that builds a new instance for the
// factory.
constexpr com::ClassEntry kClasses[] = {{&kAdderClsid, &com::CreateObject<CAdder>}};
com::Module g_module(&g_module, kClasses);

// Registers a versioned ProgID, a version-independent one whose CurVer points at it, and the class
// key; NoRemove keeps the shared CLSID key on unregister while ForceRemove clears this class's key
// first.
constexpr const char* kScript = R"(
HKCR
{
  PlatformTest.Adder.1 = s 'Adder Class'
  {
    CLSID = s '{6A0C58E2-4E4B-4C59-9E0C-2C1F3D5A7B01}'
  }
  PlatformTest.Adder = s 'Adder Class'
  {
    CurVer = s 'PlatformTest.Adder.1'
  }
  NoRemove CLSID
  {
    ForceRemove {6A0C58E2-4E4B-4C59-9E0C-2C1F3D5A7B01} = s 'Adder Class'
    {
      ProgID = s 'PlatformTest.Adder.1'
      VersionIndependentProgID = s 'PlatformTest.Adder'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
    }
  }
}
)";

// Register and unregister run the same script; the flag selects which of the two it does.
HRESULT Register() { return g_module.UpdateRegistryFromScript(kScript, true); }
HRESULT Unregister() { return g_module.UpdateRegistryFromScript(kScript, false); }

}  // namespace

extern "C" {
__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return g_module.CanUnloadNow(); }
__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid,
                                                                  void** object) {
  return g_module.GetClassObject(clsid, riid, object);
}
__attribute__((visibility("default"))) HRESULT DllRegisterServer() { return Register(); }
__attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return Unregister(); }
// Delegates to Module::Install, which is given both helpers so it can run whichever the install
// flag calls for.
__attribute__((visibility("default"))) HRESULT DllInstall(BOOL install, const char16_t* line) {
  return com::Module::Install(install, line, &Register, &Unregister);
}
}

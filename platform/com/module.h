// The library's module: its lock count (objects alive, class-factory locks), its own path on
// disk, its class table behind DllGetClassObject, and the standard steps of self-registration.
// Each control library defines one Module; the count is per library, the registry is shared.
//
//   constexpr com::ClassEntry kClasses[] = {{&kMyClsid, &com::CreateObject<CMyCtrl>}};
//   com::Module g_module(&g_module, kClasses);
//   extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
//     return g_module.GetClassObject(clsid, riid, object);
//   }
//   extern "C" HRESULT DllCanUnloadNow() { return g_module.CanUnloadNow(); }
//   HRESULT Register() {   // DllRegisterServer; Unregister() passes false and unregisters the
//     const com::Replacement vars[] = {{"APPID", "{...}"}, {"OLEMISC", "131473"}};
//     HRESULT hr = g_module.UpdateRegistryFromScript(kScript, true, vars);
//     return SUCCEEDED(hr) ? g_module.RegisterTypeLib(kTypeLib) : hr;
//   }
//   extern "C" HRESULT DllInstall(BOOL install, const char16_t* line) {
//     return com::Module::Install(install, line, &Register, &Unregister);
//   }
#pragma once
#include <atomic>
#include <span>
#include <string>
#include <string_view>

#include "platform/com/registrar.h"
#include "platform/com/unknown.h"

namespace com {

class Module;

// One creatable class of a library: its CLSID and how to make an instance.
struct ClassEntry {
  const CLSID* clsid;
  // Creates an object as riid; outer is the controlling unknown when aggregated.
  HRESULT (*create)(Module* module, IUnknown* outer, REFIID riid, void** object);
};

struct TypeLibDescription;

class Module {
 public:
  // address: any address inside the library (the module object's own address will do);
  // its path is found from it.
  explicit Module(const void* address_inside_library, std::span<const ClassEntry> classes = {});
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  LONG Lock() { return locks_.fetch_add(1) + 1; }
  LONG Unlock() { return locks_.fetch_sub(1) - 1; }
  LONG LockCount() const { return locks_.load(); }

  // The answer of DllCanUnloadNow: S_OK when nothing holds the library, else S_FALSE.
  HRESULT CanUnloadNow() const { return LockCount() == 0 ? S_OK : S_FALSE; }

  // The answer of DllGetClassObject: a class factory for one of the module's classes.
  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** object);

  // Absolute path of the library file (empty when it cannot be found).
  std::string Path() const;

  // Applies a registration script with %MODULE% (and %MODULE_RAW%) set to Path() and the
  // caller's replacements added.
  HRESULT UpdateRegistryFromScript(std::string_view script, bool do_register,
                                   std::span<const Replacement> replacements = {}) const;

  // Type-library registration keys naming this library's path (see typelib.h).
  HRESULT RegisterTypeLib(const TypeLibDescription& library) const;
  HRESULT UnregisterTypeLib(const TypeLibDescription& library) const;

  // The steps of DllInstall: a command line equal to "user" (any case) registers per user;
  // install registers and, if that fails, unregisters (returning the registration's result);
  // otherwise unregisters.
  static HRESULT Install(BOOL install, const char16_t* command_line, HRESULT (*register_fn)(),
                         HRESULT (*unregister_fn)());

 private:
  const void* address_;
  std::span<const ClassEntry> classes_;
  std::atomic<LONG> locks_{0};
};

}  // namespace com

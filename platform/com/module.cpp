/*
 * Implements the library's Module: DllGetClassObject answered from the class table, the library's
 * own path found through dladdr, and self-registration that feeds that path into registration
 * scripts and type-library keys.
 */
#include "platform/com/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <vector>

#include "platform/com/class_factory.h"
#include "platform/com/registry.h"
#include "platform/com/text.h"
#include "platform/com/typelib.h"

namespace com {

Module::Module(const void* address_inside_library, std::span<const ClassEntry> classes)
    : address_(address_inside_library), classes_(classes) {}

// Entries are matched in table order. The first match gets a ClassFactory, which is given this
// module and the entry, and which holds a module lock while it lives.
HRESULT Module::GetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  for (const auto& entry : classes_) {
    if (*entry.clsid == clsid)
      return ComObject<ClassFactory>::CreateInstance(this, riid, object, this, entry);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Finds the file that contains address_. realpath makes the name absolute; if realpath fails, the
// name dladdr reported is used as it is.
std::string Module::Path() const {
  Dl_info info{};
  if (!dladdr(address_, &info) || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

HRESULT Module::UpdateRegistryFromScript(std::string_view script, bool do_register,
                                         std::span<const Replacement> replacements) const {
  std::string path = Path();
  if (path.empty()) return E_FAIL;
  // The built-in names go first. Substitute keeps the last match, so a caller's own MODULE
  // replacement overrides them.
  std::vector<Replacement> all{{"MODULE", path}, {"MODULE_RAW", path}};
  all.insert(all.end(), replacements.begin(), replacements.end());
  return RegistrarApply(script, all, do_register);
}

HRESULT Module::RegisterTypeLib(const TypeLibDescription& library) const {
  std::string path = Path();
  if (path.empty()) return E_FAIL;
  return RegisterTypeLibKeys(library, path);
}

HRESULT Module::UnregisterTypeLib(const TypeLibDescription& library) const {
  return UnregisterTypeLibKeys(library);
}

HRESULT Module::Install(BOOL install, const char16_t* command_line, HRESULT (*register_fn)(),
                        HRESULT (*unregister_fn)()) {
  // Registration runs per user when the line is "user" or that mode is already on. When install
  // fails, the result of the unregister call is ignored.
  bool per_user = command_line && EqualsNoCase(std::u16string_view(command_line), u"user");
  PerUserRegistrationScope scope(per_user || IsPerUserRegistration());
  if (!install) return unregister_fn();
  HRESULT hr = register_fn();
  if (FAILED(hr)) unregister_fn();
  return hr;
}

}  // namespace com

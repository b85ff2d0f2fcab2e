// The library's module object and its exported entry points; every other symbol is hidden.
#include "platform/com/class_factory.h"
#include "videoctrl/control/vidrack_module.h"
#include "videoctrl/control/zel_ctrl.h"
#include "videoctrl/control/zel_ctrl_ids.h"

namespace vidrack {
namespace {
constexpr com::ClassEntry kClasses[] = {{&kZelCtrlClsid, &com::CreateObject<Czel_ctrl>}};
}  // namespace

com::Module g_module(&g_module, kClasses);

}  // namespace vidrack

#define VIDRACK_EXPORT extern "C" __attribute__((visibility("default")))

VIDRACK_EXPORT HRESULT DllCanUnloadNow() { return vidrack::g_module.CanUnloadNow(); }

VIDRACK_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return vidrack::g_module.GetClassObject(clsid, riid, object);
}

// A command line of "user" (any case) registers for the current user only.
VIDRACK_EXPORT HRESULT DllInstall(BOOL install, const char16_t* commandLine) {
  return com::Module::Install(install, commandLine, &vidrack::RegisterServer, &vidrack::UnregisterServer);
}

VIDRACK_EXPORT HRESULT DllRegisterServer() { return vidrack::RegisterServer(); }

VIDRACK_EXPORT HRESULT DllUnregisterServer() { return vidrack::UnregisterServer(); }

// The library's module object and its exported entry points; every other symbol is hidden.
#include "msgctrl/msg_ctrl.h"
#include "msgctrl/msg_ctrl_ids.h"
#include "msgctrl/plotlet_module.h"
#include "platform/com/class_factory.h"

namespace plotlet {
namespace {
constexpr com::ClassEntry kClasses[] = {{&kMsgCtrlClsid, &com::CreateObject<CMsgCtrl>}};
}  // namespace

com::Module g_module(&g_module, kClasses);

}  // namespace plotlet

#define PLOTLET_EXPORT extern "C" __attribute__((visibility("default")))

PLOTLET_EXPORT HRESULT DllCanUnloadNow() { return plotlet::g_module.CanUnloadNow(); }

PLOTLET_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return plotlet::g_module.GetClassObject(clsid, riid, object);
}

PLOTLET_EXPORT HRESULT DllRegisterServer() { return plotlet::RegisterServer(); }

PLOTLET_EXPORT HRESULT DllUnregisterServer() { return plotlet::UnregisterServer(); }

// A command line of "user" (any case) registers for the current user only.
PLOTLET_EXPORT HRESULT DllInstall(BOOL install, const char16_t* command_line) {
  return com::Module::Install(install, command_line, &plotlet::RegisterServer,
                              &plotlet::UnregisterServer);
}

/*
 * Runs the common self-registration steps inside one RegistryTransaction and folds the commit
 * result into the returned HRESULT. Registering stops at the first failing step. Unregistering
 * always attempts both the scripts and the type library, and the scripts' failure takes
 * precedence.
 */
#include "platform/com/server_registration.h"

#include <string>

#include "platform/com/module.h"
#include "platform/com/registry.h"

namespace com {
namespace {

// Both scripts get the same two replacements; the class script runs only if the application script
// succeeded.
HRESULT ApplyScripts(const Module& module, const ServerRegistration& server, bool do_register) {
  const Replacement vars[] = {{"APPID", FormatGuid(*server.app_id)}, {"OLEMISC", std::string(server.olemisc)}};
  HRESULT hr = module.UpdateRegistryFromScript(server.app_script, do_register, vars);
  if (FAILED(hr)) return hr;
  return module.UpdateRegistryFromScript(server.class_script, do_register, vars);
}

// The steps' result, or the failure to write them when the steps themselves succeeded.
HRESULT Finish(RegistryTransaction& change, HRESULT steps) {
  const LONG written = change.Commit();
  // A failed step is reported even when the commit also failed; a commit error surfaces only after
  // successful steps.
  if (FAILED(steps) || written == ERROR_SUCCESS) return steps;
  return HRESULT_FROM_WIN32(written);
}

}  // namespace

HRESULT RegisterServer(const Module& module, const ServerRegistration& server) {
  RegistryTransaction change;
  HRESULT hr = ApplyScripts(module, server, true);
  if (SUCCEEDED(hr)) hr = module.RegisterTypeLib(*server.type_library);
  return Finish(change, hr);
}

HRESULT UnregisterServer(const Module& module, const ServerRegistration& server) {
  RegistryTransaction change;
  const HRESULT scripts = ApplyScripts(module, server, false);
  const HRESULT library = module.UnregisterTypeLib(*server.type_library);
  return Finish(change, FAILED(scripts) ? scripts : library);
}

}  // namespace com

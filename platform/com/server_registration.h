// The self-registration of a control library, the same for every one: its application script,
// then its class script, then its type library (DllRegisterServer); unregistering removes them
// in the same order and reports the first failure (DllUnregisterServer). %APPID% in the
// scripts is the application identifier, %OLEMISC% the class's OLE misc status bits, %MODULE%
// the library's path.
//
// Each runs as one registry transaction, so several programs registering one library at once
// (all of them on first use, say) never see each other's work half done nor undo it.
#pragma once
#include <string_view>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace com {

class Module;
struct TypeLibDescription;

struct ServerRegistration {
  std::string_view app_script;
  std::string_view class_script;
  const GUID* app_id;
  std::string_view olemisc;
  const TypeLibDescription* type_library;
};

HRESULT RegisterServer(const Module& module, const ServerRegistration& server);
HRESULT UnregisterServer(const Module& module, const ServerRegistration& server);

}  // namespace com

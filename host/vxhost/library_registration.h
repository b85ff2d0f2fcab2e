// Registering a control library the way an installer does: load it, call its
// DllRegisterServer / DllUnregisterServer, or DllInstall with "user" for the current user only.
#pragma once
#include <string>

#include "platform/com/hresult.h"

namespace vxhost {

enum class RegistrationAction { kRegister, kUnregister };

struct RegistrationOutcome {
  HRESULT hr = E_FAIL;
  std::string error;  // why the library could not be called; empty when it was
  bool removed = false;  // an unregistration removed some class registration
};

// path: the library file (relative paths are taken from the current folder).
RegistrationOutcome CallLibraryRegistration(const std::string& path, RegistrationAction action,
                                            bool per_user);

// Whether a class registered for the current user (else for the whole machine) names `path`'s
// file as its server.
bool ServesRegisteredClasses(const std::string& path, bool per_user);

}  // namespace vxhost

namespace vxhost {

struct EnsuredRegistration {
  RegistrationOutcome outcome;  // of the registration, when one was needed
  bool registered_now = false;
};

// Registers `library` for the current user unless `progid` already leads, through the
// registry, to that very file.
EnsuredRegistration RegisterForUserWhenNeeded(const std::string& progid, const std::string& library);

}  // namespace vxhost

// The library's module (lock count, own path, class table) and its self-registration steps.
#pragma once
#include "platform/com/module.h"

namespace plotlet {

extern com::Module g_module;

// Writes (or removes) the application and class registration scripts and the type-library
// keys, naming the library's own path.
HRESULT RegisterServer();
HRESULT UnregisterServer();

}  // namespace plotlet

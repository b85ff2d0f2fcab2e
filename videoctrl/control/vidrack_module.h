// The video control library's module (lock count, own path, class table) and its
// self-registration steps. Both live only in libvidrack.so.
#pragma once
#include "platform/com/module.h"

namespace vidrack {

extern com::Module g_module;

// Writes (or removes) the application and class registration scripts and the type-library
// keys, naming the library's own path.
HRESULT RegisterServer();
HRESULT UnregisterServer();

}  // namespace vidrack

// The control library as a host sees it: loaded once from its build output, reached only
// through its exported entry points.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "msgctrl/imsg_ctrl.h"
#include "msgctrl/msg_ctrl_ids.h"
#include "platform/com/unknown.h"

struct PlotletLibrary {
  HRESULT (*can_unload_now)() = nullptr;
  HRESULT (*get_class_object)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT (*install)(BOOL, const char16_t*) = nullptr;
  HRESULT (*register_server)() = nullptr;
  HRESULT (*unregister_server)() = nullptr;
  std::string path;  // the absolute path it was loaded from

  // Loaded for the whole test program: objects and window classes of the library may outlive
  // any one test's scope.
  static const PlotletLibrary& Get() {
    static const PlotletLibrary library = Load();
    return library;
  }

  // A new control (as IUnknown) from the library's class factory.
  com::ComPtr<IUnknown> CreateControl() const {
    com::ComPtr<IClassFactory> factory;
    EXPECT_EQ(get_class_object(plotlet::kMsgCtrlClsid, IID_IClassFactory, factory.receive_void()), S_OK);
    com::ComPtr<IUnknown> control;
    if (factory) {
      EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, control.receive_void()), S_OK);
    }
    return control;
  }

 private:
  static PlotletLibrary Load() {
    PlotletLibrary library;
    char resolved[PATH_MAX];
    if (!realpath(PLOTLET_LIBRARY_PATH, resolved)) {
      ADD_FAILURE() << "missing " << PLOTLET_LIBRARY_PATH;
      return library;
    }
    library.path = resolved;
    void* handle = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      ADD_FAILURE() << dlerror();
      return library;
    }
    library.can_unload_now = reinterpret_cast<decltype(can_unload_now)>(dlsym(handle, "DllCanUnloadNow"));
    library.get_class_object = reinterpret_cast<decltype(get_class_object)>(dlsym(handle, "DllGetClassObject"));
    library.install = reinterpret_cast<decltype(install)>(dlsym(handle, "DllInstall"));
    library.register_server = reinterpret_cast<decltype(register_server)>(dlsym(handle, "DllRegisterServer"));
    library.unregister_server =
        reinterpret_cast<decltype(unregister_server)>(dlsym(handle, "DllUnregisterServer"));
    EXPECT_TRUE(library.can_unload_now && library.get_class_object && library.install &&
                library.register_server && library.unregister_server);
    return library;
  }
};

// The control library as a host sees it: loaded once from its build output, reached only
// through its exported entry points.
#pragma once
#include <gtest/gtest.h>

#include "msgctrl/imsg_ctrl.h"
#include "msgctrl/msg_ctrl_ids.h"
#include "platform/com/unknown.h"
#include "tests/support/com_registration.h"

// Loaded for the whole test program: objects and window classes of the library may outlive
// any one test's scope.
struct PlotletLibrary : testsupport::ComLibrary {
  static const PlotletLibrary& Get() {
    static const PlotletLibrary library{Load(PLOTLET_LIBRARY_PATH)};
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
};

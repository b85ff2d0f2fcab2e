// The video control library as a host sees it: registered into a temporary registry from its
// build output, created by ProgID through that registry, reached only through its interfaces.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/audio/audio_backend.h"
#include "platform/com/control_site.h"
#include "platform/com/dispatch.h"
#include "platform/com/loader.h"
#include "platform/com/variant.h"
#include "platform/win/win.h"
#include "tests/support/com_registration.h"
#include "tests/support/host_window.h"
#include "tests/platform/com/temp_registry.h"
#include "videoctrl/control/ividrack_ctrl.h"
#include "videoctrl/control/zel_ctrl_ids.h"

// Loaded for the whole test program: objects and window classes of the library may outlive
// any one test's scope.
struct VidrackLibrary : testsupport::ComLibrary {
  static const VidrackLibrary& Get() {
    static const VidrackLibrary library{Load(VIDRACK_LIBRARY_PATH)};
    return library;
  }
};

// Every test registers the library into its own registry and creates one control by ProgID;
// audio goes to the capture backend.
class VidrackHostTest : public TempRegistry {
 protected:
  static constexpr RECT kSiteRect{10, 20, 362, 308};  // 352 x 288

  void SetUp() override {
    TempRegistry::SetUp();
    // The user's folders (where captures go) lie in the temporary folder too.
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    audio::SelectWaveOutBackend(audio::WaveOutBackend::Capture);
    ASSERT_TRUE(library_.register_server);
    ASSERT_EQ(library_.register_server(), S_OK);
    ASSERT_EQ(com::CreateInstanceByName(vidrack::kZelCtrlProgId, IID_IDispatch, dispatch_.receive_void()), S_OK);
    ASSERT_EQ(dispatch_->QueryInterface(IID_Ividrack_ctrl, control_.receive_void()), S_OK);
  }
  void TearDown() override {
    if (site_) com::CloseControl(dispatch_.get());
    control_.reset();
    dispatch_.reset();
    site_.reset();
    if (window_.IsWindow()) window_.DestroyWindow();
    TempRegistry::TearDown();
  }

  // Gives the control a window in a host window, as a container does.
  void Activate() {
    window_.Create(nullptr, RECT{0, 0, 800, 600}, nullptr, WS_OVERLAPPED);
    ASSERT_EQ(com::ComObject<com::ControlSite>::Create(nullptr, &site_, window_.m_hWnd, kSiteRect), S_OK);
    ASSERT_EQ(com::ActivateControl(dispatch_.get(), site_.get()), S_OK);
  }

  // Calls a method by name through IDispatch; its result as a long (VT_I4 checked).
  LONG Call(const char* name, std::initializer_list<com::Variant> args, HRESULT expected = S_OK) {
    com::Variant result;
    std::vector<VARIANT> plain(args.begin(), args.end());
    EXPECT_EQ(com::InvokeByName(dispatch_.get(), name, std::span<const VARIANT>(plain), &result), expected) << name;
    EXPECT_EQ(result.vt, VT_I4) << name;
    return result.lVal;
  }

  const VidrackLibrary& library_ = VidrackLibrary::Get();
  com::ComPtr<IDispatch> dispatch_;
  com::ComPtr<Ividrack_ctrl> control_;
  HostWindow window_;
  com::ComPtr<com::ComObject<com::ControlSite>> site_;
};

// Argument makers for the tables.
inline com::Variant L(LONG value) { return com::Variant(value); }
inline com::Variant Text(const char* utf8) { return com::Variant(utf8); }
inline com::Variant Bytes(std::vector<BYTE> bytes) {
  com::Variant v;
  v.SetByteArray(com::SafeArrayFromBytes(bytes));
  return v;
}
inline com::Variant Longs(std::vector<LONG> values) {
  com::Variant v;
  v.SetArray(VT_I4, com::SafeArrayFromLongs(values));
  return v;
}
inline com::Variant Strings(std::vector<std::u16string_view> texts) {
  com::Variant v;
  v.SetArray(VT_BSTR, com::SafeArrayFromStrings(texts));
  return v;
}

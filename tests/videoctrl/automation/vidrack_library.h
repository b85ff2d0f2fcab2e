// The video control library as a host sees it: registered into a temporary registry from its
// build output, created by ProgID through that registry, reached only through its interfaces.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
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
#include "tests/platform/com/temp_registry.h"
#include "videoctrl/control/ividrack_ctrl.h"
#include "videoctrl/control/zel_ctrl_ids.h"

struct VidrackLibrary {
  HRESULT (*can_unload_now)() = nullptr;
  HRESULT (*install)(BOOL, const char16_t*) = nullptr;
  HRESULT (*register_server)() = nullptr;
  HRESULT (*unregister_server)() = nullptr;
  std::string path;  // the absolute path it was loaded from

  // Loaded for the whole test program: objects and window classes of the library may outlive
  // any one test's scope.
  static const VidrackLibrary& Get() {
    static const VidrackLibrary library = Load();
    return library;
  }

 private:
  static VidrackLibrary Load() {
    VidrackLibrary library;
    char resolved[PATH_MAX];
    if (!realpath(VIDRACK_LIBRARY_PATH, resolved)) {
      ADD_FAILURE() << "missing " << VIDRACK_LIBRARY_PATH;
      return library;
    }
    library.path = resolved;
    void* handle = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      ADD_FAILURE() << dlerror();
      return library;
    }
    library.can_unload_now = reinterpret_cast<decltype(can_unload_now)>(dlsym(handle, "DllCanUnloadNow"));
    library.install = reinterpret_cast<decltype(install)>(dlsym(handle, "DllInstall"));
    library.register_server = reinterpret_cast<decltype(register_server)>(dlsym(handle, "DllRegisterServer"));
    library.unregister_server = reinterpret_cast<decltype(unregister_server)>(dlsym(handle, "DllUnregisterServer"));
    EXPECT_TRUE(dlsym(handle, "DllGetClassObject") && library.can_unload_now && library.install &&
                library.register_server && library.unregister_server);
    return library;
  }
};

// Handles this thread's messages until done() holds or 10 s passed; answers done().
template <class Done>
bool PumpUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  MSG message;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(1);
  }
  return true;
}

class HostWindow : public CWindowImpl<HostWindow> {
 public:
  BEGIN_MSG_MAP(HostWindow)
  END_MSG_MAP()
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

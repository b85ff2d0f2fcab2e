// The library module: the keys registration writes and removes (machine-wide and per user),
// the control created by ProgID with its interfaces, events and class information, the
// library's lock count, and vxhost registering the library by its bare name and playing a
// stream through a control it created.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/vxhost/control_automation.h"
#include "host/vxhost/host_window.h"
#include "platform/com/control_site.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "tests/support/com_registration.h"
#include "tests/support/program_run.h"
#include "tests/support/scoped_env.h"
#include "tests/videoctrl/decode/encoded_frames.h"
#include "tests/videoctrl/automation/vidrack_library.h"
#include "videoctrl/control/zel_ctrl_test_hooks.h"

namespace {

// Checks what registering the library does to a temporary registry, machine-wide and per user, and
// what a control created by ProgID then offers. ExpectedKeyTable builds the exact set of keys and
// values registration should write for a given module path, and the round-trip and install tests
// compare against it. Other tests create the control through the registry to check its interfaces,
// connection points, class information and the library's lock count, and to check that the
// test-hook interface depends on an environment switch. The last test drives the vxhost program to
// register and unregister the library, and plays an encoded stream through a hosted control in
// between.
const std::string kClsid = "{BD40ABAD-1747-47b4-AFEF-3CA7EFD405E4}";
const std::string kClsidKey = "CLSID\\" + kClsid;
const std::string kAppId = "{DBD2048B-0CC8-4EC2-9E27-476EB6156F02}";
const std::string kLibId = "{FEE6280D-C505-4BA4-A004-384A09D0F748}";

// Everything registered, relative to a hive's class folder.
std::vector<std::string> ExpectedKeyTable(const std::string& module) {
  // The module's own folder, written below as the type library's HELPDIR value.
  const std::string folder = std::filesystem::path(module).parent_path().string();
  const std::string c = kClsidKey;
  const std::string categories = c + "\\Implemented Categories";
  const std::string lib = "TypeLib\\" + kLibId;
  const std::string dual = "Interface\\{2E7EEAAC-C1A8-4010-8FAE-2BB66CB0D9AA}";
  const std::string events = "Interface\\{9E63F8C1-A829-44A4-86C9-F2B43515B269}";
  const std::string automation = "{00020424-0000-0000-C000-000000000046}";
  const std::string dispatch = "{00020420-0000-0000-C000-000000000046}";
  const std::string progid = "trelvane_library.trelvane_ctrl";
  // A bare entry means the key exists; "key|name=t:value" means a value under it, with @ for the
  // default value, s: for a string and d: for a DWORD. The module path appears in InprocServer32,
  // LocalizedString, ToolboxBitmap32 and the win32 type library entry.
  std::vector<std::string> table = {
      // the application
      "AppID", "AppID\\trelvane.DLL", "AppID\\trelvane.DLL|AppID=s:" + kAppId, "AppID\\" + kAppId,
      "AppID\\" + kAppId + "|@=s:zel_library",
      // the class
      "CLSID", c, c + "|@=s:trelvane_ctrl Class", c + "|AppID=s:" + kAppId,
      c + "|LocalizedString=s:@" + module + ",-105", c + "\\Control", c + "\\Elevation",
      c + "\\Elevation|Enabled=d:1", categories, categories + "\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}",
      categories + "\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}", c + "\\InprocServer32",
      c + "\\InprocServer32|@=s:" + module, c + "\\InprocServer32|ThreadingModel=s:Apartment", c + "\\Insertable",
      c + "\\MiscStatus", c + "\\MiscStatus|@=s:0", c + "\\MiscStatus\\1", c + "\\MiscStatus\\1|@=s:131473",
      c + "\\ProgID", c + "\\ProgID|@=s:" + progid + ".1", c + "\\Programmable", c + "\\ToolboxBitmap32",
      c + "\\ToolboxBitmap32|@=s:" + module + ", 102", c + "\\TypeLib", c + "\\TypeLib|@=s:" + kLibId,
      c + "\\Version", c + "\\Version|@=s:1.0", c + "\\VersionIndependentProgID",
      c + "\\VersionIndependentProgID|@=s:" + progid,
      // the ProgIDs
      progid, progid + "|@=s:trelvane_ctrl Class", progid + "\\CLSID", progid + "\\CLSID|@=s:" + kClsid,
      progid + "\\CurVer", progid + "\\CurVer|@=s:" + progid + ".1", progid + ".1",
      progid + ".1|@=s:trelvane_ctrl Class", progid + ".1\\CLSID", progid + ".1\\CLSID|@=s:" + kClsid,
      // the type library and its interfaces
      "TypeLib", lib, lib + "\\1.0", lib + "\\1.0|@=s:trelvane_library 1.0 type library", lib + "\\1.0\\409",
      lib + "\\1.0\\409\\win32", lib + "\\1.0\\409\\win32|@=s:" + module, lib + "\\1.0\\FLAGS",
      lib + "\\1.0\\FLAGS|@=s:0", lib + "\\1.0\\HELPDIR", lib + "\\1.0\\HELPDIR|@=s:" + folder, "Interface", dual,
      dual + "|@=s:Ividrack_ctrl", dual + "\\ProxyStubClsid", dual + "\\ProxyStubClsid|@=s:" + automation,
      dual + "\\ProxyStubClsid32", dual + "\\ProxyStubClsid32|@=s:" + automation, dual + "\\TypeLib",
      dual + "\\TypeLib|@=s:" + kLibId, dual + "\\TypeLib|Version=s:1.0", events,
      events + "|@=s:_Ividrack_ctrlEvents", events + "\\ProxyStubClsid", events + "\\ProxyStubClsid|@=s:" + dispatch,
      events + "\\ProxyStubClsid32", events + "\\ProxyStubClsid32|@=s:" + dispatch, events + "\\TypeLib",
      events + "\\TypeLib|@=s:" + kLibId, events + "\\TypeLib|Version=s:1.0",
  };
  // Sorted before returning, so callers always get the entries in one fixed lexicographic order,
  // whatever order they are listed in above.
  std::sort(table.begin(), table.end());
  return table;
}

// TempRegistry supplies the temporary registry root that every registration in these tests writes
// to, and that vxhost inherits.
class VidrackModuleTest : public TempRegistry {
 protected:
  // A reference to the one shared library instance; its path, register_server and can_unload_now
  // are used throughout.
  const VidrackLibrary& library_ = VidrackLibrary::Get();
};

TEST_F(VidrackModuleTest, RegisterWritesTheKeyTableAndUnregisterLeavesOnlySharedFolders) {
  // The class names a type library that is itself registered.
  const auto type_library_registered = [] {
    // The TypeLib id is read back from the class rather than taken from kLibId, so the check
    // follows whatever library the class actually names.
    const auto typelib = com::RegGetString(HKEY_CLASSES_ROOT, kClsidKey + "\\TypeLib");
    ASSERT_TRUE(typelib);
    EXPECT_TRUE(com::RegKeyExists(HKEY_CLASSES_ROOT, "TypeLib\\" + *typelib + "\\1.0"));
  };
  testsupport::ExpectRegisterRoundTrip(library_, kClsidKey, ExpectedKeyTable(library_.path),
                                       type_library_registered);
}

TEST_F(VidrackModuleTest, InstallWithUserRegistersOnlyTheUsersClasses) {
  const auto found_by_progid = [] {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"trelvane_library.trelvane_ctrl", &clsid), S_OK);
    EXPECT_EQ(clsid, vidrack::kZelCtrlClsid);
  };
  // Each row gives a label, the argument passed and whether that argument should register the
  // classes: "user" in either case does, while null, "users" and "machine" do not.
  testsupport::ExpectInstallCases(library_, ExpectedKeyTable(library_.path),
                                  {{"user", u"user", true},
                                   {"USER", u"USER", true},
                                   {"null", nullptr, false},
                                   {"users", u"users", false},
                                   {"machine", u"machine", false}},
                                  found_by_progid);
}

TEST_F(VidrackModuleTest, ControlByProgIdAnswersItsInterfacesEventsAndClassInfo) {
  ASSERT_EQ(library_.register_server(), S_OK);
  // Both the version-independent and the versioned ProgID must create the control.
  for (const char* progid : {vidrack::kZelCtrlProgId, vidrack::kZelCtrlProgIdVersioned}) {
    SCOPED_TRACE(progid);
    com::ComPtr<IUnknown> control;
    ASSERT_EQ(com::CreateInstanceByName(progid, IID_IUnknown, control.receive_void()), S_OK);
    // S_FALSE here because `control` still holds a reference to a live object.
    EXPECT_EQ(library_.can_unload_now(), S_FALSE);  // an object lives
    const IID* interfaces[] = {
        &IID_Ividrack_ctrl,          &IID_IDispatch,           &IID_IViewObjectEx,
        &IID_IViewObject2,           &IID_IViewObject,         &IID_IOleInPlaceObjectWindowless,
        &IID_IOleInPlaceObject,      &IID_IOleWindow,          &IID_IOleInPlaceActiveObject,
        &IID_IOleControl,            &IID_IOleObject,          &IID_IPersistStreamInit,
        &IID_IPersist,               &IID_ISupportErrorInfo,   &IID_IConnectionPointContainer,
        &IID_ISpecifyPropertyPages,  &IID_IQuickActivate,      &IID_IPersistStorage,
        &IID_IDataObject,            &IID_IProvideClassInfo,   &IID_IProvideClassInfo2,
    };
    for (const IID* iid : interfaces) {
      com::ComPtr<IUnknown> itf;
      ASSERT_EQ(control->QueryInterface(*iid, itf.receive_void()), S_OK) << com::FormatGuid(*iid);
      com::ComPtr<IUnknown> identity;
      ASSERT_EQ(itf->QueryInterface(IID_IUnknown, identity.receive_void()), S_OK);
      // Every interface must lead back to one IUnknown pointer, the one CreateInstanceByName
      // returned.
      EXPECT_EQ(identity.get(), control.get());
    }
    com::ComPtr<IUnknown> safety;
    // IObjectSafety is expected to be absent.
    EXPECT_EQ(control->QueryInterface(IID_IObjectSafety, safety.receive_void()), E_NOINTERFACE);

    GUID events{};
    EXPECT_EQ(control.As<IProvideClassInfo2>()->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
    EXPECT_EQ(events, vidrack::kZelCtrlEventsIid);
    for (const IID* point_iid : {&vidrack::kZelCtrlEventsIid, &IID_IPropertyNotifySink}) {
      com::ComPtr<IConnectionPoint> point;
      EXPECT_EQ(control.As<IConnectionPointContainer>()->FindConnectionPoint(*point_iid, point.receive()), S_OK);
    }
    DWORD misc = 0;
    EXPECT_EQ(control.As<IOleObject>()->GetMiscStatus(DVASPECT_CONTENT, &misc), S_OK);
    // The same value that registration writes under MiscStatus\1 in the key table.
    EXPECT_EQ(misc, 131473u);
    EXPECT_EQ(control.As<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_Ividrack_ctrl), S_OK);
    CLSID clsid{};
    EXPECT_EQ(control.As<IPersistStreamInit>()->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, vidrack::kZelCtrlClsid);
  }
  // Each `control` is released at the end of its loop iteration, so no object remains and the
  // library reports that it may unload.
  EXPECT_EQ(library_.can_unload_now(), S_OK);  // every object is gone
}

// The control created by ProgID through the registry and activated in a host window of its
// own, as vxhost places it; closed, released and the window destroyed at the end.
class HostedControl {
 public:
  HostedControl() = default;
  // Closes the control only if both it and its site were created, releases the control before the
  // site, and then destroys the window if it was opened.
  ~HostedControl() {
    if (site_ && dispatch_) com::CloseControl(dispatch_.get());
    dispatch_.reset();
    site_.reset();
    if (window_.IsWindow()) window_.DestroyWindow();
  }
  HostedControl(const HostedControl&) = delete;
  HostedControl& operator=(const HostedControl&) = delete;

  // Each step runs only after the previous one succeeded; on failure the members built so far are
  // left for the destructor to clean up.
  HRESULT Open(const std::string& progid, int width, int height, const RECT& rect) {
    if (!window_.Open(width, height)) return E_FAIL;
    HRESULT hr = com::CreateInstanceByName(progid, IID_IDispatch, dispatch_.receive_void());
    if (SUCCEEDED(hr)) hr = com::ComObject<com::ControlSite>::Create(nullptr, &site_, window_.m_hWnd, rect);
    if (SUCCEEDED(hr)) hr = com::ActivateControl(dispatch_.get(), site_.get());
    return hr;
  }
  IDispatch* Dispatch() const { return dispatch_.get(); }

 private:
  vxhost::HostWindow window_;
  com::ComPtr<IDispatch> dispatch_;
  com::ComPtr<com::ComObject<com::ControlSite>> site_;
};

// The test-hook interface forces the backup size event: a control in a host that did not
// switch it on does not answer for it.
TEST_F(VidrackModuleTest, TestHooksAnswerOnlyWhileTheTestSwitchIsOn) {
  ASSERT_EQ(library_.register_server(), S_OK);
  struct Case {
    const char* switch_value;  // null: not set
    HRESULT answer;
  };
  // Only the exact value "1" turns the hooks on; unset, empty, "0" and "yes" must all be refused.
  const Case cases[] = {{nullptr, E_NOINTERFACE}, {"", E_NOINTERFACE}, {"0", E_NOINTERFACE},
                        {"yes", E_NOINTERFACE}, {"1", S_OK}};
  com::ComPtr<IUnknown> control;
  // The control is created once, before the loop, so each case shows the switch being read when
  // QueryInterface is called, not when the control is created.
  ASSERT_EQ(com::CreateInstanceByName(vidrack::kZelCtrlProgId, IID_IUnknown, control.receive_void()), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switch_value ? c.switch_value : "(not set)");
    testsupport::ScopedEnv hooks_switch(kZelCtrlTestHooksSwitch, c.switch_value ? c.switch_value : "");
    // ScopedEnv has just set the variable to an empty string; removing it here makes the not-set
    // case differ from the empty-string case.
    if (!c.switch_value) unsetenv(kZelCtrlTestHooksSwitch);
    com::ComPtr<IZelCtrlTestHooks> hooks;
    EXPECT_EQ(control->QueryInterface(IID_IZelCtrlTestHooks, hooks.receive_void()), c.answer);
    EXPECT_EQ(hooks.get() != nullptr, c.answer == S_OK);
  }
}

// Runs vxhost in `folder` with the given arguments; it inherits the temporary registry root.
testsupport::ProgramRun Vxhost(const std::string& folder, const std::vector<std::string>& args) {
  // The program runs with `folder` as its working directory and writes its output to vxhost.out
  // inside it.
  return testsupport::run_program(VXHOST_PATH, args, folder + "/vxhost.out", folder);
}

TEST_F(VidrackModuleTest, VxhostRegistersTheBareLibraryNameAndItsControlPlaysAStreamInTileZero) {
  TESTSUPPORT_REQUIRE_TOOL("x264");
  TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
  TempDir dir;
  const std::vector<std::vector<uint8_t>> frames = SplitIntoFrames(EncodeStream(dir, "play", 176, 144, 25, 1));
  ASSERT_FALSE(frames.empty());

  // Run from a folder without the library: the bare name is found where the build put it.
  testsupport::ProgramRun run = Vxhost(dir.path().string(), {"register", "libvidrack.so"});
  // On failure, the program's captured output is printed with the assertion.
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // The class's InprocServer32 path must equal the built library's path, which shows that the bare
  // name was resolved to it.
  EXPECT_EQ(com::RegGetString(HKEY_CLASSES_ROOT, kClsidKey + "\\InprocServer32"), library_.path);

  {
    HostedControl host;
    // The host window is 640x480 and the control's rectangle is 352x288 inside it.
    ASSERT_EQ(host.Open(vxhost::kVideoControlProgId, 640, 480, RECT{0, 0, 352, 288}), S_OK);
    std::string missing;
    // If the dispatch interface lacks what VideoControl needs, Bind returns no value and fills
    // `missing`, which the assertion prints.
    const std::optional<vxhost::VideoControl> control = vxhost::VideoControl::Bind(host.Dispatch(), &missing);
    ASSERT_TRUE(control.has_value()) << missing;
    // Each ControlCall carries the HRESULT of the dispatch call and the method's own LONG result,
    // and both are checked.
    vxhost::ControlCall call = control->SetSplitMode(0, 1);
    ASSERT_EQ(call.hr, S_OK);
    EXPECT_EQ(call.result, 1);
    call = control->SetSplitChannel(0, 0, 0, true);
    ASSERT_EQ(call.hr, S_OK);
    EXPECT_EQ(call.result, 0);
    int32_t msec = 0;
    for (const std::vector<uint8_t>& frame : frames) {
      // Every frame is stamped with the same second and a millisecond part that grows by 40 per
      // frame, so the fourth frame is stamped at 120.
      call = control->SetStreamData(0, vxhost::FrameStamp{1700000000, msec}, false, false, frame);
      ASSERT_EQ(call.hr, S_OK);
      EXPECT_EQ(call.result, 0);
      msec += 40;
    }
    // The tile's decode thread decodes the stream: the images-per-second figure shows it.
    EXPECT_TRUE(PumpUntil([&] { return control->GetIps().result > 0; }));
  }
  // The control was closed and released when the block above ended, so unregistering happens with
  // no hosted control left.
  run = Vxhost(dir.path().string(), {"unregister", "libvidrack.so"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // After unregistering, the class key must be gone entirely.
  EXPECT_FALSE(com::RegKeyExists(HKEY_CLASSES_ROOT, kClsidKey));
}

}  // namespace

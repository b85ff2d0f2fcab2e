// Self-registration: the keys DllRegisterServer writes, what DllUnregisterServer leaves, and
// where DllInstall puts them.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "tests/msgctrl/plotlet_library.h"
#include "tests/support/com_registration.h"
#include "tests/platform/com/temp_registry.h"

namespace {

// The class key relative to the class folder; also the key whose absence after unregistering is
// checked.
const std::string kClsidKey = "CLSID\\{FC1DEAB8-480A-4639-A994-60246338A757}";
const std::string kAppId = "{9B3BFC36-0C6D-43C5-84CA-9C6CCA271683}";
const std::string kLibId = "{7CDC5097-B76A-4942-8D9E-C375CFE1C52B}";

// Everything registered, relative to a hive's class folder.
std::vector<std::string> ExpectedKeyTable(const std::string& module) {
  // The module's directory; the type library's HELPDIR value must equal it.
  const std::string folder = std::filesystem::path(module).parent_path().string();
  const std::string c = kClsidKey;
  const std::string lib = "TypeLib\\" + kLibId;
  const std::string dual = "Interface\\{D3CB1EC4-53E4-47D3-9DF5-ECBDD0F60717}";
  const std::string events = "Interface\\{60786847-52B9-4B5B-9C01-987998C5F6E8}";
  const std::string automation = "{00020424-0000-0000-C000-000000000046}";
  const std::string dispatch = "{00020420-0000-0000-C000-000000000046}";
  // Each key is listed alone and again once per value it holds, as key|name=s:value; the shared
  // top-level folders AppID, CLSID, TypeLib and Interface are entries too, and the module path
  // appears in InprocServer32, ToolboxBitmap32 and the win32 type-library entry.
  std::vector<std::string> table = {
      // the application
      "AppID", "AppID\\Plotlet.DLL", "AppID\\Plotlet.DLL|AppID=s:" + kAppId, "AppID\\" + kAppId,
      "AppID\\" + kAppId + "|@=s:Plotlet",
      // the class
      "CLSID", c, c + "|@=s:MsgCtrl Class", c + "|AppID=s:" + kAppId, c + "\\Control",
      c + "\\InprocServer32", c + "\\InprocServer32|@=s:" + module,
      c + "\\InprocServer32|ThreadingModel=s:Apartment", c + "\\MiscStatus", c + "\\MiscStatus|@=s:0",
      c + "\\MiscStatus\\1", c + "\\MiscStatus\\1|@=s:131473", c + "\\ProgID",
      c + "\\ProgID|@=s:Plotlet.MsgCtrl.1", c + "\\Programmable", c + "\\ToolboxBitmap32",
      c + "\\ToolboxBitmap32|@=s:" + module + ", 102", c + "\\TypeLib", c + "\\TypeLib|@=s:" + kLibId,
      c + "\\Version", c + "\\Version|@=s:1.0", c + "\\VersionIndependentProgID",
      c + "\\VersionIndependentProgID|@=s:Plotlet.MsgCtrl",
      // the ProgIDs
      "Plotlet.MsgCtrl", "Plotlet.MsgCtrl|@=s:MsgCtrl Class", "Plotlet.MsgCtrl\\CLSID",
      "Plotlet.MsgCtrl\\CLSID|@=s:{FC1DEAB8-480A-4639-A994-60246338A757}", "Plotlet.MsgCtrl\\CurVer",
      "Plotlet.MsgCtrl\\CurVer|@=s:Plotlet.MsgCtrl.1", "Plotlet.MsgCtrl.1",
      "Plotlet.MsgCtrl.1|@=s:MsgCtrl Class", "Plotlet.MsgCtrl.1\\CLSID",
      "Plotlet.MsgCtrl.1\\CLSID|@=s:{FC1DEAB8-480A-4639-A994-60246338A757}",
      // the type library and its interfaces
      "TypeLib", lib, lib + "\\1.0", lib + "\\1.0|@=s:Plotlet 1.0 Type Library", lib + "\\1.0\\409",
      lib + "\\1.0\\409\\win32", lib + "\\1.0\\409\\win32|@=s:" + module, lib + "\\1.0\\FLAGS",
      lib + "\\1.0\\FLAGS|@=s:0", lib + "\\1.0\\HELPDIR", lib + "\\1.0\\HELPDIR|@=s:" + folder,
      "Interface", dual, dual + "|@=s:IMsgCtrl", dual + "\\ProxyStubClsid",
      dual + "\\ProxyStubClsid|@=s:" + automation, dual + "\\ProxyStubClsid32",
      dual + "\\ProxyStubClsid32|@=s:" + automation, dual + "\\TypeLib", dual + "\\TypeLib|@=s:" + kLibId,
      dual + "\\TypeLib|Version=s:1.0", events, events + "|@=s:_IMsgCtrlEvents",
      events + "\\ProxyStubClsid", events + "\\ProxyStubClsid|@=s:" + dispatch,
      events + "\\ProxyStubClsid32", events + "\\ProxyStubClsid32|@=s:" + dispatch, events + "\\TypeLib",
      events + "\\TypeLib|@=s:" + kLibId, events + "\\TypeLib|Version=s:1.0",
  };
  // Sorted, so the result has one fixed order however the entries above are listed.
  std::sort(table.begin(), table.end());
  return table;
}

class PlotletRegistrationTest : public TempRegistry {
 protected:
  // The library is loaded once per test program, so every test of this fixture uses the same
  // module and path.
  const PlotletLibrary& library_ = PlotletLibrary::Get();
};

TEST_F(PlotletRegistrationTest, RegisterWritesTheKeyTableAndUnregisterLeavesOnlySharedFolders) {
  // The table is built from the loaded module's own path because several values hold it; the empty
  // lambda adds no check of its own.
  testsupport::ExpectRegisterRoundTrip(library_, kClsidKey, ExpectedKeyTable(library_.path), [] {});
}

TEST_F(PlotletRegistrationTest, UnregisterKeepsOtherClassesInTheSharedFolders) {
  // A foreign class under CLSID makes the shared folder non-empty, so the test shows that
  // unregistering deletes only this library's class key and leaves its neighbour's value intact.
  ASSERT_EQ(com::RegSetString(HKEY_CLASSES_ROOT, "CLSID\\{OTHER}", "", "another class"), 0);
  // Registration must succeed before unregistering, or the later checks would prove nothing.
  ASSERT_EQ(library_.register_server(), S_OK);
  ASSERT_EQ(library_.unregister_server(), S_OK);
  EXPECT_EQ(com::RegGetString(HKEY_CLASSES_ROOT, "CLSID\\{OTHER}"), "another class");
  EXPECT_FALSE(com::RegKeyExists(HKEY_CLASSES_ROOT, kClsidKey));
}

TEST_F(PlotletRegistrationTest, InstallWithUserRegistersOnlyTheUsersClasses) {
  // The merged view finds the class wherever it was registered.
  const auto found_by_progid = [] {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"Plotlet.MsgCtrl", &clsid), S_OK);
    EXPECT_EQ(clsid, plotlet::kMsgCtrlClsid);
  };
  // Each case is a label, the argument given to install and whether registration is expected; only
  // the three case variants of user expect it, while null, empty, a longer word and machine do
  // not.
  testsupport::ExpectInstallCases(library_, ExpectedKeyTable(library_.path),
                                  {{"user", u"user", true},
                                   {"USER", u"USER", true},
                                   {"uSeR", u"uSeR", true},
                                   {"null", nullptr, false},
                                   {"empty", u"", false},
                                   {"users", u"users", false},
                                   {"machine", u"machine", false}},
                                  found_by_progid);
}

}  // namespace

/*
 * Tests a registry-script registrar against a temporary registry. RegistrarApply parses a script
 * of nested keys and values, replaces %NAME% with values from a Replacement list, and writes
 * (true) or removes (false) what the script describes; RegistrarCheck only validates. Results are
 * compared as RegDumpTree lines of the form key|name=type:data, with @ for a key's default value.
 * Further tests cover ForceRemove, NoRemove and Delete, per-user registration, malformed scripts,
 * Module's substitution of its own path, and the keys RegisterTypeLibKeys writes and removes.
 */
#include <limits.h>
#include <stdlib.h>

#include "platform/com/module.h"
#include "platform/com/typelib.h"
#include "tests/platform/com/temp_registry.h"

namespace {

using RegistrarTest = TempRegistry;

// NoRemove keeps the AppID key itself when the script is unregistered, while the keys inside it
// go.
constexpr const char* kAppScript = R"(
HKCR
{
  NoRemove AppID
  {
    '%APPID%' = s 'Sample'
    'Sample.DLL'
    {
      val AppID = s '%APPID%'
    }
  }
}
)";

// ForceRemove on the class key empties it before writing, Delete Obsolete names a subkey to
// remove, and a key with no '= s' part is written without a default value.
constexpr const char* kClassScript = R"(
HKCR
{
  Sample.Ctrl.1 = s 'Ctrl Class'
  {
    CLSID = s '{11111111-2222-3333-4444-555555555555}'
  }
  Sample.Ctrl = s 'Ctrl Class'
  {
    CLSID = s '{11111111-2222-3333-4444-555555555555}'
    CurVer = s 'Sample.Ctrl.1'
  }
  NoRemove CLSID
  {
    ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Ctrl Class'
    {
      ProgID = s 'Sample.Ctrl.1'
      ForceRemove 'Programmable'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      val AppID = s '%APPID%'
      'MiscStatus' = s '0'
      {
        '1' = s '%OLEMISC%'
      }
      Elevation
      {
        val Enabled = d '1'
      }
      Delete Obsolete
    }
  }
}
)";

// Each name replaces %NAME% in the scripts; MODULE is the only variable passed in here that Module
// supplies for itself below.
const std::vector<com::Replacement> kVars = {
    {"MODULE", "/opt/lib/libsample.so"},
    {"APPID", "{99999999-8888-7777-6666-555555555555}"},
    {"OLEMISC", "131473"},
};

// Expected dump in byte order, so a key's subkeys ('\\' sorts before '|') come before its own
// values. Obsolete, set before the apply, does not appear.
const std::vector<std::string> kClassKeys = {
    "CLSID",
    "CLSID\\{11111111-2222-3333-4444-555555555555}",
    "CLSID\\{11111111-2222-3333-4444-555555555555}\\Elevation",
    "CLSID\\{11111111-2222-3333-4444-555555555555}\\Elevation|Enabled=d:1",
    "CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32",
    "CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32|@=s:/opt/lib/libsample.so",
    "CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32|ThreadingModel=s:Apartment",
    "CLSID\\{11111111-2222-3333-4444-555555555555}\\MiscStatus",
    "CLSID\\{11111111-2222-3333-4444-555555555555}\\MiscStatus\\1",
    "CLSID\\{11111111-2222-3333-4444-555555555555}\\MiscStatus\\1|@=s:131473",
    "CLSID\\{11111111-2222-3333-4444-555555555555}\\MiscStatus|@=s:0",
    "CLSID\\{11111111-2222-3333-4444-555555555555}\\ProgID",
    "CLSID\\{11111111-2222-3333-4444-555555555555}\\ProgID|@=s:Sample.Ctrl.1",
    "CLSID\\{11111111-2222-3333-4444-555555555555}\\Programmable",
    "CLSID\\{11111111-2222-3333-4444-555555555555}|@=s:Ctrl Class",
    "CLSID\\{11111111-2222-3333-4444-555555555555}|AppID=s:{99999999-8888-7777-6666-555555555555}",
};

TEST_F(RegistrarTest, RegistersTheScriptsKeysAndValues) {
  com::RegSetString(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}\\Obsolete",
                    "", "old");
  // The AppID script goes first and the class script second, the reverse of the unregister order
  // below.
  ASSERT_EQ(com::RegistrarApply(kAppScript, kVars, true), S_OK);
  ASSERT_EQ(com::RegistrarApply(kClassScript, kVars, true), S_OK);
  EXPECT_EQ(com::RegDumpTree(HKEY_CLASSES_ROOT, "CLSID"), kClassKeys);
  EXPECT_EQ(com::RegDumpTree(HKEY_CLASSES_ROOT, "AppID"),
            (std::vector<std::string>{
                "AppID", "AppID\\Sample.DLL",
                "AppID\\Sample.DLL|AppID=s:{99999999-8888-7777-6666-555555555555}",
                "AppID\\{99999999-8888-7777-6666-555555555555}",
                "AppID\\{99999999-8888-7777-6666-555555555555}|@=s:Sample"}));
  // CurVer is written under the version-independent ProgID.
  EXPECT_EQ(com::RegGetString(HKEY_CLASSES_ROOT, "Sample.Ctrl\\CurVer"), "Sample.Ctrl.1");
  // Machine registration: nothing in the user's classes.
  EXPECT_FALSE(com::RegKeyExists(HKEY_CURRENT_USER, "Software\\Classes\\CLSID"));
}

TEST_F(RegistrarTest, ForceRemoveStartsTheKeyAfresh) {
  const std::string clsid_key = "CLSID\\{11111111-2222-3333-4444-555555555555}";
  ASSERT_EQ(com::RegistrarApply(kClassScript, kVars, true), S_OK);
  com::RegSetString(HKEY_CLASSES_ROOT, clsid_key + "\\Stale", "", "left over");
  // A sibling class outside the ForceRemove key that must survive.
  com::RegSetString(HKEY_CLASSES_ROOT, "CLSID\\{OTHER}", "", "another class");
  // Applying the same script a second time clears the Stale key planted under the class key.
  ASSERT_EQ(com::RegistrarApply(kClassScript, kVars, true), S_OK);
  EXPECT_FALSE(com::RegKeyExists(HKEY_CLASSES_ROOT, clsid_key + "\\Stale"));
  EXPECT_TRUE(com::RegKeyExists(HKEY_CLASSES_ROOT, "CLSID\\{OTHER}"));  // outside the ForceRemove key
}

TEST_F(RegistrarTest, UnregisterRemovesAllButNoRemoveKeysAndForeignKeys) {
  ASSERT_EQ(com::RegistrarApply(kAppScript, kVars, true), S_OK);
  ASSERT_EQ(com::RegistrarApply(kClassScript, kVars, true), S_OK);
  com::RegSetString(HKEY_CLASSES_ROOT, "CLSID\\{OTHER}", "", "another class");
  com::RegSetString(HKEY_CLASSES_ROOT, "Sample.Ctrl\\Foreign", "", "someone else's");

  // Unregistering runs the class script first and then the AppID script.
  ASSERT_EQ(com::RegistrarApply(kClassScript, kVars, false), S_OK);
  ASSERT_EQ(com::RegistrarApply(kAppScript, kVars, false), S_OK);
  EXPECT_EQ(com::RegDumpTree(HKEY_CLASSES_ROOT, "CLSID"),
            (std::vector<std::string>{"CLSID", "CLSID\\{OTHER}", "CLSID\\{OTHER}|@=s:another class"}));
  // NoRemove leaves the AppID key, now empty.
  EXPECT_EQ(com::RegDumpTree(HKEY_CLASSES_ROOT, "AppID"), (std::vector<std::string>{"AppID"}));
  // A ProgID key holding only what the script wrote is removed entirely.
  EXPECT_FALSE(com::RegKeyExists(HKEY_CLASSES_ROOT, "Sample.Ctrl.1"));
  // A key that holds something the script did not add stays, with only that inside.
  EXPECT_EQ(com::RegDumpTree(HKEY_CLASSES_ROOT, "Sample.Ctrl"),
            (std::vector<std::string>{"Sample.Ctrl", "Sample.Ctrl\\Foreign",
                                      "Sample.Ctrl\\Foreign|@=s:someone else's",
                                      "Sample.Ctrl|@=s:Ctrl Class"}));
  // Unregistering twice is harmless.
  EXPECT_EQ(com::RegistrarApply(kClassScript, kVars, false), S_OK);
}

// Registration inside PerUserRegistrationScope goes to HKCU\Software\Classes only; after the scope
// closes, HKEY_CLASSES_ROOT still shows it through the merged view.
TEST_F(RegistrarTest, PerUserRegistrationWritesOnlyTheUsersClasses) {
  {
    com::PerUserRegistrationScope per_user(true);
    ASSERT_EQ(com::RegistrarApply(kClassScript, kVars, true), S_OK);
  }
  EXPECT_TRUE(com::RegKeyExists(HKEY_CURRENT_USER, "Software\\Classes\\Sample.Ctrl"));
  EXPECT_FALSE(com::RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\Sample.Ctrl"));
  EXPECT_TRUE(com::RegKeyExists(HKEY_CLASSES_ROOT, "Sample.Ctrl"));  // visible in the merged view
}

TEST_F(RegistrarTest, BadScriptsWriteNothing) {
  // Each script is refused for one reason: an unterminated string, a missing closing brace, an
  // unknown type letter, a DWORD that is not a number, an undefined variable, an unknown root, a
  // value outside any key, a doubled or leading backslash in a name, and an extra closing brace.
  const char* bad[] = {
      "HKCR { Key = s 'unterminated }",
      "HKCR { Key = s 'x' ",
      "HKCR { Key = x 'x' }",
      "HKCR { Key = d 'twelve' }",
      "HKCR { Key = s '%UNKNOWN%' }",
      "HKXX { Key }",
      "HKCR { val Orphan = s 'x' }",
      "HKCR { 'a\\\\b' }",
      "HKCR { '\\a' }",
      "HKCR { Key { } } }",
  };
  for (const char* script : bad) {
    // Apply and Check must agree on every bad script.
    EXPECT_TRUE(FAILED(com::RegistrarApply(script, kVars, true))) << script;
    EXPECT_TRUE(FAILED(com::RegistrarCheck(script, kVars))) << script;
  }
  // Several bad scripts open Key before failing, so this shows that a failed apply writes nothing
  // at all.
  EXPECT_FALSE(com::RegKeyExists(HKEY_CLASSES_ROOT, "Key"));
  // Inside quotes '' is a literal quote and %% a literal percent, and '0x10' is read as hex,
  // giving 16.
  EXPECT_EQ(com::RegistrarApply("HKCR { 'It''s' = s '100%% sure' { val N = d '0x10' } }", kVars,
                                true),
            S_OK);
  EXPECT_EQ(com::RegGetString(HKEY_CLASSES_ROOT, "It's"), "100% sure");
  EXPECT_EQ(com::RegGetDword(HKEY_CLASSES_ROOT, "It's", "N"), 16u);
  // A key written as a path nests.
  EXPECT_EQ(com::RegistrarApply("HKCR { 'Outer\\Inner' = s 'deep' }", kVars, true), S_OK);
  EXPECT_EQ(com::RegGetString(HKEY_CLASSES_ROOT, "Outer\\Inner"), "deep");
}

TEST_F(RegistrarTest, ModuleReplacesItsOwnPath) {
  static int marker;
  // The module is located from the address of a static in this test binary, so its path is the
  // executable's resolved path.
  com::Module module(&marker);
  char exe[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", exe), nullptr);
  EXPECT_EQ(module.Path(), exe);
  // OLEMISC and APPID come from the caller, while MODULE is filled in by the module itself.
  const std::vector<com::Replacement> extra = {{"OLEMISC", "1"}, {"APPID", "{A}"}};
  ASSERT_EQ(module.UpdateRegistryFromScript(kClassScript, true, extra), S_OK);
  EXPECT_EQ(com::RegGetString(HKEY_CLASSES_ROOT,
                              "CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32"),
            exe);
}

// Checks the TypeLib and Interface keys written for a library with two interfaces, then that
// unregistering removes them but keeps the shared Interface key.
TEST_F(RegistrarTest, TypeLibraryKeysComeAndGo) {
  constexpr GUID libid = com::GuidLiteral("7CDC5097-0000-4942-8D9E-C375CFE1C52B");
  constexpr IID dual = com::GuidLiteral("D3CB1EC4-0000-47D3-9DF5-ECBDD0F60717");
  constexpr IID events = com::GuidLiteral("60786847-0000-4B5B-9C01-987998C5F6E8");
  // The third field differs between the two interfaces, and the checks below show each gets a
  // different ProxyStubClsid32 value.
  const com::InterfaceDescription interfaces[] = {{&dual, "IThing", false},
                                                  {&events, "_IThingEvents", true}};
  // Gives the version key 1.0 with locale subkey 0; HELPDIR is the folder of the library path,
  // /opt/lib for /opt/lib/libthing.so.
  const com::TypeLibDescription library{&libid, 1, 0, 0, "ThingLib", interfaces};
  ASSERT_EQ(com::RegisterTypeLibKeys(library, "/opt/lib/libthing.so"), S_OK);
  const std::string lib = "TypeLib\\{7CDC5097-0000-4942-8D9E-C375CFE1C52B}";
  EXPECT_EQ(com::RegDumpTree(HKEY_CLASSES_ROOT, lib),
            (std::vector<std::string>{lib, lib + "\\1.0", lib + "\\1.0\\0", lib + "\\1.0\\0\\win32",
                                      lib + "\\1.0\\0\\win32|@=s:/opt/lib/libthing.so",
                                      lib + "\\1.0\\FLAGS", lib + "\\1.0\\FLAGS|@=s:0",
                                      lib + "\\1.0\\HELPDIR", lib + "\\1.0\\HELPDIR|@=s:/opt/lib",
                                      lib + "\\1.0|@=s:ThingLib"}));
  const std::string itf = "Interface\\{D3CB1EC4-0000-47D3-9DF5-ECBDD0F60717}";
  EXPECT_EQ(com::RegGetString(HKEY_CLASSES_ROOT, itf), "IThing");
  EXPECT_EQ(com::RegGetString(HKEY_CLASSES_ROOT, itf + "\\ProxyStubClsid32"),
            "{00020424-0000-0000-C000-000000000046}");
  EXPECT_EQ(com::RegGetString(HKEY_CLASSES_ROOT, itf + "\\TypeLib"),
            "{7CDC5097-0000-4942-8D9E-C375CFE1C52B}");
  // The interface's TypeLib key also records the library version as a named value.
  EXPECT_EQ(com::RegGetString(HKEY_CLASSES_ROOT, itf + "\\TypeLib", "Version"), "1.0");
  EXPECT_EQ(com::RegGetString(HKEY_CLASSES_ROOT,
                              "Interface\\{60786847-0000-4B5B-9C01-987998C5F6E8}\\ProxyStubClsid32"),
            "{00020420-0000-0000-C000-000000000046}");

  ASSERT_EQ(com::UnregisterTypeLibKeys(library), S_OK);
  EXPECT_FALSE(com::RegKeyExists(HKEY_CLASSES_ROOT, lib));
  EXPECT_FALSE(com::RegKeyExists(HKEY_CLASSES_ROOT, itf));
  // The parent Interface key stays because other interfaces can share it.
  EXPECT_TRUE(com::RegKeyExists(HKEY_CLASSES_ROOT, "Interface"));
}

}  // namespace

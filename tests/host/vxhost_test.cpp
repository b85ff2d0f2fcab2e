// The container program end to end: vxhost registers the control library into a temporary
// registry, a host in this process creates the control by ProgID through that registry and
// hears the relayed message, and vxhost unregisters it again.
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/vxhost/play_options.h"
#include "host/vxhost/relay_demo.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "tests/support/com_registration.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tests/platform/com/temp_registry.h"

namespace {

using testsupport::ClassesOf;
using testsupport::kClassesFolder;
using testsupport::kSharedClassFolders;

const std::string kClsidKey = "CLSID\\{FC1DEAB8-480A-4639-A994-60246338A757}";

using testsupport::ProgramRun;

class HostVxhostTest : public TempRegistry {
 protected:
  void SetUp() override {
    TempRegistry::SetUp();
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(PLOTLET_LIBRARY_PATH, resolved), nullptr);
    library_ = resolved;
  }

  // Runs vxhost with the given arguments; it inherits the temporary registry root.
  ProgramRun Vxhost(const std::vector<std::string>& args) {
    return testsupport::run_program(VXHOST_PATH, args, root_ + "/vxhost.out");
  }

  static void ExpectRelayReachesTheHost() {
    vxhost::RelayReport report = vxhost::RunRelay("Plotlet.MsgCtrl", 9);
    ASSERT_EQ(report.hr, S_OK) << report.failed_step;
    EXPECT_TRUE(report.control_is_child);
    EXPECT_EQ(report.set_owner_hr, S_OK);
    EXPECT_EQ(report.notify_hr, S_OK);
    ASSERT_EQ(report.received.size(), 1u);
    EXPECT_EQ(report.received[0].message, 0x040Au);
    EXPECT_EQ(report.received[0].wParam, 9u);
    EXPECT_EQ(report.received[0].lParam, 0);
  }

  std::string library_;
};

TEST_F(HostVxhostTest, RegisteredLibraryRelaysToTheHostWindowAndUnregistersCleanly) {
  ProgramRun reg = Vxhost({"register", library_});
  ASSERT_EQ(reg.exit_code, 0) << reg.output;
  EXPECT_EQ(com::RegGetString(HKEY_LOCAL_MACHINE, kClassesFolder + "\\" + kClsidKey + "\\InprocServer32"), library_);
  EXPECT_TRUE(ClassesOf(HKEY_CURRENT_USER).empty());

  ExpectRelayReachesTheHost();

  ProgramRun unreg = Vxhost({"unregister", library_});
  ASSERT_EQ(unreg.exit_code, 0) << unreg.output;
  EXPECT_EQ(ClassesOf(HKEY_LOCAL_MACHINE), kSharedClassFolders);
  com::ComPtr<IUnknown> none;
  EXPECT_EQ(com::CreateInstanceByName("Plotlet.MsgCtrl", IID_IUnknown, none.receive_void()), CO_E_CLASSSTRING);  // the ProgID is gone
}

TEST_F(HostVxhostTest, UserRegistrationStaysInTheUsersClasses) {
  ProgramRun reg = Vxhost({"register", library_, "--user"});
  ASSERT_EQ(reg.exit_code, 0) << reg.output;
  EXPECT_TRUE(com::RegKeyExists(HKEY_CURRENT_USER, kClassesFolder + "\\" + kClsidKey));
  EXPECT_TRUE(ClassesOf(HKEY_LOCAL_MACHINE).empty());

  ExpectRelayReachesTheHost();

  ProgramRun unreg = Vxhost({"unregister", library_, "--user"});
  ASSERT_EQ(unreg.exit_code, 0) << unreg.output;
  EXPECT_EQ(ClassesOf(HKEY_CURRENT_USER), kSharedClassFolders);
  EXPECT_TRUE(ClassesOf(HKEY_LOCAL_MACHINE).empty());
}

// The demo registers the control for the current user only, as play does, and says so.
TEST_F(HostVxhostTest, DemoPrintsTheRelayedMessage) {
  ProgramRun demo = Vxhost({"demo", library_});
  ASSERT_EQ(demo.exit_code, 0) << demo.output;
  EXPECT_NE(demo.output.find("registered " + library_ + " for the current user\n"), std::string::npos)
      << demo.output;
  EXPECT_NE(demo.output.find("message 0x040A wParam 9 lParam 0"), std::string::npos) << demo.output;
  EXPECT_TRUE(com::RegKeyExists(HKEY_CURRENT_USER, kClassesFolder + "\\" + kClsidKey));  // left registered
  EXPECT_TRUE(ClassesOf(HKEY_LOCAL_MACHINE).empty());
}

// Unregistering a library that is not registered says so. It exits 0 when the library is
// registered nowhere (what was asked for holds, so a clean-up that runs twice goes on), and 1
// when it is registered in the other scope, with the command that removes that.
TEST_F(HostVxhostTest, UnregisteringWhatIsNotRegisteredSaysSo) {
  struct Case {
    const char* name;
    std::vector<std::string> registered_by;  // empty: nothing registered
    std::vector<std::string> unregister;
    int exit_code;
    std::string says;
  } const cases[] = {
      {"registered nowhere", {}, {"unregister", library_}, 0,
       library_ + " was not registered for the whole machine: nothing to unregister\n"},
      {"registered nowhere, --user", {}, {"unregister", library_, "--user"}, 0,
       library_ + " was not registered for the current user: nothing to unregister\n"},
      {"registered for the user", {"register", library_, "--user"}, {"unregister", library_}, 1,
       "vxhost: " + library_ + " was not registered for the whole machine, but it is for the current user: "
       "vxhost unregister " + library_ + " --user removes that\n"},
      {"registered for the machine", {"register", library_}, {"unregister", library_, "--user"}, 1,
       "vxhost: " + library_ + " was not registered for the current user, but it is for the whole machine: "
       "vxhost unregister " + library_ + " removes that\n"},
      {"registered for the user, unregistered there", {"register", library_, "--user"},
       {"unregister", library_, "--user"}, 0, "unregistered " + library_ + " for the current user\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.registered_by.empty()) {
      ASSERT_EQ(Vxhost(c.registered_by).exit_code, 0);
    }
    const ProgramRun run = Vxhost(c.unregister);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_EQ(run.output, c.says);
    for (const std::vector<std::string>& clean_up :
         {std::vector<std::string>{"unregister", library_}, {"unregister", library_, "--user"}})
      Vxhost(clean_up);
  }
}

TEST_F(HostVxhostTest, RefusesBadCommandsAndLibraries) {
  const std::string not_a_library = root_ + "/plain.txt";
  std::ofstream(not_a_library) << "not a library";
  const std::string missing = root_ + "/missing.so";
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string says;  // part of the message; with exit code 2, said before the usage
  };
  const Case cases[] = {
      {{}, 2, "vxhost: no command given"},
      {{"frobnicate"}, 2, "vxhost: unknown command 'frobnicate'"},
      {{"register"}, 2, "vxhost: register needs the library file LIB"},
      {{"unregister"}, 2, "vxhost: unregister needs the library file LIB"},
      {{"register", "--user"}, 2, "vxhost: register takes the library file LIB before --user"},
      {{"register", library_, "--machine"}, 2, "vxhost: unknown option '--machine' for register (only --user)"},
      {{"unregister", library_, "--user", "again"},
       2,
       "vxhost: unregister takes LIB and --user only; 'again' is one too many"},
      {{"demo", library_, "again"}, 2, "vxhost: demo takes one library file at most; 'again' is one too many"},
      {{"register", missing}, 1, missing},
      {{"register", not_a_library}, 1, not_a_library},
      {{"unregister", PLATFORM_WIN_LIBRARY_PATH}, 1, "DllUnregisterServer"},  // a library without the entry points
      {{"demo", missing}, 1, missing},
      {{"demo", "libvidrack.so"}, 1, "the demo is for the message-relay control"},
      {{"play"}, 2, "no stream"},
      {{"play", "--split", "3", "a.264"}, 2, "--split"},
      {{"play", "-s", "2", "x.264"}, 2, "vxhost play: unknown option -s (a stream whose name starts with - goes after --)"},
      {{"play", "--", "-s"}, 1, "vxhost: cannot read -s: no such file"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    ProgramRun run = Vxhost(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    const size_t why = run.output.find(c.says);
    EXPECT_NE(why, std::string::npos) << run.output;
    if (c.exit_code == 2) {
      const size_t usage = run.output.find("usage: vxhost");
      EXPECT_NE(usage, std::string::npos) << run.output;
      EXPECT_LT(why, usage) << run.output;
    }
  }
  EXPECT_TRUE(ClassesOf(HKEY_LOCAL_MACHINE).empty());
}

TEST_F(HostVxhostTest, HelpExitsZeroAndSaysWhatLibIs) {
  for (const char* flag : {"--help", "-h", "help"}) {
    SCOPED_TRACE(flag);
    ProgramRun run = Vxhost({flag});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("vxhost play"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("LIB is the path of a control library file"), std::string::npos) << run.output;
  }
}

// The help names every layout --split takes, the rates the streams play at, what each signal
// does to a play and the option that replaces backup files.
TEST_F(HostVxhostTest, HelpListsEveryLayoutTheRatesAndTheSignals) {
  const ProgramRun run = Vxhost({"--help"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("one of\n                              " + vxhost::SplitModesText() + "\n"),
            std::string::npos)
      << run.output;
  for (const char* part : {"--fps R", "timing information (VUI)", "else at 30", "holds 30 pictures a second",
                           "SIGINT (Ctrl-C), SIGTERM and SIGHUP", "second SIGINT or SIGTERM ends it at once",
                           "second\n            SIGHUP does not end it sooner", "SIGPIPE",
                           "-y, --overwrite replace the backup files already in DIR"})
    EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;
}

// Each command's --help prints that command's usage and exits 0 without doing the command:
// nothing is registered, and no stream is looked for.
TEST_F(HostVxhostTest, EveryCommandTakesHelp) {
  struct Case {
    std::vector<std::string> args;
    std::string usage;  // the output's first line starts with it
    std::string says;
  } const cases[] = {
      {{"play", "--help"}, "usage: vxhost play [--split N]", "--fps R"},
      {{"play", "-h"}, "usage: vxhost play [--split N]", "--backup DIR"},
      {{"play", "--split", "9", "missing.264", "--help"}, "usage: vxhost play [--split N]", "--snapshot FILE"},
      {{"register", "--help"}, "usage: vxhost register LIB [--user]", "LIB is the path of a control library file"},
      {{"register", library_, "--user", "--help"}, "usage: vxhost register LIB [--user]", "DllInstall"},
      {{"unregister", "--help"}, "usage: vxhost register LIB [--user]", "vxhost unregister LIB [--user]"},
      {{"demo", "--help"}, "usage: vxhost demo [LIB]", "message-relay control"},
      {{"demo", library_, "-h"}, "usage: vxhost demo [LIB]", "LIB is the path of a control library file"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    const ProgramRun run = Vxhost(c.args);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output.rfind(c.usage, 0), 0u) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("registry: "), std::string::npos) << run.output;  // play and demo print it first
  }
  EXPECT_TRUE(ClassesOf(HKEY_LOCAL_MACHINE).empty());
  EXPECT_TRUE(ClassesOf(HKEY_CURRENT_USER).empty());
}

// Every script prints its usage, the comment at its head, for --help and -h, and does nothing
// else: run from a copy of the scripts folder, nothing appears beside it (no build tree, no
// output folder), so a script that took --help for an argument and went to work would show.
TEST(ScriptHelp, EveryScriptPrintsItsUsageAndDoesNothingElse) {
  namespace fs = std::filesystem;
  testsupport::TempDir dir("script-help");
  const fs::path scripts = dir.path() / "checkout" / "scripts";
  fs::create_directories(scripts);
  fs::copy(fs::path(PROJECT_SOURCE_DIR) / "scripts", scripts, fs::copy_options::recursive);
  const fs::path work = dir.path() / "work";
  fs::create_directories(work);
  struct Case {
    const char* script;
    const char* first_line;
    const char* usage;  // a usage line of the script
  } const cases[] = {
      {"run", "The main job:", "VIDRACK_SAMPLES=DIR"},
      {"test", "Builds the project and runs every test.", "scripts/test --sanitize address"},
      {"fuzz", "Builds the libFuzzer targets", "scripts/fuzz --regressions"},
      {"bench", "Decoder benchmark:", "scripts/bench [--runs N]"},
      {"pipebench", "Pipeline benchmark:", "scripts/pipebench [BUILD_DIR]"},
      {"bench-streams", "Makes the decoder benchmark streams", "scripts/bench-streams DIR"},
      {"profile", "Decoder profile:", "scripts/profile [--plain]"},
      {"setup", "Installs every Debian package", "Safe to run again"},
  };
  for (const Case& c : cases) {
    for (const char* flag : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(c.script) + " " + flag);
      const ProgramRun run =
          testsupport::run_program("/bin/bash", {(scripts / c.script).string(), flag}, dir.path() / "said.txt", work);
      EXPECT_EQ(run.exit_code, 0) << run.output;
      EXPECT_EQ(run.output.rfind(c.first_line, 0), 0u) << run.output;
      EXPECT_NE(run.output.find(c.usage), std::string::npos) << run.output;
      for (const char* script_text : {"set -", "ROOT=", "#"})
        EXPECT_EQ(run.output.find(script_text), std::string::npos) << run.output;
      std::string made;
      for (const fs::path& folder : {dir.path() / "checkout", work})
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
          if (entry.path() != scripts) made += entry.path().string() + "\n";
      EXPECT_EQ(made, "");
    }
  }
}

}  // namespace

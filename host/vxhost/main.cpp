// vxhost: a container that registers control libraries and drives their controls the way a
// page's script host does. See Usage() for the commands.
//
// The registry lives under VIDRACK_REGISTRY_ROOT, else under the user's data folder.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <string>
#include <string_view>
#include <vector>

#include "host/vxhost/library_location.h"
#include "host/vxhost/library_registration.h"
#include "host/vxhost/play_options.h"
#include "host/vxhost/play_session.h"
#include "host/vxhost/plotlet_location.h"
#include "host/vxhost/relay_demo.h"
#include "host/vxhost/unfinished_outputs.h"
#include "platform/com/registry.h"
#include "platform/win/quit_signals.h"

namespace {

constexpr LONG kDemoVersion = 9;

constexpr const char* kPlayUsage =
    "usage: vxhost play [--split N] [--window] [--seconds S] [--realtime] [--fps R]\n"
    "                   [--snapshot FILE] [--backup DIR] [-y] [--audio FILE] [--] STREAM...\n";
constexpr const char* kRegisterUsage =
    "       vxhost register LIB [--user]\n"
    "       vxhost unregister LIB [--user]\n";
constexpr const char* kDemoUsage = "       vxhost demo [LIB]\n";
constexpr const char* kHelpUsage = "       vxhost --help, or vxhost COMMAND --help\n";

std::string PlayHelp() {
  return "play        plays one to four H.264 Annex B streams (stream i in tile i) through the video\n"
         "            control libvidrack.so, registered for the current user when needed.\n"
         "              --split N       tiles of the layout (default 4), one of\n"
         "                              " + vxhost::SplitModesText() + "\n"
         "              --window        show the view in a window when a display exists\n"
         "              --seconds S     end after S seconds\n"
         "              --realtime      feed the pictures at the pace of their time stamps (else as\n"
         "                              fast as the control takes them)\n"
         "              --fps R         stamp every stream at R pictures a second (0.1 to 240); by\n"
         "                              default each at the rate its timing information (VUI)\n"
         "                              gives, else at 30\n"
         "              --snapshot FILE write the view as a BMP file once everything is shown; an\n"
         "                              earlier snapshot (a BMP file) is replaced, an input or\n"
         "                              another file is refused before the play\n"
         "              --backup DIR    back the streams up into AVI and SAMI files in DIR; a backup\n"
         "                              holds 30 pictures a second, each in its own second or up\n"
         "                              to 100 ms into the next: of a faster stream it spreads\n"
         "                              the first 30 of a second over it (a picture then shows up\n"
         "                              to 0.5 s after its stamp) and leaves out the rest\n"
         "                              Files of those names already in DIR are named and the\n"
         "                              play refused, unless -y is given\n"
         "              -y, --overwrite replace the backup files already in DIR\n"
         "              --audio FILE    play raw G.711 mu-law audio (16 kHz, mono, no header) with\n"
         "                              the video\n"
         "              --              what follows is streams, also a name that starts with -\n"
         "            Offscreen and without --seconds it ends once every picture is fed and shown,\n"
         "            otherwise on Esc or closing the window. SIGINT (Ctrl-C), SIGTERM and SIGHUP\n"
         "            (its terminal closed) end it as if it had ended by itself: the snapshot is\n"
         "            written, the backup's files are completed, the exit status is the same. A\n"
         "            second SIGINT or SIGTERM ends it at once and says what that skips. A second\n"
         "            SIGHUP does not end it sooner, and SIGPIPE (the reader of its output gone)\n"
         "            never ends it.\n";
}

constexpr const char* kRegisterHelp =
    "register    calls LIB's DllRegisterServer (machine-wide), or DllInstall \"user\" with --user\n"
    "unregister  calls LIB's DllUnregisterServer, or DllInstall \"user\" with --user; says so when\n"
    "            LIB was not registered there (exit status 0, or 1 when it is registered in the\n"
    "            other scope, with the command that removes it)\n";
constexpr const char* kDemoHelp =
    "demo        registers the message-relay control LIB (default: libPlotlet.so beside vxhost or of\n"
    "            its build) for the current user, creates it by ProgID in a host window and prints\n"
    "            the relayed message; vxhost unregister LIB --user removes the registration\n";
constexpr const char* kLibraryHelp =
    "LIB is the path of a control library file, such as build/videoctrl/libvidrack.so or\n"
    "build/msgctrl/libPlotlet.so; a bare name (libvidrack.so) is also found beside vxhost or in\n"
    "its build. The registry lives under $VIDRACK_REGISTRY_ROOT, else under\n"
    "~/.local/share/vidrack/registry.\n";

// The usage of every command; a usage line that follows another starts with spaces.
std::string AllUsage() { return std::string(kPlayUsage) + kRegisterUsage + kDemoUsage + kHelpUsage; }

int Usage() {
  std::fputs(AllUsage().c_str(), stderr);
  return 2;
}

// What was wrong with the command line, then the usage.
int Usage(const std::string& what_was_wrong) {
  std::fprintf(stderr, "vxhost: %s\n", what_was_wrong.c_str());
  return Usage();
}

int Help() {
  const std::string help = AllUsage() + "\n" + PlayHelp() + kRegisterHelp + kDemoHelp + "\n" + kLibraryHelp;
  std::fputs(help.c_str(), stdout);
  return 0;
}

// A usage line that follows another, indented by the width of "usage:", made the first line
// of a usage: "usage:" written over its indent.
std::string AsFirstUsageLine(std::string_view usage) {
  constexpr std::string_view kUsageWord = "usage:";
  return std::string(kUsageWord) + std::string(usage.substr(kUsageWord.size()));
}

// The usage and help of one command.
int CommandHelp(std::string_view command) {
  std::string help;
  if (command == "play") {
    help = std::string(kPlayUsage) + "\n" + PlayHelp();
  } else if (command == "demo") {
    help = AsFirstUsageLine(kDemoUsage) + "\n" + kDemoHelp + "\n" + kLibraryHelp;
  } else {
    help = AsFirstUsageLine(kRegisterUsage) + "\n" + kRegisterHelp + "\n" + kLibraryHelp;
  }
  std::fputs(help.c_str(), stdout);
  return 0;
}

// --help or -h among the options: after "--" they are file names.
bool AsksForHelp(const std::vector<std::string_view>& args) {
  const auto options_end = std::ranges::find(args, "--");
  return std::any_of(args.begin(), options_end, [](std::string_view arg) { return arg == "--help" || arg == "-h"; });
}

int RunRegistration(vxhost::RegistrationAction action, const std::vector<std::string_view>& args) {
  const std::string verb = action == vxhost::RegistrationAction::kRegister ? "register" : "unregister";
  if (args.empty()) return Usage(verb + " needs the library file LIB");
  if (args[0] == "--user") return Usage(verb + " takes the library file LIB before --user");
  if (args.size() > 2)
    return Usage(verb + " takes LIB and --user only; '" + std::string(args[2]) + "' is one too many");
  bool per_user = false;
  if (args.size() == 2) {
    if (args[1] != "--user")
      return Usage("unknown option '" + std::string(args[1]) + "' for " + verb + " (only --user)");
    per_user = true;
  }
  const std::string library = vxhost::ResolveLibraryPath(std::string(args[0]));
  vxhost::RegistrationOutcome outcome = vxhost::CallLibraryRegistration(library, action, per_user);
  if (!outcome.error.empty()) {
    std::fprintf(stderr, "vxhost: cannot %s %s: %s\n", verb.c_str(), library.c_str(), outcome.error.c_str());
    return 1;
  }
  if (FAILED(outcome.hr)) {
    std::fprintf(stderr, "vxhost: %s %s failed: 0x%08X\n", verb.c_str(), library.c_str(),
                 static_cast<unsigned>(outcome.hr));
    return 1;
  }
  const char* scope = per_user ? " for the current user" : " for the whole machine";
  if (action == vxhost::RegistrationAction::kUnregister && !outcome.removed) {
    // Registered nowhere, the state asked for holds: 0, as a clean-up that runs twice expects.
    // Still registered in the other scope, the classes stay reachable: 1, with the command.
    if (vxhost::ServesRegisteredClasses(library, !per_user)) {
      std::fprintf(stderr, "vxhost: %s was not registered%s, but it is%s: vxhost unregister %s%s removes that\n",
                   library.c_str(), scope, per_user ? " for the whole machine" : " for the current user",
                   library.c_str(), per_user ? "" : " --user");
      return 1;
    }
    std::printf("%s was not registered%s: nothing to unregister\n", library.c_str(), scope);
    return 0;
  }
  std::printf("%sed %s%s\n", verb.c_str(), library.c_str(), per_user ? " for the current user" : "");
  return 0;
}

// The demo creates the message-relay control; given the video control's library it would
// register that library and then fail to create a control it does not hold.
bool IsVideoControlLibrary(const std::string& library) {
  namespace fs = std::filesystem;
  if (fs::path(library).filename() == "libvidrack.so") return true;
  std::error_code ec;
  return fs::equivalent(library, vxhost::ResolveLibraryPath("libvidrack.so"), ec);
}

int RunDemo(const std::vector<std::string_view>& args) {
  if (args.size() > 1)
    return Usage("demo takes one library file at most; '" + std::string(args[1]) + "' is one too many");
  // A library given is taken as it stands, so that a wrong path is named when it fails.
  const std::string library = args.empty() ? vxhost::FindPlotletLibrary("") : std::string(args[0]);
  if (library.empty()) {
    std::fprintf(stderr, "vxhost: libPlotlet.so not found beside vxhost or in its build (give its path: vxhost demo LIB)\n");
    return 1;
  }
  if (IsVideoControlLibrary(library)) {
    std::fprintf(stderr, "vxhost demo: %s is the video control; the demo is for the message-relay control "
                 "(libPlotlet.so); play streams with vxhost play\n", library.c_str());
    return 1;
  }
  std::printf("registry: %s\n", com::RegistryRootFolder().c_str());
  // For the current user, as play registers the video control: the demo needs no more.
  if (int rc = RunRegistration(vxhost::RegistrationAction::kRegister, {library, "--user"}); rc != 0) return rc;

  vxhost::RelayReport report = vxhost::RunRelay("Plotlet.MsgCtrl", kDemoVersion);
  if (FAILED(report.hr)) {
    std::fprintf(stderr, "vxhost: could not %s: 0x%08X\n", report.failed_step.c_str(),
                 static_cast<unsigned>(report.hr));
    return 1;
  }
  std::printf("created Plotlet.MsgCtrl in host window 0x%08X (control window 0x%08X%s)\n",
              static_cast<unsigned>(LongFromHwnd(report.host_window)),
              static_cast<unsigned>(LongFromHwnd(report.control_window)),
              report.control_is_child ? ", a child of the host window" : "");
  std::printf("SetOwnerHwnd(0x%08X) -> 0x%08X\n", static_cast<unsigned>(LongFromHwnd(report.host_window)),
              static_cast<unsigned>(report.set_owner_hr));
  std::printf("NotSupportBrowser(%d) -> 0x%08X\n", static_cast<int>(kDemoVersion),
              static_cast<unsigned>(report.notify_hr));
  for (const vxhost::ReceivedMessage& m : report.received)
    std::printf("message 0x%04X wParam %llu lParam %lld\n", m.message, static_cast<unsigned long long>(m.wParam),
                static_cast<long long>(m.lParam));
  if (report.received.empty()) {
    std::fprintf(stderr, "vxhost: no message reached the host window\n");
    return 1;
  }
  return 0;
}

int RunPlay(const std::vector<std::string_view>& args) {
  const vxhost::PlayParse parse = vxhost::ParsePlayArguments(args);
  if (!parse.options) {
    std::fprintf(stderr, "vxhost play: %s\n", parse.error.c_str());
    return Usage();
  }
  const std::string library = vxhost::ResolveLibraryPath("libvidrack.so");
  // Ctrl-C, SIGTERM and SIGHUP (its terminal closed) end the play's message loop; the play then
  // ends as on Esc. A second Ctrl-C or SIGTERM ends vxhost at once, after a line saying what is
  // left undone; a second SIGHUP (a closing terminal sends two) changes nothing.
  QuitMessageLoopOnSignals(vxhost::SayWhatAQuickEndLeavesUndone);
  // An output pipe closed by its reader, or a limit on file size, fails the write in question
  // instead of ending the play with its backup files incomplete.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  return vxhost::RunPlay(*parse.options, library);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no command given");
  const std::string_view command = argv[1];
  const std::vector<std::string_view> args(argv + 2, argv + argc);
  if (command == "--help" || command == "-h" || command == "help") return Help();
  const bool known = command == "register" || command == "unregister" || command == "demo" || command == "play";
  if (known && AsksForHelp(args)) return CommandHelp(command);
  if (command == "register") return RunRegistration(vxhost::RegistrationAction::kRegister, args);
  if (command == "unregister") return RunRegistration(vxhost::RegistrationAction::kUnregister, args);
  if (command == "demo") return RunDemo(args);
  if (command == "play") return RunPlay(args);
  return Usage("unknown command '" + std::string(command) + "'");
}

// vxhost: a container that registers control libraries and drives their controls the way a
// page's script host does.
//
//   vxhost register LIB [--user]     call LIB's DllRegisterServer (DllInstall "user" with --user);
//                                    a bare file name is also found beside vxhost
//   vxhost unregister LIB [--user]   call LIB's DllUnregisterServer (or DllInstall "user")
//   vxhost demo [LIB]                register the message-relay control library, create
//                                    "Plotlet.MsgCtrl" by ProgID in a host window and show the
//                                    message it relays to that window
//
// The registry lives under VIDRACK_REGISTRY_ROOT, else under the user's data folder.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/vxhost/library_location.h"
#include "host/vxhost/library_registration.h"
#include "host/vxhost/plotlet_location.h"
#include "host/vxhost/relay_demo.h"
#include "platform/com/registry.h"

namespace {

constexpr LONG kDemoVersion = 9;

int Usage() {
  std::fprintf(stderr,
               "usage: vxhost register LIB [--user]\n"
               "       vxhost unregister LIB [--user]\n"
               "       vxhost demo [LIB]\n");
  return 2;
}

int RunRegistration(vxhost::RegistrationAction action, const std::vector<std::string_view>& args) {
  if (args.empty() || args.size() > 2) return Usage();
  bool per_user = false;
  if (args.size() == 2) {
    if (args[1] != "--user") return Usage();
    per_user = true;
  }
  const std::string library = vxhost::ResolveLibraryPath(std::string(args[0]));
  const char* verb = action == vxhost::RegistrationAction::kRegister ? "register" : "unregister";
  vxhost::RegistrationOutcome outcome = vxhost::CallLibraryRegistration(library, action, per_user);
  if (!outcome.error.empty()) {
    std::fprintf(stderr, "vxhost: cannot %s %s: %s\n", verb, library.c_str(), outcome.error.c_str());
    return 1;
  }
  if (FAILED(outcome.hr)) {
    std::fprintf(stderr, "vxhost: %s %s failed: 0x%08X\n", verb, library.c_str(),
                 static_cast<unsigned>(outcome.hr));
    return 1;
  }
  std::printf("%sed %s%s\n", verb, library.c_str(), per_user ? " for the current user" : "");
  return 0;
}

int RunDemo(const std::vector<std::string_view>& args) {
  if (args.size() > 1) return Usage();
  const std::string library = vxhost::FindPlotletLibrary(args.empty() ? "" : std::string(args[0]));
  if (library.empty()) {
    std::fprintf(stderr, "vxhost: libPlotlet.so not found (give its path: vxhost demo LIB)\n");
    return 1;
  }
  std::printf("registry: %s\n", com::RegistryRootFolder().c_str());
  if (int rc = RunRegistration(vxhost::RegistrationAction::kRegister, {library}); rc != 0) return rc;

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string_view command = argv[1];
  const std::vector<std::string_view> args(argv + 2, argv + argc);
  if (command == "register") return RunRegistration(vxhost::RegistrationAction::kRegister, args);
  if (command == "unregister") return RunRegistration(vxhost::RegistrationAction::kUnregister, args);
  if (command == "demo") return RunDemo(args);
  return Usage();
}

/*
 * Starts a program as a child and waits for it: its argument vector comes from ArgvOf, its
 * standard output and error go to one file, and after the child ends that file is read back as the
 * output. run_program spawns directly; run_program_within_permissions forks when run as root, so
 * the child can drop the permission-overriding capabilities before exec, and otherwise falls back
 * to run_program. The exit code is kept only for a normal exit, so a child ended by a signal
 * leaves -1.
 */
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/reference_tools.h"

// The parent's environment, handed unchanged to each child.
extern char** environ;

namespace testsupport {

std::vector<char*> ArgvOf(std::vector<std::string>& text) {
  std::vector<char*> argv;
  // The pointers alias the strings' buffers, so text must not gain, lose or resize an element
  // while argv is in use.
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& output_file, const std::filesystem::path& folder) {
  ProgramRun run;
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv = ArgvOf(argv_text);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in order in the child, so the change of folder happens before the output file
  // is opened.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Descriptor 2 becomes a copy of 1, so both streams share one open file and appear in the order
  // they were written.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so program has to be a path to the executable.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    run.output = "cannot start " + program;
    return run;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  const std::vector<uint8_t> output = read_file(output_file);
  run.output.assign(output.begin(), output.end());
  return run;
}

namespace {

// Takes `capability` out of the bounding and inheritable sets: a program root starts then
// begins without it. Only system calls, as between fork and exec. False when refused.
bool DropCapability(int capability) {
  // Dropping the bit from the bounding set alone would leave it in the inheritable set; both are
  // cleared so that exec as root does not hand it back.
  if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) return false;
  // Version 3 uses two 32-bit data words; CAP_TO_INDEX picks the word and CAP_TO_MASK the bit
  // within it.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, sets) != 0) return false;
  sets[CAP_TO_INDEX(capability)].inheritable &= ~CAP_TO_MASK(capability);
  return syscall(SYS_capset, &header, sets) == 0;
}

void Say(const char* text) { [[maybe_unused]] ssize_t n = write(2, text, strlen(text)); }

}  // namespace

ProgramRun run_program_within_permissions(const std::string& program, const std::vector<std::string>& args,
                                          const std::filesystem::path& output_file) {
  if (geteuid() != 0) return run_program(program, args, output_file);
  ProgramRun run;
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv = ArgvOf(argv_text);
  const pid_t pid = fork();
  if (pid < 0) {
    run.output = "cannot start " + program;
    return run;
  }
  if (pid == 0) {
    const int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit code 127 marks a child that could not redirect its output or run the program; _exit
    // skips the exit handlers and stream buffers copied from the parent.
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
    // Both are dropped before exec, because the program runs with whatever capabilities the child
    // still holds then.
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      if (!DropCapability(capability)) {
        Say("root's capabilities to override permissions could not be dropped: ");
        Say(strerrordesc_np(errno));
        Say("\n");
        _exit(kPermissionsNotBinding);
      }
    }
    // execv returns only on failure, which falls through to the 127 exit.
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  const std::vector<uint8_t> output = read_file(output_file);
  run.output.assign(output.begin(), output.end());
  return run;
}

}  // namespace testsupport

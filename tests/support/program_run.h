// Runs one of the project's programs as a child process, as a user starts it,
// and collects its exit code and output.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The null-terminated vector of pointers into `text` that posix_spawn and exec take as a
// program's arguments (or its environment); `text` must outlive it and stay unchanged.
std::vector<char*> ArgvOf(std::vector<std::string>& text);

struct ProgramRun {
  int exit_code = -1;  // -1 when it could not start or did not exit
  std::string output;  // standard output and error together
};

// Runs `program` with `args` (no shell), its standard output and error written
// to `output_file`; in `folder` when one is named. It inherits the environment.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& output_file, const std::filesystem::path& folder = {});

// The exit code of run_program_within_permissions when root's overriding capabilities could
// not be dropped (the output says why).
constexpr int kPermissionsNotBinding = 125;

// As run_program, but a program started by root runs without the capabilities that let root
// read and write past permission bits (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH): it meets a
// read-only folder as any other user does. Run by another user, the same as run_program.
ProgramRun run_program_within_permissions(const std::string& program, const std::vector<std::string>& args,
                                          const std::filesystem::path& output_file);

}  // namespace testsupport

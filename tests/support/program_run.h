// Runs one of the project's programs as a child process, as a user starts it,
// and collects its exit code and output.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct ProgramRun {
  int exit_code = -1;  // -1 when it could not start or did not exit
  std::string output;  // standard output and error together
};

// Runs `program` with `args` (no shell), its standard output and error written
// to `output_file`; in `folder` when one is named. It inherits the environment.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& output_file, const std::filesystem::path& folder = {});

}  // namespace testsupport

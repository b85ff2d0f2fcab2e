// Every tool answers --help and -h with its usage on standard output and exit status 0, and
// does nothing else; a command line it cannot take gives the usage on standard error and
// exit status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

// The tool run through a shell that keeps only its standard output (`keep` 1) or only its
// standard error (2).
testsupport::ProgramRun RunKeeping(int keep, const std::string& tool, const std::vector<std::string>& args,
                                   const std::filesystem::path& said) {
  std::vector<std::string> shell_args = {"-c", std::string("\"$0\" \"$@\" ") + (keep == 1 ? "2" : "1") + ">/dev/null",
                                         tool};
  shell_args.insert(shell_args.end(), args.begin(), args.end());
  return testsupport::run_program("/bin/sh", shell_args, said);
}

TEST(ToolHelp, HelpGoesToStandardOutputWithExitStatusZero) {
  testsupport::TempDir dir("tool-help");
  const std::filesystem::path said = dir.path() / "said.txt";
  struct Case {
    const char* tool;
    const char* usage;
    bool refuses_no_arguments;  // the benchmarks without arguments run
  } const cases[] = {
      {AVCDEC_DEC_PATH, "usage: avcdec-dec ", true},           {PIPEBENCH_PATH, "usage: vidrack-pipebench ", true},
      {CLOCKBENCH_PATH, "usage: backup-clockbench ", false},   {HEADERBENCH_PATH, "usage: backup-headerbench ", false},
      {OUTAGEBENCH_PATH, "usage: backup-outagebench ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    for (const char* flag : {"--help", "-h"}) {
      const testsupport::ProgramRun help = RunKeeping(1, c.tool, {flag}, said);
      EXPECT_EQ(help.exit_code, 0) << flag << "\n" << help.output;
      EXPECT_EQ(help.output.rfind(c.usage, 0), 0u) << flag << "\n" << help.output;
    }
    const testsupport::ProgramRun unknown = RunKeeping(2, c.tool, {"--no-such-option"}, said);
    EXPECT_EQ(unknown.exit_code, 2) << unknown.output;
    EXPECT_NE(unknown.output.find(c.usage), std::string::npos) << unknown.output;
    if (c.refuses_no_arguments) {
      const testsupport::ProgramRun none = RunKeeping(2, c.tool, {}, said);
      EXPECT_EQ(none.exit_code, 2) << none.output;
      EXPECT_EQ(none.output.rfind(c.usage, 0), 0u) << none.output;
    }
  }
}

}  // namespace

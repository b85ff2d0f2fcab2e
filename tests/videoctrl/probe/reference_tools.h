// The reference tools (x264, ffmpeg, ffprobe) as the videoctrl and host tests run them:
// standard error merged into the output, which the tests print when a tool fails.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/support/reference_tools.h"
#include "tests/support/temp_dir.h"

using testsupport::TempDir;

// Runs a command line (paths in it are the test's own temporary files) and
// returns its standard output and error; status receives the exit status.
inline std::string RunCommand(const std::string& command, int* status) {
  testsupport::CommandResult result = testsupport::run_command(command + " 2>&1");
  *status = result.status;
  return std::move(result.output);
}

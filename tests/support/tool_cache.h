// A cache of reference-tool runs (x264 encodes, ffmpeg clips and decodes) shared
// by every test program and every build tree of one checkout. The same streams
// are made by several test programs, and again in each sanitizer tree; the tools
// are deterministic, so a run whose command line and input files are the same
// gives the same files and output, and is done once.
//
// The cache is used when TESTSUPPORT_TOOL_CACHE names a folder (scripts/test
// sets it); without it every run goes to the tool.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/reference_tools.h"

namespace testsupport {

// Runs `command` (as run_command does), whose result depends only on its text,
// on the tool it starts and on the content of `inputs`; it writes `outputs`.
// The paths of inputs and outputs may differ between calls (each test has its
// own temporary folder): they are not part of what identifies a run. Only runs
// that exit with status 0 and leave every output are kept.
CommandResult run_cached_command(const std::string& command, const std::vector<std::filesystem::path>& inputs,
                                 const std::vector<std::filesystem::path>& outputs);

}  // namespace testsupport

// The reference-tool cache: a run repeated with the same input content (in another
// folder) is not run again but gives the same files and output, with its own paths;
// other content, another command or a failed run goes to the tool.
#include "tests/support/tool_cache.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
  const std::vector<uint8_t> bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

void put(const fs::path& path, const std::string& text) {
  write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

class ToolCache : public ::testing::Test {
 protected:
  // A "tool" that copies its input in upper case, names its input on standard output and
  // counts its runs in a file of the test's own.
  CommandResult run(const fs::path& folder, const std::string& content, const std::string& extra = "") {
    const fs::path in = folder / "in.txt", out = folder / "out.txt";
    put(in, content);
    const std::string command = "sh -c 'tr a-z A-Z < " + in.string() + " > " + out.string() + "; echo run >> " +
                                runs_.string() + "; echo " + in.string() + extra + "'";
    return run_cached_command(command, {in}, {out});
  }
  int runs() const {
    std::ifstream in(runs_);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }
  TempDir root_;
  TempDir a_, b_, c_;
  fs::path runs_ = root_.path() / "runs";
  ScopedEnv cache_{"TESTSUPPORT_TOOL_CACHE", (root_.path() / "cache").string()};
};

TEST_F(ToolCache, SameInputElsewhereIsServedFromTheCacheWithItsOwnPaths) {
  const CommandResult first = run(a_.path(), "abc");
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.output, (a_.path() / "in.txt").string() + "\n");
  const CommandResult second = run(b_.path(), "abc");
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.output, (b_.path() / "in.txt").string() + "\n");
  EXPECT_EQ(text_of(b_.path() / "out.txt"), "ABC");
  EXPECT_EQ(runs(), 1);
}

TEST_F(ToolCache, OtherContentOrOtherCommandRunsTheTool) {
  run(a_.path(), "abc");
  run(b_.path(), "abd");
  EXPECT_EQ(text_of(b_.path() / "out.txt"), "ABD");
  run(c_.path(), "abc", " more");
  EXPECT_EQ(runs(), 3);
}

TEST_F(ToolCache, FailedRunsAndRunsWithoutTheirOutputAreNotKept) {
  const fs::path out = a_.path() / "never-written";
  const std::string failing = "sh -c 'echo run >> " + runs_.string() + "; exit 3'";
  EXPECT_EQ(run_cached_command(failing, {}, {}).status, 3);
  EXPECT_EQ(run_cached_command(failing, {}, {}).status, 3);
  const std::string silent = "sh -c 'echo run >> " + runs_.string() + "'";
  EXPECT_EQ(run_cached_command(silent, {}, {out}).status, 0);
  EXPECT_EQ(run_cached_command(silent, {}, {out}).status, 0);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(runs(), 4);
}

TEST_F(ToolCache, WithoutTheVariableEveryRunGoesToTheTool) {
  ScopedEnv off("TESTSUPPORT_TOOL_CACHE", "");
  run(a_.path(), "abc");
  run(b_.path(), "abc");
  EXPECT_EQ(runs(), 2);
  EXPECT_FALSE(fs::exists(root_.path() / "cache"));
}

}  // namespace
}  // namespace testsupport

// The program's folder, and the guard against starting a sibling found anywhere else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "startup/program_folder.h"
#include "startup/sibling_launch.h"
#include "tests/startup/startup_test_support.h"

namespace {

TEST(ProgramFolderTest, IsTheRunningProgramsFolderWhateverTheWorkingFolder) {
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
  const std::u16string expected = startup_test::SystemFolder(program.parent_path());
  const std::filesystem::path before = std::filesystem::current_path();
  startup_test::TempDir elsewhere;
  std::filesystem::current_path(elsewhere.path());
  EXPECT_EQ(GetModuleFolder(), expected);
  EXPECT_EQ(GetProgramFolder(), expected);
  EXPECT_EQ(&GetProgramFolder(), &GetProgramFolder());  // taken once
  std::filesystem::current_path(before);
}

TEST(SiblingLaunchTest, UnknownFolderStartsNothing) {
  // Without a folder the name alone would be looked up on the search path.
  EXPECT_FALSE(StartSiblingProgram(u""));
}

}  // namespace

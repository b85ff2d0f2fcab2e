/*
 * Tests CreateDirectoryChain under a fresh temporary folder that VIDRACK_DRIVE_ROOT makes stand in
 * for the drives, so "d:\a\b" lands as root/d/a/b. The fixture exports the variable before each
 * test and removes it after, and Tree lists every entry made under the root. The cases cover the
 * file name at the end, trailing and mixed separators, folders that already exist, empty or null
 * input and the length limit.
 */
#include "platform/win/directory_chain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Maps drive letters to a fresh temporary folder for each test.
class DirectoryChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    // The final 1 overwrites a value left by an earlier test or by the environment.
    setenv("VIDRACK_DRIVE_ROOT", root_.c_str(), 1);
  }
  void TearDown() override { unsetenv("VIDRACK_DRIVE_ROOT"); }
  // Every entry under the drive root, relative, with '/' separators.
  std::set<std::string> Tree() const {
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      entries.insert(fs::relative(entry.path(), root_).generic_string());
    }
    return entries;
  }
  testsupport::TempDir folder_{"vidrack_dirs"};
  // A reference into folder_, which is declared first and so is constructed before this binds.
  const fs::path& root_ = folder_.path();
};

TEST_F(DirectoryChainTest, CreatesTheFoldersBeforeTheFileName) {
  CreateDirectoryChain(u"d:\\a\\b\\c.bmp");
  // The last part, c.bmp, is taken as a file name and is not created, while the drive letter
  // becomes a folder of its own.
  EXPECT_EQ(Tree(), (std::set<std::string>{"d", "d/a", "d/a/b"}));
  EXPECT_TRUE(fs::is_directory(root_ / "d/a/b"));
}

TEST_F(DirectoryChainTest, TrailingSeparatorCreatesTheLastFolderAndMixedSeparatorsWork) {
  CreateDirectoryChain(u"c:\\Storage\\Capture\\");
  CreateDirectoryChain(u"c:/Storage/Backup/x.avi");
  CreateDirectoryChain(u"c:\\Storage\\Capture\\again.bmp");  // folders that exist are passed over
  EXPECT_EQ(Tree(), (std::set<std::string>{"c", "c/Storage", "c/Storage/Capture", "c/Storage/Backup"}));
}

TEST_F(DirectoryChainTest, DriveRootAloneAndNullCreateNothing) {
  // A drive with nothing after it makes no folder, not even the one for the letter.
  CreateDirectoryChain(u"d:\\");
  CreateDirectoryChain(u"d:");
  CreateDirectoryChain(u"");
  CreateDirectoryChain(nullptr);
  EXPECT_TRUE(Tree().empty());
}

TEST_F(DirectoryChainTest, PathsLongerThanTheLimitAreRefused) {
  // "e:\" then folders of 9 characters and a separator each, then a file name,
  // padded to the exact length wanted.
  auto path_of_length = [](size_t length) {
    std::u16string path = u"e:\\";
    while (path.size() + 10 < length - 4) path += u"folder_ab\\";
    while (path.size() < length) path += u'f';
    return path;
  };
  const std::u16string longest = path_of_length(kMaxDirectoryChainLength);
  // The padding always reaches the asked length, so this pins the limit at 259 characters, which
  // are still accepted.
  ASSERT_EQ(longest.size(), 259u);
  CreateDirectoryChain(longest.c_str());
  EXPECT_TRUE(fs::is_directory(root_ / "e/folder_ab/folder_ab"));

  // Clears what the accepted call made, so the final check sees only the refused calls.
  fs::remove_all(root_ / "e");
  const std::u16string too_long = path_of_length(kMaxDirectoryChainLength + 1);
  CreateDirectoryChain(too_long.c_str());
  std::u16string very_long(5000, u'x');
  very_long.replace(0, 3, u"f:\\");
  // A separator at index 10 gives the path one folder of seven 'x's, yet it is still refused for
  // its total length.
  very_long[10] = u'\\';
  CreateDirectoryChain(very_long.c_str());
  EXPECT_TRUE(Tree().empty());
}

}  // namespace

// Folders made before the settings database is opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/win/directory_chain.h"
#include "tests/startup/startup_test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(DirectoryChainTest, MakesEveryFolderButTheFileName) {
  startup_test::TempFolder root;
  const std::u16string base = startup_test::SystemPath(root.path());

  CreateDirectoryChain((base + u"\\a\\b/c\\file.db").c_str());
  EXPECT_TRUE(fs::is_directory(root.path() / "a" / "b" / "c"));
  EXPECT_FALSE(fs::exists(root.path() / "a" / "b" / "c" / "file.db"));

  CreateDirectoryChain((base + u"\\a\\d\\").c_str());  // a trailing separator makes the last folder
  EXPECT_TRUE(fs::is_directory(root.path() / "a" / "d"));
  CreateDirectoryChain((base + u"\\a\\d\\").c_str());  // existing folders are left alone
  EXPECT_TRUE(fs::is_directory(root.path() / "a" / "d"));

  std::u16string tooLong = base + u"\\long\\";
  while (tooLong.size() <= static_cast<size_t>(kMaxDirectoryChainLength)) tooLong.push_back(u'x');
  tooLong += u"\\";
  CreateDirectoryChain(tooLong.c_str());
  EXPECT_FALSE(fs::exists(root.path() / "long"));  // refused rather than cut
  CreateDirectoryChain(nullptr);
}

}  // namespace

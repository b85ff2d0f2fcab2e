// A fresh folder under the system's temporary folder for one test, removed with
// everything in it afterwards. path() is empty when the folder could not be made.
#pragma once
#include <filesystem>
#include <string_view>

namespace testsupport {

class TempDir {
 public:
  // `prefix` starts the folder's name, so a left-over folder shows which test made it.
  explicit TempDir(std::string_view prefix = "vidrack-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport

// Why the control could not write an output file, as the host can tell from outside: the
// control only reports that a backup file failed (or writes no snapshot), so the host looks
// at the path itself to name the cause.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vxhost {

// Why no file can be created in `folder` (or in the first of its parents that exists):
// "no such folder", "... is not a folder", or the system's reason for a refused trial file.
// Empty when a file can be created there.
std::string WhyFolderRefusesFiles(const std::filesystem::path& folder);

// Why the file `path` cannot be written: the path is a folder, or its folder refuses files;
// a generic reason when neither shows.
std::string WhyFileNotWritten(const std::filesystem::path& path);

// The regular files of a folder with their last write times, to tell afterwards which files
// a run wrote.
class FolderContents {
 public:
  static FolderContents Of(const std::filesystem::path& folder);
  // The files of `folder` now that are new or changed since `before` was taken, sorted by name.
  static std::vector<std::string> WrittenSince(const FolderContents& before, const std::filesystem::path& folder);

 private:
  std::map<std::string, std::filesystem::file_time_type> files_;
};

}  // namespace vxhost

// Why the control could not write an output file, as the host can tell from outside: the
// control only reports that a backup file failed (or writes no snapshot), so the host looks
// at the path itself to name the cause.
#pragma once
#include <filesystem>
#include <string>

namespace vxhost {

// Why no file can be created in `folder` (or in the first of its parents that exists):
// "no such folder", "... is not a folder", or the system's reason for a refused trial file.
// Empty when a file can be created there.
std::string WhyFolderRefusesFiles(const std::filesystem::path& folder);

// Why the file `path` cannot be written: the path is a folder, or its folder refuses files;
// a generic reason when neither shows.
std::string WhyFileNotWritten(const std::filesystem::path& path);

// Why the file `path` cannot be opened for writing as the control opens it: the system's reason,
// or that another program has it open for writing (the control's files share reading only).
// Empty when it can be opened, or when it does not exist and its folder takes files.
std::string WhyFileNotOpened(const std::filesystem::path& path);

// Why the file `path` could not be written to its end: the process's limit on file size that
// the next write would pass (ulimit -f), or the system's reason for a trial write into its
// folder (a full disk, a quota). Empty when neither shows.
std::string WhyFileStoppedGrowing(const std::filesystem::path& path);

}  // namespace vxhost

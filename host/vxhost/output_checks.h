// Why the control could not write an output file, as the host can tell from outside: the
// control only reports that a backup file failed (or writes no snapshot), so the host looks
// at the path itself to name the cause.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vxhost {

// Why no file can be created and written in `folder` (or in the first of its parents that
// exists): "no such folder", "... is not a folder", or the system's reason for a refused trial
// file or trial write (a full disk, a quota).
// Empty when a file can be created there.
std::string WhyFolderRefusesFiles(const std::filesystem::path& folder);

// Why the file `path` cannot be written: the path is a folder, or its folder refuses files;
// a generic reason when neither shows.
std::string WhyFileNotWritten(const std::filesystem::path& path);

// Why the file `path` cannot be opened for writing as the control opens it: the system's reason
// ("it is read-only" for a file without write permission), or that another program has it
// open for writing (the control's files share reading only). Empty when it can be opened, or
// when it does not exist and its folder takes files.
std::string WhyFileNotOpened(const std::filesystem::path& path);

// Why the file `path` could not be written to its end: the process's limit on file size that
// the next write would pass (ulimit -f), or the system's reason for a trial write into its
// folder (a full disk, a quota). Empty when neither shows.
std::string WhyFileStoppedGrowing(const std::filesystem::path& path);

// What tells whether a file was written between two looks: which file is at the path, how
// long it is and when it was last written (to the nanosecond where the file system keeps it).
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  uintmax_t size = 0;
  int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::filesystem::path& path);

// The length the header of the BMP file `path` gives for the whole file; empty when the file
// does not begin as a BMP file.
std::optional<uintmax_t> BmpDeclaredLength(const std::filesystem::path& path);

}  // namespace vxhost

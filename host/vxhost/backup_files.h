// The files of a backup as the video control names them, and what became of them. The control
// says only that some file failed (a window message without a name or a reason), so the host
// works out which files are its own from the names the control gives them.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vxhost {

// The camera name of a stream's backup files: the stream file's name without its extension,
// at most 32 characters, each character a file name can hold kept; those the control keeps out
// of a file name (a path separator, a control character, a run of dots) become '_', so that
// the name planned with is the one the control uses.
std::string CameraNameFor(const std::string& stream_path);

// The files of one channel of the backup: <base>avi and <base>smi.
struct ChannelFiles {
  std::filesystem::path avi;
  std::filesystem::path sami;
  // The camera name was shortened to keep the path up to the extension's dot within the
  // control's 259 characters (258 without the dot), or left out: a folder of more than 251
  // characters leaves no room for it (the files are CH01_.avi for a folder of 252 characters,
  // CH01.avi for a longer one, whose paths then run past 259 characters, as the channel keeps a
  // name of its own).
  bool name_cut = false;
  bool name_left_out = false;
};

// The files the control writes for a backup into `folder` (an absolute path), channel i named
// after cameras[i]. Empty, with *error saying why, when the control would not write into that
// folder as given: it keeps only the first 259 characters of the folder's path.
std::optional<std::vector<ChannelFiles>> PlanBackupFiles(const std::string& folder,
                                                         const std::vector<std::string>& cameras, std::string* error);

// Those of `paths` that this process holds open now: the control keeps the files it opened
// for this run open until the backup stops.
std::vector<std::filesystem::path> HeldOpenByThisProcess(const std::vector<std::filesystem::path>& paths);

// Whether the control completed a file: an AVI file with its index whose header covers the
// whole file; a SAMI file that ends with its closing tag.
bool IsCompleteAvi(const std::filesystem::path& path);
bool IsCompleteSami(const std::filesystem::path& path);

// The pictures an AVI file of the control holds: its video chunks that are not empty (the
// writer puts an empty chunk where a picture is missing), read from its movi list as far as
// the file reaches whole, so that a file cut by a full disk counts what reached the disk. 0
// when there is no such file.
size_t PicturesInAvi(const std::filesystem::path& path);

}  // namespace vxhost

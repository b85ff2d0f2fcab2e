#include "host/vxhost/output_refusals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "host/vxhost/backup_files.h"
#include "host/vxhost/output_checks.h"

namespace vxhost {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSnapshotTakes = "; --snapshot takes the path of the BMP file to write";

bool SameFile(const FileStamp& a, const FileStamp& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

// The input of the play whose file is at `path`, as the user named it ("the stream cam1.264");
// empty when none is.
std::string InputAt(const fs::path& path, const PlayOptions& options) {
  const FileStamp output = StampOf(path);
  for (const std::string& stream : options.streams)
    if (SameFile(output, StampOf(stream))) return "the stream " + stream;
  if (!options.audio_path.empty() && SameFile(output, StampOf(options.audio_path)))
    return "the audio " + options.audio_path;
  return {};
}

// Why the existing regular file `path` is not an earlier snapshot, which may be written over:
// it is not empty and does not begin as a BMP file, or it cannot be read to tell.
std::string WhyNotAnEarlierSnapshot(const fs::path& path, uintmax_t size) {
  if (size == 0) return {};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::string("it cannot be read (") + std::strerror(errno) + ") to tell whether it is an earlier snapshot";
  close(fd);
  if (BmpDeclaredLength(path)) return {};
  return "it is a file that is not a BMP file, and only an earlier snapshot is written over";
}

// "a", "a and b", "a, b and c".
std::string ListOfNames(const std::vector<std::string>& names) {
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return list;
}

}  // namespace

std::string WhySnapshotPathRefused(const PlayOptions& options) {
  if (options.snapshot_path.empty()) return {};
  const fs::path path = options.snapshot_path;
  const std::string refusal = "not writing the snapshot over " + options.snapshot_path + ": ";
  if (const std::string input = InputAt(path, options); !input.empty())
    return refusal + "it is " + input + " this play reads" + kSnapshotTakes;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return {};  // no file yet, or a folder or device: named after the play
  const std::string why = WhyNotAnEarlierSnapshot(path, fs::file_size(path, ec));
  return why.empty() ? std::string() : refusal + why + kSnapshotTakes;
}

std::string WhyBackupFolderRefused(const PlayOptions& options) {
  if (options.backup_folder.empty()) return {};
  std::vector<std::string> cameras;
  for (const std::string& stream : options.streams) cameras.push_back(CameraNameFor(stream));
  std::error_code ec;
  std::string error;
  const std::optional<std::vector<ChannelFiles>> plan =
      PlanBackupFiles(fs::absolute(options.backup_folder, ec).string(), cameras, &error);
  if (!plan) return {};
  std::vector<std::string> present;
  for (const ChannelFiles& channel : *plan)
    for (const fs::path& file : {channel.avi, channel.sami}) {
      // An input under a backup file's name (a link) is never written over, not even with -y.
      if (const std::string input = InputAt(file, options); !input.empty())
        return "not backing up into " + options.backup_folder + ": its " + file.filename().string() + " is " + input +
               " this play reads";
      if (fs::exists(fs::symlink_status(file, ec)) && !fs::is_directory(file, ec))
        present.push_back(file.filename().string());
    }
  if (present.empty() || options.replace_backup_files) return {};
  return "the backup folder " + options.backup_folder + " already holds " + ListOfNames(present) +
         ", which this play would write anew; give -y (--overwrite) to replace " +
         (present.size() == 1 ? "it" : "them") + ", or back up into another folder";
}

std::string WhyOutputsRefused(const PlayOptions& options) {
  const std::string snapshot = WhySnapshotPathRefused(options);
  return snapshot.empty() ? WhyBackupFolderRefused(options) : snapshot;
}

}  // namespace vxhost

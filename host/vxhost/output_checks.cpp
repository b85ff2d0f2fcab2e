#include "host/vxhost/output_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vxhost {

namespace fs = std::filesystem;

std::string WhyFolderRefusesFiles(const fs::path& folder) {
  std::error_code ec;
  fs::path existing = folder.empty() ? fs::path(".") : folder;
  // The control creates missing folders itself; what matters is the first one that exists.
  while (!fs::exists(existing, ec) && existing.has_parent_path() && existing.parent_path() != existing)
    existing = existing.parent_path();
  if (!fs::exists(existing, ec)) return "no such folder";
  if (!fs::is_directory(existing, ec)) return existing.string() + " is not a folder";
  // A trial file, removed at once: permission bits alone do not tell (root ignores them, a
  // read-only file system does not show in them).
  const std::string trial = (existing / ".vxhost-write-check-XXXXXX").string();
  std::vector<char> name(trial.begin(), trial.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return std::strerror(errno);
  close(fd);
  unlink(name.data());
  return {};
}

std::string WhyFileNotWritten(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return "the path is a folder";
  std::string why = WhyFolderRefusesFiles(path.parent_path());
  return why.empty() ? "the control wrote nothing" : why;
}

FolderContents FolderContents::Of(const fs::path& folder) {
  FolderContents contents;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    std::error_code file_ec;
    if (!entry.is_regular_file(file_ec)) continue;
    contents.files_[entry.path().filename().string()] = entry.last_write_time(file_ec);
  }
  return contents;
}

std::vector<std::string> FolderContents::WrittenSince(const FolderContents& before, const fs::path& folder) {
  const FolderContents now = Of(folder);
  std::vector<std::string> written;
  for (const auto& [name, time] : now.files_) {
    const auto was = before.files_.find(name);
    if (was == before.files_.end() || was->second != time) written.push_back(name);
  }
  return written;  // std::map keeps them sorted by name
}

}  // namespace vxhost

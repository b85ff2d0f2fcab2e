#include "host/vxhost/output_checks.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/win/file_api.h"
#include "platform/win/last_error.h"
#include "platform/win/system_path.h"

namespace vxhost {

namespace fs = std::filesystem;

namespace {

// The farthest a backup writer's next write reaches past the end of its file: a picture of
// up to 512 KB with its chunk header, an audio block of 48000 bytes, a part of the index.
constexpr uintmax_t kNextWriteReach = uintmax_t{1} << 20;
// What a trial write puts into a folder: more than the last free blocks of a full disk.
constexpr size_t kTrialWriteBytes = 64 * 1024;

// A trial file in `folder`, written and removed at once; the system's reason when it cannot
// be created or written.
std::string TrialWrite(const fs::path& folder) {
  const std::string trial = (folder / ".vxhost-write-check-XXXXXX").string();
  std::vector<char> name(trial.begin(), trial.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return std::strerror(errno);
  const std::vector<char> zeros(kTrialWriteBytes, 0);
  const ssize_t written = write(fd, zeros.data(), zeros.size());
  const int error = written < 0 ? errno : written < static_cast<ssize_t>(zeros.size()) ? ENOSPC : 0;
  close(fd);
  unlink(name.data());
  return error != 0 ? std::strerror(error) : std::string();
}

}  // namespace

std::string WhyFolderRefusesFiles(const fs::path& folder) {
  std::error_code ec;
  fs::path existing = folder.empty() ? fs::path(".") : folder;
  // The control creates missing folders itself; what matters is the first one that exists.
  while (!fs::exists(existing, ec) && existing.has_parent_path() && existing.parent_path() != existing)
    existing = existing.parent_path();
  if (!fs::exists(existing, ec)) return "no such folder";
  if (!fs::is_directory(existing, ec)) return existing.string() + " is not a folder";
  // A trial file, written and removed at once: permission bits alone do not tell (root ignores
  // them, a read-only file system does not show in them), and a full disk still creates an
  // empty file.
  return TrialWrite(existing);
}

std::string WhyFileNotOpened(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (fs::is_directory(status)) return "it is a folder";
  if (!fs::exists(status)) return WhyFolderRefusesFiles(path.parent_path());
  // The control's own open without its truncation: the system's refusal first, then the share
  // modes of the handles that others hold. A FIFO without a reader refuses at once.
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    const bool read_only = (static_cast<unsigned>(status.permissions()) & 0222) == 0;
    return error == EACCES && read_only ? "it is read-only" : std::strerror(error);
  }
  close(fd);
  if (!fs::is_regular_file(status)) return {};
  const HANDLE file = CreateFileW(winplat::HostPathToSystem(path.string()).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_SHARING_VIOLATION ? "it is in use: another program has it open for writing" : "";
  CloseHandle(file);
  return {};
}

std::string WhyFileStoppedGrowing(const fs::path& path) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  rlimit limit{};
  if (!ec && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size + kNextWriteReach > limit.rlim_cur)
    return std::string(std::strerror(EFBIG)) + ": this process may write files of at most " +
           std::to_string(limit.rlim_cur) + " bytes (ulimit -f)";
  return TrialWrite(path.parent_path());
}

FileStamp StampOf(const fs::path& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {};
  return {true, info.st_dev, info.st_ino, static_cast<uintmax_t>(info.st_size),
          int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::optional<uintmax_t> BmpDeclaredLength(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  unsigned char header[6];
  if (!file.read(reinterpret_cast<char*>(header), sizeof header) || header[0] != 'B' || header[1] != 'M')
    return std::nullopt;
  return uintmax_t{header[2]} | uintmax_t{header[3]} << 8 | uintmax_t{header[4]} << 16 | uintmax_t{header[5]} << 24;
}

std::string WhyFileNotWritten(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return "the path is a folder";
  std::string why = WhyFolderRefusesFiles(path.parent_path());
  return why.empty() ? "the control wrote nothing" : why;
}

}  // namespace vxhost

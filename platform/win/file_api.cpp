/*
 * Implements the platform's file and folder calls on POSIX descriptors: paths map to host paths
 * and errno values become platform error numbers. An open file lives in the handle table as a
 * FileObject owning two descriptors, one for I/O and one that only carries share-mode locks.
 * CreateFileW opens the file, checks share modes against every other open of it, and only then
 * truncates. The other calls look the handle up and act on its I/O descriptor.
 */
#include "platform/win/file_api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <limits>
#include <string>

#include "platform/win/kernel_object.h"
#include "platform/win/last_error.h"
#include "platform/win/system_path.h"

namespace winplat {
namespace {

class FileObject : public KernelObject {
 public:
  FileObject(int fd, int shareFd) : fd(fd), shareFd(shareFd) {}
  // Closing shareFd drops its open-file-description locks, which removes this handle's share marks
  // for every other open.
  ~FileObject() override {
    close(fd);
    if (shareFd >= 0) close(shareFd);
  }
  const int fd;
  const int shareFd;  // holds this handle's share marks (-1: the file could not be opened for them)
};

// Share modes between open handles, across processes too. Every handle opens the file once more
// for reading and holds shared open-file-description locks on single bytes far beyond any data:
// one byte says "has read access", one "has write access", one "denies read", one "denies write".
// A lock on a byte that another handle holds shared is refused, which is the test for a conflict.
// A handle marks first and tests afterwards, so two racing opens cannot both miss each other.
enum ShareMark : off_t { kHasRead, kHasWrite, kDeniesRead, kDeniesWrite };
// The four marks sit at offsets max-8 to max-5, bytes no real data reaches, so they cannot collide
// with locks on file contents.
constexpr off_t kShareMarkBase = std::numeric_limits<off_t>::max() - 8;

// Fills `lock` for the single byte of `mark` and runs `command`; with F_OFD_GETLK the kernel
// rewrites `lock` to describe a conflicting lock, or sets l_type to F_UNLCK when there is none.
bool LockMark(int fd, ShareMark mark, short type, int command, struct flock* lock) {
  *lock = {};
  lock->l_type = type;
  lock->l_whence = SEEK_SET;
  lock->l_start = kShareMarkBase + mark;
  lock->l_len = 1;
  return fcntl(fd, command, lock) == 0;
}

// A write lock conflicts with any shared lock of another open file description, so this reports
// whether another handle carries the mark; this handle's own lock on it is not counted.
bool OthersHold(int fd, ShareMark mark) {
  struct flock lock;
  return LockMark(fd, mark, F_WRLCK, F_OFD_GETLK, &lock) && lock.l_type != F_UNLCK;
}

// Marks the handle and tells whether it may coexist with the file's other open handles.
bool TakeShareMarks(int shareFd, DWORD access, DWORD share) {
  const bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
  const bool sharesRead = share & FILE_SHARE_READ, sharesWrite = share & FILE_SHARE_WRITE;
  struct flock lock;
  if ((read && !LockMark(shareFd, kHasRead, F_RDLCK, F_OFD_SETLK, &lock)) ||
      (write && !LockMark(shareFd, kHasWrite, F_RDLCK, F_OFD_SETLK, &lock)) ||
      (!sharesRead && !LockMark(shareFd, kDeniesRead, F_RDLCK, F_OFD_SETLK, &lock)) ||
      (!sharesWrite && !LockMark(shareFd, kDeniesWrite, F_RDLCK, F_OFD_SETLK, &lock)))
    return false;
  // Example: another handle has GENERIC_WRITE and shares only reading, so it marks kHasWrite and
  // kDeniesWrite. This open asks GENERIC_READ and shares only reading, so it marks kHasRead and
  // kDeniesWrite. No kDeniesRead is found elsewhere, but the !sharesWrite test finds the other's
  // kHasWrite, so the open is refused.
  if (read && OthersHold(shareFd, kDeniesRead)) return false;
  if (write && OthersHold(shareFd, kDeniesWrite)) return false;
  if (!sharesRead && OthersHold(shareFd, kHasRead)) return false;
  if (!sharesWrite && OthersHold(shareFd, kHasWrite)) return false;
  return true;
}

bool ParentExists(const std::string& path) {
  // Skips one trailing '/' before searching: for "/a/b/" the search starts at index 3 and finds
  // the '/' at 2, so the parent tested is "/a".
  size_t slash = path.find_last_of('/', path.size() > 1 && path.back() == '/' ? path.size() - 2 : std::string::npos);
  if (slash == std::string::npos) return true;  // relative to the working folder
  if (slash == 0) return true;
  struct stat info;
  return stat(path.substr(0, slash).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

DWORD ErrorFromErrno(int error, const std::string& path) {
  switch (error) {
    // ENOENT is split by whether the parent folder exists, telling a missing file from a missing
    // path.
    case ENOENT: return ParentExists(path) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    default: return ERROR_GEN_FAILURE;
  }
}

bool MapPath(LPCWSTR path, std::string& host) {
  if (path == nullptr || path[0] == u'\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  host = SystemPathToHost(path);
  return true;
}

std::shared_ptr<FileObject> FileOf(HANDLE file) {
  auto object = LookupHandleAs<FileObject>(file);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// O_CLOEXEC keeps the descriptor out of programs started with exec. OPEN_EXISTING and
// TRUNCATE_EXISTING add no O_CREAT, so a missing file fails with ENOENT and goes through
// ErrorFromErrno.
int OpenFlags(DWORD access, DWORD disposition) {
  int flags = O_CLOEXEC;
  bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
  flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT; break;  // truncated after the share check
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: break;
    default: break;
  }
  return flags;
}

bool Seek(const FileObject& file, int64_t distance, DWORD method, int64_t* position) {
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  off_t result = lseek(file.fd, static_cast<off_t>(distance), whence);
  if (result < 0) {
    // lseek gives EINVAL when the resulting offset would be negative (whence is already valid
    // here), hence ERROR_NEGATIVE_SEEK.
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
    return false;
  }
  *position = result;
  return true;
}

}  // namespace
}  // namespace winplat

using namespace winplat;

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, void* /*security*/, DWORD disposition, DWORD /*flags*/,
                   HANDLE /*templateFile*/) {
  std::string host;
  if (!MapPath(path, host)) return INVALID_HANDLE_VALUE;
  // Valid dispositions run from 1 (CREATE_NEW) to 5 (TRUNCATE_EXISTING); any other value fails
  // before the file system is touched.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  struct stat info;
  // Existence is sampled before open. It feeds the ERROR_ALREADY_EXISTS report at the end, and it
  // lets a folder be refused before open could succeed on it.
  bool existed = stat(host.c_str(), &info) == 0;
  if (existed && S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  int fd = open(host.c_str(), OpenFlags(access, disposition), 0644);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno, host));
    return INVALID_HANDLE_VALUE;
  }
  // A second, read-only descriptor carries the share marks. If it cannot be opened (shareFd is
  // -1), no marks are taken and this handle skips the share check.
  const int shareFd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (shareFd >= 0 && !TakeShareMarks(shareFd, access, share)) {
    close(shareFd);
    close(fd);
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  const bool truncate = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  // ftruncate needs fd open for writing, so when it fails, truncating by path is tried before
  // giving up.
  if (truncate && ftruncate(fd, 0) != 0 && ::truncate(host.c_str(), 0) != 0) {
    SetLastError(ErrorFromErrno(errno, host));
    if (shareFd >= 0) close(shareFd);
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = InsertHandle(std::make_shared<FileObject>(fd, shareFd));
  // InsertHandle has already set the last error; the FileObject built for it is released here,
  // closing both descriptors.
  if (handle == nullptr) return INVALID_HANDLE_VALUE;
  bool reportExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, void* overlapped) {
  if (read) *read = 0;
  auto object = FileOf(file);
  if (!object) return FALSE;
  if (overlapped != nullptr || (buffer == nullptr && count > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size_t done = 0;
  // Loops until count bytes arrive, retrying interrupted reads and stopping early only at end of
  // file (n == 0), so a short count means end of file.
  while (done < count) {
    ssize_t n = ::read(object->fd, static_cast<char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // EBADF means the descriptor does not allow reading, reported as access denied; the bytes
      // read before the error are still counted.
      SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno, ""));
      if (read) *read = static_cast<DWORD>(done);
      return FALSE;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (read) *read = static_cast<DWORD>(done);
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, void* overlapped) {
  if (written) *written = 0;
  auto object = FileOf(file);
  if (!object) return FALSE;
  if (overlapped != nullptr || (buffer == nullptr && count > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(object->fd, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // A write returning 0 makes no progress, so it is treated as a full disk (ENOSPC) instead of
    // looping forever.
    if (n <= 0) {
      SetLastError(n < 0 && errno == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(n < 0 ? errno : ENOSPC, ""));
      if (written) *written = static_cast<DWORD>(done);
      return FALSE;
    }
    done += static_cast<size_t>(n);
  }
  if (written) *written = static_cast<DWORD>(done);
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
  auto object = FileOf(file);
  if (!object) return INVALID_SET_FILE_POINTER;
  // The two words form one signed 64-bit distance. Low 0xFFFFFFF0 with high -1 gives -16, while
  // the same low word with high 0 gives +4294967280. Without distanceHigh the low word alone is
  // sign-extended.
  int64_t move = distanceHigh ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                     static_cast<uint32_t>(distance))
                              : static_cast<int64_t>(distance);
  int64_t position;
  if (!Seek(*object, move, method, &position)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = static_cast<LONG>(position >> 32);
  SetLastError(ERROR_SUCCESS);  // a low word of 0xFFFFFFFF is then told apart from failure
  return static_cast<DWORD>(position & 0xFFFFFFFF);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method) {
  auto object = FileOf(file);
  if (!object) return FALSE;
  int64_t position;
  if (!Seek(*object, distance.QuadPart, method, &position)) return FALSE;
  if (newPosition) newPosition->QuadPart = position;
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  auto object = FileOf(file);
  if (!object) return FALSE;
  struct stat info;
  if (size == nullptr || fstat(object->fd, &info) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size->QuadPart = info.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
  // Example: a size of 0x140000000 (5 GiB) returns 0x40000000 with *sizeHigh set to 1.
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size.QuadPart) >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size.QuadPart & 0xFFFFFFFF);
}

BOOL SetEndOfFile(HANDLE file) {
  auto object = FileOf(file);
  if (!object) return FALSE;
  // The current position becomes the end of file: lseek with offset 0 and SEEK_CUR only reads it,
  // and ftruncate then cuts or extends the file to it.
  off_t position = lseek(object->fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(object->fd, position) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  auto object = FileOf(file);
  if (!object) return FALSE;
  // EINVAL means the descriptor cannot be synced, which is taken as success.
  if (fsync(object->fd) != 0 && errno != EINVAL) {
    SetLastError(ErrorFromErrno(errno, ""));
    return FALSE;
  }
  struct stat info;
  // st_nlink of 0 means every name of the file has been removed.
  if (fstat(object->fd, &info) == 0 && info.st_nlink == 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, void* /*security*/) {
  std::string host;
  if (!MapPath(path, host)) return FALSE;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  if (mkdir(host.c_str(), 0755) != 0) {
    // EEXIST, for a folder or a file of that name, becomes ERROR_ALREADY_EXISTS instead of the
    // ERROR_FILE_EXISTS that ErrorFromErrno would give.
    SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno, host));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  std::string host;
  if (!MapPath(path, host)) return FALSE;
  if (rmdir(host.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno, host));
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
  std::string host;
  if (!MapPath(path, host)) return FALSE;
  struct stat info;
  // lstat does not follow links, so a symbolic link to a folder is not refused, and unlink removes
  // the link itself.
  if (lstat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(host.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno, host));
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
  std::string host;
  if (!MapPath(path, host)) return INVALID_FILE_ATTRIBUTES;
  struct stat info;
  if (stat(host.c_str(), &info) != 0) {
    SetLastError(ErrorFromErrno(errno, host));
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  // access() checks the real user's rights; a file that user cannot write is reported read-only.
  return access(host.c_str(), W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

// System paths, files and folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/win/win.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

using winplat::SystemPathToHost;

// True only when the path exists and is a directory; a failing stat, as for a missing path, gives
// false.
bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST(SystemPath, SeparatorsAndDrives) {
  TempDir temp;
  // Drive letters map to lower-case folders under the folder named by VIDRACK_DRIVE_ROOT, so each
  // test points it at its own temporary folder.
  ScopedEnv root("VIDRACK_DRIVE_ROOT", temp.path().string());
  const std::string r = temp.path().string();
  // Each case pairs a system path with the host path it must become. Backslashes and slashes both
  // become '/'. The drive letter folds to lower case. "." and ".." are resolved without climbing
  // above the drive folder, so c:\..\..\etc\passwd stays under r/c. Paths without a drive keep
  // their form apart from separators. UTF-16 names come out as UTF-8.
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"c:\\Storage\\Capture\\", r + "/c/Storage/Capture/"},
      {u"D:\\shots\\a.bmp", r + "/d/shots/a.bmp"},
      {u"d:/mixed\\seps/x", r + "/d/mixed/seps/x"},
      {u"c:\\", r + "/c/"},
      {u"c:", r + "/c"},
      {u"c:\\..\\..\\etc\\passwd", r + "/c/etc/passwd"},
      {u"c:\\a\\.\\b\\..\\c.txt", r + "/c/a/c.txt"},
      {u"\\home\\someone\\file.txt", "/home/someone/file.txt"},
      {u"lang\\english.lan", "lang/english.lan"},
      {u"/already/posix", "/already/posix"},
      {u"c:\\\uD55C\uAE00\\f", r + "/c/\xED\x95\x9C\xEA\xB8\x80/f"},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemPathToHost(c.in), c.out);
  // Converting a path on a drive also creates that drive's folder on the host.
  EXPECT_TRUE(IsFolder(r + "/c")) << "a drive's folder exists once a path on it is used";
  // The reverse direction turns '/' into '\' and adds no drive letter, so the round trip gives
  // back the host path.
  EXPECT_EQ(winplat::HostPathToSystem("/home/u/x"), u"\\home\\u\\x");
  EXPECT_EQ(SystemPathToHost(winplat::HostPathToSystem("/home/u/x")), "/home/u/x");
}

TEST(SystemPath, DefaultDriveRootIsUnderTheUserDataFolder) {
  TempDir temp;
  // With the variable unset, the root falls back to XDG_DATA_HOME/vidrack/drives.
  unsetenv("VIDRACK_DRIVE_ROOT");
  ScopedEnv data("XDG_DATA_HOME", temp.path().string());
  EXPECT_EQ(SystemPathToHost(u"e:\\x"), temp.path().string() + "/vidrack/drives/e/x");
}

TEST(Files, DirectoryChainAndAlreadyExists) {
  TempDir temp;
  ScopedEnv root("VIDRACK_DRIVE_ROOT", temp.path().string());
  // c:\Storage must be made first, because the call creates only the last folder, as the
  // c:\missing\child case shows. A trailing separator is accepted.
  EXPECT_TRUE(CreateDirectoryW(u"c:\\Storage", nullptr));
  EXPECT_TRUE(CreateDirectoryW(u"c:\\Storage\\Capture\\", nullptr));
  EXPECT_TRUE(IsFolder(temp.path().string() + "/c/Storage/Capture"));
  // Cleared so that the error code read below can only come from the failing call.
  SetLastError(0);
  EXPECT_FALSE(CreateDirectoryW(u"c:\\Storage", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryW(u"c:\\missing\\child", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A folder's attributes are exactly FILE_ATTRIBUTE_DIRECTORY, with no other bits set.
  EXPECT_EQ(GetFileAttributesW(u"c:\\Storage"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(u"c:\\nothing"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Files, WriteSeekReadSizeDelete) {
  TempDir temp;
  ScopedEnv root("VIDRACK_DRIVE_ROOT", temp.path().string());
  const WCHAR* path = u"d:\\data.bin";
  // CREATE_NEW succeeds only when the file does not exist yet; the fresh temporary root ensures
  // that here.
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const char text[] = "0123456789";
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, text, 10, &written, nullptr));
  EXPECT_EQ(written, 10u);
  // Moving back to offset 4 leaves 6 of the 10 bytes, so a 16-byte read returns 6.
  EXPECT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
  char buffer[16] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
  EXPECT_EQ(read, 6u);
  EXPECT_EQ(std::string(buffer, read), "456789");
  ASSERT_TRUE(ReadFile(file, buffer, 4, &read, nullptr));
  EXPECT_EQ(read, 0u) << "end of file reads nothing and succeeds";
  LARGE_INTEGER where{};
  where.QuadPart = 5'000'000'000LL;  // beyond 4 GB: a sparse hole
  // Seeking past the end is allowed. Writing one byte there makes the size 5'000'000'001.
  // GetFileSize splits it: the low 32 bits as its result, and the high part, 1, in `high`.
  ASSERT_TRUE(SetFilePointerEx(file, where, nullptr, FILE_BEGIN));
  ASSERT_TRUE(WriteFile(file, "x", 1, &written, nullptr));
  DWORD high = 0;
  EXPECT_EQ(GetFileSize(file, &high), static_cast<DWORD>(5'000'000'001LL & 0xFFFFFFFF));
  EXPECT_EQ(high, 1u);
  // A move to a negative position fails and returns INVALID_SET_FILE_POINTER.
  EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_TRUE(FlushFileBuffers(file));
  EXPECT_TRUE(CloseHandle(file));
  // After CloseHandle the handle value is dead, so using it fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(WriteFile(file, text, 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // The file now exists, so CREATE_NEW is refused with ERROR_FILE_EXISTS. CREATE_ALWAYS then opens
  // it, truncates it to 0, and still sets ERROR_ALREADY_EXISTS to show it replaced a file.
  EXPECT_EQ(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(GetFileSize(file, nullptr), 0u) << "truncated";
  // A handle gets only the access it asked for: a GENERIC_WRITE handle cannot read.
  EXPECT_FALSE(ReadFile(file, buffer, 1, &read, nullptr)) << "opened for writing only";
  CloseHandle(file);

  EXPECT_TRUE(DeleteFileW(path));
  // A second delete finds nothing and reports ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(DeleteFileW(path));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A missing folder in the path gives ERROR_PATH_NOT_FOUND, not ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(CreateFileW(u"d:\\no\\such\\f", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // Opening a drive's root folder as a file is refused with ERROR_ACCESS_DENIED.
  EXPECT_EQ(CreateFileW(u"d:\\", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace

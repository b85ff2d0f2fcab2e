// Share modes of open files: between handles of this process and across processes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/win/win.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;

// Widens each byte of the host path into one UTF-16 unit. An absolute host path thus reaches
// CreateFileW with no drive letter, so these tests need no VIDRACK_DRIVE_ROOT.
std::u16string SystemPath(const std::string& host) { return std::u16string(host.begin(), host.end()); }

TEST(FileShare, AnOpenMustShareWhatOthersDoAndOthersMustShareWhatItDoes) {
  TempDir temp;
  const std::u16string path = SystemPath(temp.path().string() + "/shared.bin");
  // Each case opens the file twice. The second open is allowed only when its access is within what
  // the first shares, and the first's access is within what the second shares. For example, a
  // reader sharing only reads is refused while a writer holds the file, because it would deny that
  // writer.
  struct Case {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool allowed;
  } cases[] = {
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},  // would deny the writer
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
      {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},
      {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/"
                                    << c.secondShare);
    // OPEN_ALWAYS creates the file in the first case and reuses it afterwards. Each case closes
    // both handles, so no denial carries over into the next case.
    HANDLE first = CreateFileW(path.c_str(), c.firstAccess, c.firstShare, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = CreateFileW(path.c_str(), c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.allowed);
    if (second == INVALID_HANDLE_VALUE) {
      // A refusal must be reported as a sharing violation, not as some other failure.
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    } else {
      CloseHandle(second);
    }
    CloseHandle(first);
  }
}

TEST(FileShare, ARefusedCreateLeavesTheFileAloneAndClosingLiftsTheDenial) {
  TempDir temp;
  const std::string host = temp.path().string() + "/kept.bin";
  const std::u16string path = SystemPath(host);
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer, "precious", 8, &written, nullptr));
  // The second writer asks for write access the first does not share, so it is refused. The
  // refusal must come before CREATE_ALWAYS would truncate.
  EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(std::filesystem::file_size(host), 8u) << "not truncated by the refused open";
  CloseHandle(writer);
  // Once the denying handle is closed, the same open succeeds and this time truncates to 0.
  HANDLE again = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::filesystem::file_size(host), 0u);
  CloseHandle(again);
}

TEST(FileShare, AnotherProcessIsRefusedTooAndMayWriteOnceTheFileIsClosed) {
  TempDir temp;
  const std::u16string path = SystemPath(temp.path().string() + "/across.bin");
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // The child reports 1 when its open was refused for sharing, 0 when it got the file.
  auto childOpen = [&path]() {
    // The child does only the open and leaves through _exit, skipping the test framework's exit
    // handlers. Its open is checked against the parent's writer, so sharing holds across
    // processes. The lambda returns -1 when the child did not exit normally.
    const pid_t pid = fork();
    if (pid == 0) {
      HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
      _exit(h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION ? 1 : 0);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // While the parent's writer is open the child is refused; after CloseHandle the child gets the
  // file.
  EXPECT_EQ(childOpen(), 1);
  CloseHandle(writer);
  EXPECT_EQ(childOpen(), 0);
}

TEST(FileShare, FlushReportsAFileWhoseFolderWasRemoved) {
  TempDir temp;
  const std::string folder = temp.path().string() + "/gone";
  std::filesystem::create_directory(folder);
  HANDLE file = CreateFileW(SystemPath(folder + "/f.bin").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Flushing succeeds while the file's folder still exists.
  EXPECT_TRUE(FlushFileBuffers(file));
  // Removing the folder unlinks the file's name while the handle stays open. Writes still succeed,
  // but the next flush fails with ERROR_FILE_NOT_FOUND.
  std::filesystem::remove_all(folder);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "x", 1, &written, nullptr)) << "the data goes to a file without a name";
  EXPECT_FALSE(FlushFileBuffers(file));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  CloseHandle(file);
}

}  // namespace

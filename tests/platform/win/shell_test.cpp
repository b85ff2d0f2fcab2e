// Known folders, starting programs, version and module names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win/utf.h"
#include "platform/win/win.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// The shell's buffer is copied into the result and then released with free; a failed call still
// returns, giving an empty string after the failed expectation.
std::u16string KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  EXPECT_EQ(SHGetKnownFolderPath(id, 0, nullptr, &path), 0);
  std::u16string result = path ? path : u"";
  free(path);
  return result;
}

// Expected values are converted to the system form the shell functions return, so both sides of
// each comparison have the same form.
std::u16string Sys(const std::string& host) { return winplat::HostPathToSystem(host); }

// HOME and the two XDG variables all point into the temporary folder and are restored when the
// ScopedEnv objects go out of scope.
TEST(KnownFolders, FromXdgUserDirsElseHome) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv config("XDG_CONFIG_HOME", home.path().string() + "/cfg");
  ScopedEnv data("XDG_DATA_HOME", home.path().string() + "/data");
  // No user-dirs file yet: everything personal is $HOME.
  EXPECT_EQ(KnownFolder(FOLDERID_Documents), Sys(home.path().string()));
  EXPECT_EQ(KnownFolder(FOLDERID_Pictures), Sys(home.path().string()));

  std::filesystem::create_directories(home.path().string() + "/cfg");
  // The lines check how entries are read. The comment line is skipped. $HOME is expanded, and an
  // absolute path loses its trailing slash ("/elsewhere/Pics/" becomes "/elsewhere/Pics"). A value
  // of only "$HOME/" falls back to HOME itself.
  std::ofstream(home.path().string() + "/cfg/user-dirs.dirs") << "# written by a test\n"
                                                        "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
                                                        "XDG_PICTURES_DIR=\"/elsewhere/Pics/\"\n"
                                                        "XDG_MUSIC_DIR=\"$HOME/\"\n";
  EXPECT_EQ(KnownFolder(FOLDERID_Documents), Sys(home.path().string() + "/Docs"));
  EXPECT_EQ(KnownFolder(FOLDERID_Pictures), Sys("/elsewhere/Pics"));
  EXPECT_EQ(KnownFolder(FOLDERID_Music), Sys(home.path().string())) << "$HOME/ switches a folder off";
  // LocalAppDataLow and ProgramData both resolve to XDG_DATA_HOME rather than to a user-dirs
  // entry.
  EXPECT_EQ(KnownFolder(FOLDERID_LocalAppDataLow), Sys(home.path().string() + "/data"));
  EXPECT_EQ(KnownFolder(FOLDERID_ProgramData), Sys(home.path().string() + "/data"));

  WCHAR path[MAX_PATH];
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), 0);
  EXPECT_EQ(std::u16string(path), Sys(home.path().string() + "/data"));
  // Without CSIDL_FLAG_CREATE the path is reported but the folder is not made; with the flag it
  // exists afterwards.
  EXPECT_FALSE(std::filesystem::exists(home.path().string() + "/data"));
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path), 0);
  EXPECT_TRUE(std::filesystem::is_directory(home.path().string() + "/data"));

  // The system appends its own folders with '\'; the path maps back to the real folder.
  std::u16string viewer = std::u16string(path) + u"\\Viewer\\";
  // The backslash-joined suffix is turned into slashes, and the trailing separator is kept.
  EXPECT_EQ(winplat::SystemPathToHost(viewer), home.path().string() + "/data/Viewer/");
  // A folder number the layer does not know yields a nonzero failure.
  EXPECT_NE(SHGetFolderPathW(nullptr, 0x7777, nullptr, 0, path), 0);

  // An id matching no known folder fails, and the output pointer is overwritten with null even
  // though it held a non-null value.
  KNOWNFOLDERID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  PWSTR none = reinterpret_cast<PWSTR>(uintptr_t{1});
  EXPECT_NE(SHGetKnownFolderPath(unknown, 0, nullptr, &none), 0);
  EXPECT_EQ(none, nullptr);
}

// The cases pin the splitting rules. Backslashes are literal unless they precede a quote, and \"
// yields a quote. "" inside quotes yields one quote. Two backslashes before a closing quote yield
// one backslash and end the argument. A blank line gives no arguments. A lone "" gives one empty
// argument.
TEST(CommandLine, SplitsLikeThePlatformsPrograms) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> args;
  } cases[] = {
      {u"a b  c", {u"a", u"b", u"c"}},
      {u"\"with space\" x", {u"with space", u"x"}},
      {u"say\\\"hi\\\"", {u"say\"hi\""}},
      {u"\"a \"\"quoted\"\" word\"", {u"a \"quoted\" word"}},
      {u"C:\\dir\\ \"tail\\\\\"", {u"C:\\dir\\", u"tail\\"}},
      {u"  ", {}},
      {u"\"\"", {u""}},
  };
  for (const auto& c : cases) EXPECT_EQ(winplat::SplitCommandLine(c.line), c.args);
}

// Each argument in the file ends with a NUL byte; bytes after the last NUL are dropped. Binary
// mode keeps every byte as written.
std::vector<std::string> ReadArgs(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  return args;
}

// The test expects the dump program to write its arguments NUL-separated to args.out in its
// working folder and to exit with their count.
TEST(ShellExecute, RunsWithoutAShellAndArgumentsArriveIntact) {
  TempDir work;
  // A copy named like the platform's programs: "<name>.exe" finds "<name>".
  std::string program = work.path().string() + "/Clearkit";
  std::filesystem::copy_file(ARGV_DUMP_PATH, program);
  // owner_all gives the copy execute permission; copy_file alone may not.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);

  std::u16string file = winplat::HostPathToSystem(program) + u".exe";
  std::u16string folder = winplat::HostPathToSystem(work.path().string());
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  // The runas verb is accepted and the program is still started directly.
  info.lpVerb = u"runas";
  info.lpFile = file.c_str();
  // Quoting and backslashes follow the command-line rules above. $(...), ;|&* and the quotes
  // around the non-ASCII character must come through as literal text, and that character arrives
  // UTF-8 encoded.
  info.lpParameters = u"plain \"two words\" \"say \\\"hi\\\"\" $(touch pwned) ;|&* '\uD55C'";
  info.lpDirectory = folder.c_str();
  info.nShow = 1;
  ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
  // As with ShellExecute, a hInstApp value above 32 means success.
  EXPECT_GT(reinterpret_cast<intptr_t>(info.hInstApp), 32);
  ASSERT_NE(info.hProcess, nullptr);
  ASSERT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  CloseHandle(info.hProcess);

  std::vector<std::string> expected{"plain", "two words", "say \"hi\"", "$(touch", "pwned)", ";|&*",
                                    "'\xED\x95\x9C'"};
  EXPECT_EQ(ReadArgs(work.path().string() + "/args.out"), expected);
  EXPECT_EQ(code, expected.size());
  // No file named pwned shows that $(touch pwned) was never run by a shell.
  EXPECT_FALSE(std::filesystem::exists(work.path().string() + "/pwned"));
}

TEST(ShellExecute, FailuresAreReported) {
  SHELLEXECUTEINFOW info{};
  // The structure size is checked: this value is accepted, while 12 below is refused.
  info.cbSize = 60;  // the size the system's code states
  info.lpFile = u"\\no\\such\\program.exe";
  EXPECT_FALSE(ShellExecuteExW(&info));
  // A missing program sets both the thread's last error and SE_ERR_FNF in hInstApp.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reinterpret_cast<intptr_t>(info.hInstApp), SE_ERR_FNF);

  info.lpFile = winplat::HostPathToSystem(ARGV_DUMP_PATH).c_str();
  // keep owns the string that lpFile points at, so the pointer stays valid through the call.
  std::u16string keep = winplat::HostPathToSystem(ARGV_DUMP_PATH);
  info.lpFile = keep.c_str();
  // The program exists, but the print verb has no association for it.
  info.lpVerb = u"print";
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(GetLastError(), ERROR_NO_ASSOCIATION);

  info.cbSize = 12;
  info.lpVerb = nullptr;
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Only a full-sized record is filled in: platform id 2, version 6.1. The smaller size is refused
// with ERROR_INVALID_PARAMETER.
TEST(Version, ReportsNtSixOneForAFullSizedRecord) {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = 276;
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(info.dwPlatformId, 2u);
  EXPECT_EQ(info.dwMajorVersion, 6u);
  EXPECT_EQ(info.dwMinorVersion, 1u);
  info.dwOSVersionInfoSize = 148;
  EXPECT_FALSE(GetVersionExW(&info));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The executable's path comes back in system form, starting with a backslash, and maps back to the
// file /proc/self/exe names.
TEST(ModuleName, ProgramAndLibraryPathsInSystemForm) {
  WCHAR path[1040];
  DWORD n = GetModuleFileNameW(nullptr, path, 1040);
  ASSERT_GT(n, 0u);
  std::string host = winplat::SystemPathToHost(std::u16string(path, n));
  EXPECT_TRUE(std::filesystem::equivalent(host, "/proc/self/exe"));
  EXPECT_EQ(path[0], u'\\');

  // ModuleOfAddress finds the library that contains the given function, and its module name holds
  // the library's file name.
  HMODULE library = ModuleOfAddress(reinterpret_cast<const void*>(&GetModuleFileNameW));
  ASSERT_NE(library, nullptr);
  n = GetModuleFileNameW(library, path, 1040);
  ASSERT_GT(n, 0u);
  EXPECT_NE(std::u16string(path).find(u"libplatform_win.so"), std::u16string::npos);

  // A 3-character buffer gets 2 characters and a terminator at index 2, the call returns 3 with
  // ERROR_INSUFFICIENT_BUFFER, and index 3 keeps its '#', so nothing is written past the given
  // size.
  WCHAR tiny[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(GetModuleFileNameW(nullptr, tiny, 3), 3u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(tiny[2], u'\0');
  EXPECT_EQ(tiny[3], u'#');
}

}  // namespace

namespace {

// Loading SHELL32.dll by name gives a module whose exports are the platform functions.
// GetProcAddress returns the same address as a direct call, and unknown names, unknown libraries
// and a null module all fail.
TEST(Library, PlatformFunctionsFoundByModuleAndName) {
  HMODULE shell = LoadLibraryW(u"SHELL32.dll");
  ASSERT_NE(shell, nullptr);
  using KnownFolderFn = HRESULT (*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);
  auto lookup = reinterpret_cast<KnownFolderFn>(GetProcAddress(shell, "SHGetKnownFolderPath"));
  ASSERT_EQ(lookup, &SHGetKnownFolderPath);
  EXPECT_EQ(GetProcAddress(shell, "NoSuchFunction"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(shell));
  EXPECT_EQ(LoadLibraryW(u"nosuch.dll"), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "SHGetKnownFolderPath"), nullptr);
}

}  // namespace

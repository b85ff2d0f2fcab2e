/*
 * Starts a program with posix_spawn for ShellExecuteExW, turning errno results into SE_ERR codes
 * in hInstApp and into last-error values. ResolveProgram turns lpFile into a host path, or into a
 * bare name for a PATH search, and SplitCommandLine turns lpParameters into argv. For each child,
 * a detached thread waits for it and records its exit code in a ProcessObject. That object goes
 * into the handle table when SEE_MASK_NOCLOSEPROCESS asks for a handle. It is signalled through
 * WaitLock and WaitStateChanged, and GetExitCodeProcess reads the code under the same lock.
 */
#include "platform/win/shell_execute.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/win/kernel_object.h"
#include "platform/win/last_error.h"
#include "platform/win/synch.h"
#include "platform/win/system_path.h"
#include "platform/win/text_compare.h"
#include "platform/win/thread.h"
#include "platform/win/utf.h"

extern char** environ;

namespace winplat {
namespace {

class ProcessObject : public Waitable {
 public:
  bool IsSignalled() const override { return finished; }
  bool finished = false;  // guarded by WaitLock()
  // Stays STILL_ACTIVE until Reap stores the real code, so GetExitCodeProcess on a running program
  // gives 259.
  DWORD exitCode = STILL_ACTIVE;
};

// Reaps the child so it never lingers as a zombie, then signals its handle.
void Reap(pid_t pid, std::shared_ptr<ProcessObject> process) {
  int status = 0;
  // Retries only when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A normal exit gives its status, and death by a signal gives 128 plus the signal number:
  // SIGKILL (9) gives 137. Anything else gives 1.
  DWORD code = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status))
                                 : WIFSIGNALED(status) ? 128u + static_cast<DWORD>(WTERMSIG(status)) : 1u;
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    process->exitCode = code;
    process->finished = true;
  }
  // Notified after the lock is released; waiters take that same lock to read finished.
  WaitStateChanged().notify_all();
}

bool VerbRuns(LPCWSTR verb) {
  // A missing or empty verb counts as open. Only ASCII case folds, so "OPEN" and "RunAs" also run.
  if (verb == nullptr || verb[0] == u'\0') return true;
  return EqualsNoCase(verb, u"open") || EqualsNoCase(verb, u"runas");
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// A colon counts here, so "c:prog" is mapped as a path rather than searched on PATH.
bool HasSeparator(std::u16string_view file) { return file.find_first_of(u"\\/:") != std::u16string_view::npos; }

// The program's path here, or empty (ERROR_FILE_NOT_FOUND already set).
std::string ResolveProgram(std::u16string_view file, bool& searchPath) {
  // searchPath is set before any return, so the caller always knows whether to use posix_spawnp.
  searchPath = !HasSeparator(file);
  std::string host = searchPath ? Narrow(file) : SystemPathToHost(file);
  // A bare name is only narrowed and left for posix_spawnp to look up; no ".exe" handling applies
  // to it.
  if (searchPath) return host;
  if (!host.empty() && host[0] != '/') {
    // Relative to the caller's working folder, not to the program's (lpDirectory).
    char cwd[4096];
    // Made absolute here because the spawn's change to lpDirectory happens before exec, and a
    // relative path would then resolve from that folder. When getcwd fails, the path stays
    // relative.
    if (getcwd(cwd, sizeof(cwd)) != nullptr) host = std::string(cwd) + "/" + host;
  }
  // For example, "C:\Tools\conv.exe" maps to <drive root>/c/Tools/conv.exe. When that file is
  // missing and .../conv exists, .../conv runs. An existing file that ends in ".exe" is kept as it
  // is.
  if (!Exists(host) && host.size() > 4 && EqualsNoCase(Widen(host.substr(host.size() - 4)), u".exe") &&
      Exists(host.substr(0, host.size() - 4))) {
    host.resize(host.size() - 4);
  }
  return host;
}

// ENOEXEC counts as access denied, and any unlisted errno counts as file not found.
int FailureCode(int error) {
  switch (error) {
    case ENOENT: return SE_ERR_FNF;
    case ENOTDIR: return SE_ERR_PNF;
    case EACCES:
    case EPERM:
    case ENOEXEC: return SE_ERR_ACCESSDENIED;
    case ENOMEM: return SE_ERR_OOM;
    default: return SE_ERR_FNF;
  }
}

// Codes without an entry of their own, such as SE_ERR_NOASSOC, give ERROR_NO_ASSOCIATION.
DWORD ErrorOfCode(int code) {
  switch (code) {
    case SE_ERR_FNF: return ERROR_FILE_NOT_FOUND;
    case SE_ERR_PNF: return ERROR_PATH_NOT_FOUND;
    case SE_ERR_ACCESSDENIED: return ERROR_ACCESS_DENIED;
    case SE_ERR_OOM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_NO_ASSOCIATION;
  }
}

BOOL Fail(SHELLEXECUTEINFOW* info, int code) {
  // The code is stored as an integer in the pointer-sized hInstApp, where callers compare it
  // against 32.
  info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(code));
  SetLastError(ErrorOfCode(code));
  return FALSE;
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> arguments;
  size_t i = 0;
  auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
  while (i < line.size()) {
    while (i < line.size() && isSpace(line[i])) ++i;
    if (i >= line.size()) break;
    std::u16string argument;
    bool quoted = false;
    // Inside quotes, white space is kept. An argument ends at the first unquoted space or at the
    // end of the line, even while a quote is still open.
    while (i < line.size() && (quoted || !isSpace(line[i]))) {
      if (line[i] == u'\\') {
        size_t slashes = 0;
        while (i < line.size() && line[i] == u'\\') ++slashes, ++i;
        // Three backslashes and a quote give one backslash and a literal quote. Two backslashes
        // and a quote give one backslash, and the quote is left to toggle quoting on the next
        // pass.
        if (i < line.size() && line[i] == u'"') {
          argument.append(slashes / 2, u'\\');
          if (slashes % 2 == 1) {
            argument.push_back(u'"');
            ++i;
          }
        } else {
          argument.append(slashes, u'\\');
        }
      } else if (line[i] == u'"') {
        // Two quotes inside quoted text give one literal quote, and quoting stays on: "a""b" gives
        // a"b.
        if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          argument.push_back(u'"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument.push_back(line[i++]);
      }
    }
    // An empty pair of quotes still yields an empty argument, because any character other than a
    // space enters the loop above.
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace winplat

using namespace winplat;

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  // Any other cbSize fails before hInstApp or hProcess is written.
  if (info == nullptr || (info->cbSize != sizeof(SHELLEXECUTEINFOW) && info->cbSize != 60)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Cleared first, so every later failure leaves no stale handle in the caller's record.
  info->hProcess = nullptr;
  if (info->lpFile == nullptr || info->lpFile[0] == u'\0') return Fail(info, SE_ERR_FNF);
  if (!VerbRuns(info->lpVerb)) return Fail(info, SE_ERR_NOASSOC);

  bool searchPath = false;
  std::string program = ResolveProgram(info->lpFile, searchPath);
  // argv[0] is the resolved program string: a searched name appears bare, and a path appears as
  // the host path.
  std::vector<std::string> arguments{program};
  if (info->lpParameters != nullptr) {
    for (const auto& argument : SplitCommandLine(info->lpParameters)) arguments.push_back(Narrow(argument));
  }
  std::vector<char*> argv;
  // argv points into the strings of arguments, which stay alive until the spawn returns.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string folder;
  if (info->lpDirectory != nullptr && info->lpDirectory[0] != u'\0') {
    // folder is declared outside the if, so its text stays alive through the spawn call.
    folder = SystemPathToHost(info->lpDirectory);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  }
  // The program starts with no signal blocked and every signal's default action, whatever
  // this thread blocks, catches or ignores (the quit signals are blocked on a message loop's
  // thread; a host may ignore SIGPIPE and SIGXFSZ, so that a closed pipe or a file size limit
  // fails a write instead of ending it). A caught signal returns to its default at exec by
  // itself; an ignored one would stay ignored in the program unless set here.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The mask and the default set take effect only with these two flags set.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int error = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
                         : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // No child exists on failure, so no reaper starts. For example, ENOENT gives SE_ERR_FNF and
  // ERROR_FILE_NOT_FOUND.
  if (error != 0) return Fail(info, FailureCode(error));

  auto process = std::make_shared<ProcessObject>();
  // A reaper starts even when no handle is requested, so every started child is waited for. The
  // shared pointer keeps the object alive after any handle to it is closed.
  std::thread(Reap, pid, process).detach();
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS) info->hProcess = InsertHandle(process);
  // Any value above 32 tells callers that check hInstApp that the call succeeded.
  info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(42));
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
  auto object = LookupHandleAs<ProcessObject>(process);
  // A null exitCode with a valid handle gives ERROR_INVALID_PARAMETER; a failed lookup gives
  // ERROR_INVALID_HANDLE.
  if (!object || exitCode == nullptr) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(WaitLock());
  *exitCode = object->exitCode;
  return TRUE;
}

#include "platform/win/quit_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <thread>

#include "platform/win/messages.h"
#include "platform/win/thread.h"
#include "platform/win/window_internal.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The write end of the pipe the handler reports through; -1 before setup.
std::atomic<int> g_signalPipe{-1};
std::atomic<DWORD> g_loopThread{0};
// Whether the next signal of each kind is passed on to the loop (true) or ends the process.
std::atomic<bool> g_armed[std::size(kSignals)];
std::atomic<QuickEndNotice> g_quickEndNotice{nullptr};

sigset_t QuitSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kSignals) sigaddset(&set, number);
  return set;
}

std::atomic<bool>* ArmedFlag(int number) {
  for (size_t i = 0; i < std::size(kSignals); ++i)
    if (kSignals[i] == number) return &g_armed[i];
  return nullptr;
}

// Threads that were running before the set-up may still catch a signal: the handler reports
// it to the watcher.
void OnSignal(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  const int pipe = g_signalPipe.load();
  if (pipe >= 0) {
    [[maybe_unused]] const ssize_t written = write(pipe, &byte, 1);
  }
  errno = saved;
}

// The default action, taken by this thread: the signal unblocked here and raised here.
[[noreturn]] void EndProcessBy(int number) {
  signal(number, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, number);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(number);
  _exit(128 + number);  // only if the default action did not end the process
}

void PassOn(int number) {
  std::atomic<bool>* armed = ArmedFlag(number);
  if (armed == nullptr) return;
  if (!armed->exchange(false)) {
    if (number == SIGHUP) return;  // the loop was told already
    if (QuickEndNotice notice = g_quickEndNotice.load()) notice(number);
    EndProcessBy(number);
  }
  // The loop thread's quit flag, not a posted WM_QUIT: a queue full of posts would refuse the
  // message and the signal would be used up without ending anything.
  winplat::RequestThreadQuit(g_loopThread.load(), 128 + number);
}

// The next signal read from either source; 0 when there was none, -1 when both are gone.
int NextSignal(int pipeEnd, int signalFd) {
  pollfd sources[2] = {{signalFd, POLLIN, 0}, {pipeEnd, POLLIN, 0}};
  if (poll(sources, 2, -1) < 0) return errno == EINTR ? 0 : -1;
  if (sources[0].revents & POLLIN) {
    signalfd_siginfo info{};
    if (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) return static_cast<int>(info.ssi_signo);
  }
  if (sources[1].revents & POLLIN) {
    unsigned char byte = 0;
    if (read(pipeEnd, &byte, 1) == 1) return byte;
  }
  if ((sources[0].revents | sources[1].revents) & (POLLERR | POLLHUP | POLLNVAL)) return -1;
  return 0;
}

// The signals stay blocked in the loop's thread and the threads it starts, so the kernel
// keeps them for the watcher, which reads them from a signal descriptor: no thread has to be
// interrupted, and none that is busy elsewhere can hold one back (a runtime that defers
// handlers to safe points, a thread that is ending).
void WatchSignals(int pipeEnd, int signalFd) {
  for (;;) {
    const int number = NextSignal(pipeEnd, signalFd);
    if (number < 0) return;
    if (number > 0) PassOn(number);
  }
}

}  // namespace

BOOL QuitMessageLoopOnSignals(QuickEndNotice beforeQuickEnd) {
  g_quickEndNotice.store(beforeQuickEnd);
  MSG ignored;
  PeekMessageW(&ignored, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from now on
  g_loopThread.store(GetCurrentThreadId());
  for (auto& armed : g_armed) armed.store(true);
  const sigset_t quitSignals = QuitSignalSet();
  pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
  if (g_signalPipe.load() < 0) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return FALSE;
    const int signalFd = signalfd(-1, &quitSignals, SFD_CLOEXEC);
    if (signalFd < 0) {
      close(ends[0]);
      close(ends[1]);
      return FALSE;
    }
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    g_signalPipe.store(ends[1]);
    std::thread(WatchSignals, ends[0], signalFd).detach();  // blocks the signals too: it inherits the mask
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : kSignals)
    if (sigaction(number, &action, nullptr) != 0) return FALSE;
  return TRUE;
}

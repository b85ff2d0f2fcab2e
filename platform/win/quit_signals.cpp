#include "platform/win/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/win/messages.h"
#include "platform/win/thread.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

// The write end of the pipe the handler reports through; -1 before setup.
std::atomic<int> g_signalPipe{-1};
std::atomic<DWORD> g_loopThread{0};

void OnSignal(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  const int pipe = g_signalPipe.load();
  if (pipe >= 0) {
    [[maybe_unused]] const ssize_t written = write(pipe, &byte, 1);
  }
  errno = saved;
}

// Passes each reported signal on as WM_QUIT; afterwards that signal takes its default action.
void WatchSignals(int readEnd) {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t got = read(readEnd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    signal(byte, SIG_DFL);
    PostThreadMessageW(g_loopThread.load(), WM_QUIT, 128u + byte, 0);
  }
}

}  // namespace

BOOL QuitMessageLoopOnSignals() {
  MSG ignored;
  PeekMessageW(&ignored, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from now on
  g_loopThread.store(GetCurrentThreadId());
  if (g_signalPipe.load() < 0) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return FALSE;
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    g_signalPipe.store(ends[1]);
    std::thread(WatchSignals, ends[0]).detach();
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : kSignals)
    if (sigaction(number, &action, nullptr) != 0) return FALSE;
  return TRUE;
}

// Keyboard input routing, and SIGINT / SIGTERM / SIGHUP ending a message loop.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/win/key_input.h"
#include "platform/win/quit_signals.h"
#include "platform/win/system_path.h"
#include "platform/win/win.h"
#include "tests/support/temp_dir.h"

namespace {

class CKeyWindow : public CWindowImpl<CKeyWindow> {
 public:
  std::vector<MSG> seen;
  BEGIN_MSG_MAP(CKeyWindow)
    MESSAGE_RANGE_HANDLER(WM_KEYDOWN, WM_CHAR, OnKey)
  END_MSG_MAP()
  LRESULT OnKey(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
    seen.push_back(MSG{m_hWnd, message, wParam, lParam, 0, {0, 0}});
    return 0;
  }
};

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

TEST(KeyInput, GoesToTheFocusWindowInsideTheTopLevelWindowElseToItself) {
  CKeyWindow top, child, other;
  ASSERT_TRUE(top.Create(nullptr, RECT{0, 0, 200, 100}, nullptr, WS_VISIBLE));
  ASSERT_TRUE(child.Create(top, RECT{10, 10, 50, 50}, nullptr, WS_CHILD | WS_VISIBLE));
  ASSERT_TRUE(other.Create(nullptr, RECT{0, 0, 20, 20}, nullptr, WS_VISIBLE));

  const struct {
    HWND focus;
    HWND expected;
  } cases[] = {{nullptr, top.m_hWnd}, {child.m_hWnd, child.m_hWnd}, {other.m_hWnd, top.m_hWnd}, {top.m_hWnd, top.m_hWnd}};
  for (const auto& c : cases) {
    SetFocus(c.focus);
    EXPECT_EQ(InjectKeyInput(top, WM_KEYDOWN, VK_RETURN), c.expected);
  }
  EXPECT_EQ(InjectKeyInput(top, WM_CHAR, u'a'), top.m_hWnd);
  Pump();
  EXPECT_EQ(child.seen.size(), 1u);
  ASSERT_EQ(top.seen.size(), 4u);
  EXPECT_EQ(top.seen.back().message, WM_CHAR);
  EXPECT_EQ(top.seen.back().wParam, static_cast<WPARAM>(u'a'));

  EXPECT_EQ(InjectKeyInput(top, WM_MOUSEMOVE, 0), nullptr);
  HWND dead = other.m_hWnd;
  other.DestroyWindow();
  EXPECT_EQ(InjectKeyInput(dead, WM_KEYDOWN, VK_ESCAPE), nullptr);
}

// The signals come from outside, addressed to the process (kill, a terminal's Ctrl-C, a
// terminal or session that closes).
TEST(QuitSignals, SigtermSigintAndSighupEndTheMessageLoop) {
  ASSERT_TRUE(QuitMessageLoopOnSignals());
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(number);
    ASSERT_TRUE(QuitMessageLoopOnSignals());  // again: the first signal gave back the default
    kill(getpid(), number);
    MSG message{};
    EXPECT_EQ(GetMessageW(&message, nullptr, 0, 0), FALSE);
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, static_cast<WPARAM>(128 + number));
  }
}

// A queue that refuses further posts still hears the signal: the loop handles what was
// posted before it, then ends with the signal's code, and the first signal is not wasted.
TEST(QuitSignals, EndTheLoopEvenWhenItsQueueIsFull) {
  ASSERT_TRUE(QuitMessageLoopOnSignals());
  const UINT kWork = WM_USER + 7;
  size_t posted = 0;
  while (PostThreadMessageW(GetCurrentThreadId(), kWork, posted, 0)) ++posted;
  ASSERT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
  kill(getpid(), SIGTERM);

  // The watcher thread takes the signal in its own time; a lost one never shows up, and the
  // wait gives up so that the test fails instead of hanging.
  MSG quit{};
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(quit.message, static_cast<UINT>(WM_QUIT)) << "the signal was lost";

  MSG message{};
  size_t handled = 0;
  while (GetMessageW(&message, nullptr, 0, 0) == TRUE) {
    ASSERT_EQ(message.message, kWork);
    ASSERT_EQ(message.wParam, handled);  // in posting order, none dropped
    ++handled;
  }
  EXPECT_EQ(handled, posted);
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(message.wParam, static_cast<WPARAM>(128 + SIGTERM));
}

void SayLastWord(int number) { std::fprintf(stderr, "ended at once by signal %d\n", number); }

// Once the loop was told, a further SIGINT or SIGTERM ends the process at once (a loop that no
// longer pumps can still be stopped), and the program says its last word first.
TEST(QuitSignals, ASecondSigintOrSigtermEndsTheProcessAfterTheProgramsLastWord) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(number);
    EXPECT_EXIT(
        {
          QuitMessageLoopOnSignals(SayLastWord);
          kill(getpid(), number);
          MSG message{};
          if (GetMessageW(&message, nullptr, 0, 0) != FALSE) _exit(1);
          kill(getpid(), number);
          std::this_thread::sleep_for(std::chrono::seconds(30));
          _exit(2);
        },
        testing::KilledBySignal(number), "ended at once by signal " + std::to_string(number));
  }
}

// A terminal that closes sends SIGHUP twice (the shell passes one on, the kernel sends
// another when the shell ends): the second leaves the process running. The watcher takes
// pending signals lowest number first, so once the SIGTERM sent after it has ended the loop,
// the second SIGHUP has been handled too.
TEST(QuitSignals, ARepeatedSighupLeavesTheProcessRunning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        QuitMessageLoopOnSignals(SayLastWord);
        kill(getpid(), SIGHUP);
        MSG message{};
        if (GetMessageW(&message, nullptr, 0, 0) != FALSE || message.wParam != 128 + SIGHUP) _exit(1);
        kill(getpid(), SIGHUP);
        kill(getpid(), SIGTERM);
        if (GetMessageW(&message, nullptr, 0, 0) != FALSE || message.wParam != 128 + SIGTERM) _exit(2);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// Threads the loop's thread starts leave the signals to the watcher, which is always ready
// for them; a program it starts gets them unblocked, and every signal at its default action,
// as any program expects.
TEST(QuitSignals, LaterThreadsKeepThemBlockedAndStartedProgramsDoNot) {
  ASSERT_TRUE(QuitMessageLoopOnSignals());
  sigset_t inThread;
  sigemptyset(&inThread);
  std::thread([&] { pthread_sigmask(SIG_BLOCK, nullptr, &inThread); }).join();
  EXPECT_EQ(sigismember(&inThread, SIGTERM), 1);
  EXPECT_EQ(sigismember(&inThread, SIGINT), 1);
  EXPECT_EQ(sigismember(&inThread, SIGHUP), 1);

  testsupport::TempDir work;
  const std::u16string folder = winplat::HostPathToSystem(work.path().string());
  const std::u16string shell = winplat::HostPathToSystem("/bin/sh");
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = shell.c_str();
  info.lpParameters = u"-c \"grep -e SigBlk -e SigIgn /proc/self/status > mask.out\"";
  info.lpDirectory = folder.c_str();
  // A host that ignores signals (SIGPIPE as its output may be a pipe, SIGXFSZ as a file size
  // limit should fail a write rather than end it) does not pass that on either: the program
  // ignores nothing.
  const int kIgnoredByTheHost[] = {SIGPIPE, SIGXFSZ, SIGUSR2};
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before[std::size(kIgnoredByTheHost)] = {};
  for (size_t i = 0; i < std::size(kIgnoredByTheHost); ++i) sigaction(kIgnoredByTheHost[i], &ignore, &before[i]);
  const BOOL started = ShellExecuteExW(&info);
  for (size_t i = 0; i < std::size(kIgnoredByTheHost); ++i) sigaction(kIgnoredByTheHost[i], &before[i], nullptr);
  ASSERT_TRUE(started) << GetLastError();
  ASSERT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
  CloseHandle(info.hProcess);
  std::ifstream mask(work.path() / "mask.out");
  std::string line;
  std::getline(mask, line);
  EXPECT_EQ(line, "SigBlk:\t0000000000000000");
  std::getline(mask, line);
  ASSERT_EQ(line.rfind("SigIgn:\t", 0), 0u) << line;
  // The C library starts every program with the signals it keeps for itself (from 32 up to
  // SIGRTMIN) ignored; the others are the host's to pass on or not.
  uint64_t hostSignals = 0;
  for (int number = 1; number <= SIGRTMAX; ++number)
    if (number < 32 || number >= SIGRTMIN) hostSignals |= uint64_t{1} << (number - 1);
  EXPECT_EQ(std::stoull(line.substr(8), nullptr, 16) & hostSignals, 0u) << line;
}

}  // namespace

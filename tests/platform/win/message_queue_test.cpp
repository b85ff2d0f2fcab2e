// Cross-thread posting and sending.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win/win.h"

namespace {

// Private message numbers above WM_USER. kAsk asks for wParam + 1. kAskBack makes the handler send
// kAsk on to its peer. kStop ends the WindowThread loop without being dispatched.
constexpr UINT kAsk = WM_USER + 20;
constexpr UINT kAskBack = WM_USER + 21;
constexpr UINT kStop = WM_USER + 22;

// A window whose handler answers kAsk with wParam + 1 and records the thread it ran on.
class CAnswerWindow : public CWindowImpl<CAnswerWindow> {
 public:
  // Atomic because the window's thread writes it and the test's thread reads it.
  std::atomic<DWORD> handledOn{0};
  // The window OnAskBack sends to; it must be set before kAskBack is sent.
  HWND peer = nullptr;

  BEGIN_MSG_MAP(CAnswerWindow)
    MESSAGE_HANDLER(kAsk, OnAsk)
    MESSAGE_HANDLER(kAskBack, OnAskBack)
  END_MSG_MAP()

  LRESULT OnAsk(UINT, WPARAM wParam, LPARAM, BOOL&) {
    handledOn = GetCurrentThreadId();
    return static_cast<LRESULT>(wParam + 1);
  }
  // Sends on to the peer window while the caller is blocked in its own send to us.
  LRESULT OnAskBack(UINT, WPARAM wParam, LPARAM, BOOL&) { return ::SendMessageW(peer, kAsk, wParam * 10, 0) + 1; }
};

// Runs a window on its own thread; the thread pumps only after `pumpGate` opens.
class WindowThread {
 public:
  // The constructor waits until the thread has created its window, so `window` is valid once
  // construction returns. Pumping starts only when pumpGate opens, which lets a test show that a
  // send waits for the owner.
  WindowThread() {
    thread_ = std::thread([this] {
      object.Create(nullptr, RECT{0, 0, 10, 10});
      window = object.m_hWnd;
      ready = true;
      while (!pumpGate) std::this_thread::yield();
      MSG msg;
      // The loop ends when GetMessageW returns 0 for WM_QUIT or -1 for an error, or when kStop
      // arrives. The window is then destroyed on the thread that created it.
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == kStop) break;
        DispatchMessageW(&msg);
      }
      object.DestroyWindow();
    });
    while (!ready) std::this_thread::yield();
  }
  // Opens the gate first, in case the test never did; otherwise the thread would keep spinning and
  // join would hang. It then posts kStop to the window's queue.
  ~WindowThread() {
    pumpGate = true;
    PostMessageW(window, kStop, 0, 0);
    thread_.join();
  }
  // Created and destroyed on the worker thread; the test thread only reads handledOn and sets
  // peer.
  CAnswerWindow object;
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> ready{false};
  std::atomic<bool> pumpGate{false};

 private:
  std::thread thread_;
};

TEST(CrossThreadSend, BlocksUntilOwnerPumpsAndRunsOnOwnerThread) {
  WindowThread owner;
  std::atomic<bool> returned{false};
  LRESULT result = 0;
  std::thread sender([&] {
    result = SendMessageW(owner.window, kAsk, 41, 0);
    returned = true;
  });
  // The 50 ms pause gives the sender time to reach the owner. `returned` still being false shows
  // the send is blocked, not failed.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned) << "the send must wait for the owner thread";
  owner.pumpGate = true;
  sender.join();
  // 41 + 1 from OnAsk, and it ran on the owner's thread, not the sender's.
  EXPECT_EQ(result, 42);
  EXPECT_EQ(owner.object.handledOn.load(), GetWindowThreadProcessId(owner.window, nullptr));
}

TEST(CrossThreadSend, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  WindowThread owner;
  owner.pumpGate = true;
  CAnswerWindow local;
  ASSERT_TRUE(local.Create(nullptr, RECT{0, 0, 10, 10}));
  // The owner's OnAskBack will send kAsk to `local`, which this thread owns, while this thread
  // waits in its own send; that inner send is handled inside the wait. Traced: 4 * 10 = 40, plus 1
  // from OnAsk = 41, plus 1 from OnAskBack = 42.
  owner.object.peer = local.m_hWnd;
  // Our send to the other thread makes it send back to us while we wait.
  EXPECT_EQ(SendMessageW(owner.window, kAskBack, 4, 0), 41 + 1);
  // The handler for the inner send ran on this test thread.
  EXPECT_EQ(local.handledOn.load(), GetCurrentThreadId());
}

TEST(CrossThreadSend, SendToWindowOfEndedThreadReturnsZero) {
  HWND window = nullptr;
  std::thread([&] {
    // static so the C++ object outlives the thread; its window is destroyed when the thread ends.
    static CAnswerWindow object;
    object.Create(nullptr, RECT{0, 0, 10, 10});
    window = object.m_hWnd;
  }).join();
  EXPECT_FALSE(IsWindow(window)) << "a thread's windows go with it";
  // A send to the dead handle returns 0 instead of blocking.
  EXPECT_EQ(SendMessageW(window, kAsk, 1, 0), 0);
}

TEST(Post, FromAnyThreadInOrderAndDeadHandleFails) {
  CAnswerWindow local;
  ASSERT_TRUE(local.Create(nullptr, RECT{0, 0, 10, 10}));
  HWND window = local.m_hWnd;
  // Posts from another thread land in the window's queue in posting order, so 100 GetMessageW
  // calls here see wParam 0 to 99.
  std::thread([&] {
    for (WPARAM i = 0; i < 100; ++i) EXPECT_TRUE(PostMessageW(window, WM_USER + 30, i, 0));
  }).join();
  MSG msg;
  for (WPARAM i = 0; i < 100; ++i) {
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.wParam, i);
  }
  local.DestroyWindow();
  // Posting to the destroyed window fails with ERROR_INVALID_WINDOW_HANDLE from any thread.
  std::thread([&] {
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  }).join();
  // A handle value that was never created is rejected as well.
  EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(uintptr_t{0x7FFFFFF0}), WM_USER, 0, 0));
}

TEST(Post, QueueHoldsAtMostTenThousandMessages) {
  CAnswerWindow local;
  ASSERT_TRUE(local.Create(nullptr, RECT{0, 0, 10, 10}));
  HWND window = local.m_hWnd;
  const DWORD owner = GetCurrentThreadId();
  std::thread([&] {
    // 10000 posts fill the queue. The next post fails with ERROR_NOT_ENOUGH_QUOTA, and so does a
    // thread post to the owner, whose thread queue is the same full one.
    for (WPARAM i = 0; i < 10000; ++i) ASSERT_TRUE(PostMessageW(window, WM_USER + 31, i, 0));
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(window, WM_USER + 31, 10000, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageW(owner, WM_USER + 31, 10000, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
  }).join();
  // A null window posts to the calling thread's queue, which is that same full queue.
  EXPECT_FALSE(PostMessageW(nullptr, WM_USER + 31, 10000, 0));

  // Taking one makes room for one.
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 0u);
  // Exactly one slot is free, so one post succeeds and the next fails. The messages then drain in
  // order, 1 to 10000.
  EXPECT_TRUE(PostMessageW(window, WM_USER + 31, 10000, 0));
  EXPECT_FALSE(PostMessageW(window, WM_USER + 31, 10001, 0));
  for (WPARAM i = 1; i <= 10000; ++i) {
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(msg.wParam, i);
  }
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(Post, FilteredDrainTakesTheMatchingMessagesInOrder) {
  CAnswerWindow local;
  ASSERT_TRUE(local.Create(nullptr, RECT{0, 0, 10, 10}));
  HWND window = local.m_hWnd;
  constexpr UINT kOther = WM_USER + 40;
  constexpr UINT kWanted = WM_USER + 41;
  // Many others first, then the wanted ones mixed with more others.
  for (WPARAM i = 0; i < 4000; ++i) ASSERT_TRUE(PostMessageW(window, kOther, i, 0));
  // Of the second 4000 posts, those with odd i are kWanted, carrying wParam 4001, 4003, up to
  // 7999. That gives 2000 wanted messages among 6000 others.
  for (WPARAM i = 0; i < 4000; ++i) ASSERT_TRUE(PostMessageW(window, i % 2 ? kWanted : kOther, 4000 + i, 0));
  MSG msg;
  std::vector<WPARAM> wanted;
  // Peeks without removing, then removes with the same filter. The removed message must equal the
  // one peeked, so each filtered call takes the earliest match.
  while (PeekMessageW(&msg, window, kWanted, kWanted, PM_NOREMOVE)) {
    MSG taken;
    ASSERT_TRUE(PeekMessageW(&taken, window, kWanted, kWanted, PM_REMOVE));
    ASSERT_EQ(taken.wParam, msg.wParam);
    wanted.push_back(taken.wParam);
    if (wanted.size() == 1000) {
      // Posted while the drain runs, and a look with another filter in between.
      ASSERT_TRUE(PostMessageW(window, kWanted, 9000, 0));
      ASSERT_TRUE(PeekMessageW(&taken, window, kOther, kOther, PM_NOREMOVE));
      EXPECT_EQ(taken.wParam, 0u);
    }
  }
  // 2000 from the mix, plus the one posted during the drain.
  ASSERT_EQ(wanted.size(), 2001u);
  for (size_t i = 0; i < 2000; ++i) EXPECT_EQ(wanted[i], 4001 + 2 * i);
  EXPECT_EQ(wanted.back(), 9000u);
  size_t others = 0;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    EXPECT_EQ(msg.message, kOther);
    ++others;
  }
  // 4000 + 2000 others remain, untouched by the filtered removals.
  EXPECT_EQ(others, 6000u);
}

TEST(Post, QuitEndsTheLoopAfterPendingMessages) {
  // Posted to this thread's queue, with no window.
  PostMessageW(nullptr, WM_USER + 1, 0, 0);
  // The quit comes after the pending message. GetMessageW first returns that message, then returns
  // FALSE with WM_QUIT carrying exit code 3.
  PostQuitMessage(3);
  MSG msg;
  EXPECT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_USER + 1);
  EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
}

}  // namespace

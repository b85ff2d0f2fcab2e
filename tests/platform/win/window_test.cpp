// Window table, lifecycle, geometry, focus and message maps.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/win.h"
#include "platform/win/window_handles.h"
#include "platform/win/window_internal.h"

namespace {

// While non-null, LoggingProc appends every WM_CREATE, WM_DESTROY and WM_NCDESTROY with its
// window. Tests set it only around the calls whose order they check.
std::vector<std::pair<HWND, UINT>>* g_log = nullptr;

LRESULT LoggingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_log && (message == WM_DESTROY || message == WM_NCDESTROY || message == WM_CREATE)) {
    g_log->emplace_back(window, message);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// done is set only after a successful registration; a failed ASSERT returns early and leaves it
// false.
void RegisterLoggingClass() {
  static bool done = false;
  if (done) return;
  WNDCLASSW wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = LoggingProc;
  wc.lpszClassName = u"PlatwinLogging";
  ASSERT_NE(RegisterClassW(&wc), 0);
  done = true;
}

// WS_CHILD is added whenever there is a parent, and the RECT is converted to width and height for
// CreateWindowExW.
HWND MakeWindow(HWND parent, RECT r, DWORD style = WS_VISIBLE) {
  RegisterLoggingClass();
  return CreateWindowExW(0, u"PlatwinLogging", u"", style | (parent ? WS_CHILD : 0), r.left, r.top,
                         r.right - r.left, r.bottom - r.top, parent, nullptr, nullptr, nullptr);
}

// A handle round-trips through LongFromHwnd as a positive value. 0 maps to null, and -1 names no
// window.
TEST(WindowTable, DeadHandlesFailSafelyAndAreNeverReused) {
  HWND window = MakeWindow(nullptr, {0, 0, 100, 80});
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_GT(LongFromHwnd(window), 0) << "handles must travel in a signed 32-bit automation argument";
  EXPECT_EQ(HwndFromLong(LongFromHwnd(window)), window);
  EXPECT_EQ(HwndFromLong(0), nullptr);
  EXPECT_FALSE(IsWindow(HwndFromLong(-1)));

  // After destruction, every call on the old handle fails. SendMessageW returns 0, and
  // PostMessageW sets ERROR_INVALID_WINDOW_HANDLE.
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(IsWindow(window));
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 0);
  RECT r;
  EXPECT_FALSE(GetClientRect(window, &r));
  EXPECT_FALSE(SetWindowPos(window, nullptr, 0, 0, 5, 5, 0));
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), 0u);

  // A window created right after gets a new handle, so a stale handle cannot reach it.
  HWND next = MakeWindow(nullptr, {0, 0, 10, 10});
  EXPECT_NE(next, window);
  DestroyWindow(next);

  for (uintptr_t bogus : {uintptr_t{0}, uintptr_t{1}, uintptr_t{0x12345678}, ~uintptr_t{0}}) {
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(bogus)));
  }
}

// Two processes whose ids agree in their low bits (and so in the tag the low 32 bits carry)
// count their windows from the same start: a handle of one must name nothing in the other.
template <uint32_t kProcessId>
uint32_t FixedProcessId() {
  return kProcessId;
}

// Two tables are built from process-id functions whose ids in each pair differ by a multiple of
// 1023. Handles from one table must not be found in the other, and FromLow32 must recover each
// handle from its low 32 bits.
TEST(WindowTable, HandlesOfAnotherProcessNeverNameAWindowHere) {
  struct Case {
    winplat::WindowHandleTable::ProcessId here;
    winplat::WindowHandleTable::ProcessId there;
  };
  const Case cases[] = {
      {&FixedProcessId<4242>, &FixedProcessId<4242 + 1023>},
      {&FixedProcessId<1>, &FixedProcessId<1 + 1023 * 4096>},
      {&FixedProcessId<0x3FFFFF>, &FixedProcessId<0x3FFFFF - 1023 * 7>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.there());
    winplat::WindowHandleTable here(c.here);
    winplat::WindowHandleTable there(c.there);
    std::vector<HWND> ours;
    std::vector<HWND> theirs;
    for (int i = 0; i < 4; ++i) {
      // Four windows per table give several handle values to compare.
      ours.push_back(here.Insert(std::make_shared<winplat::WindowRecord>()));
      theirs.push_back(there.Insert(std::make_shared<winplat::WindowRecord>()));
    }
    for (size_t i = 0; i < ours.size(); ++i) {
      EXPECT_NE(ours[i], theirs[i]);
      EXPECT_EQ(here.Find(theirs[i]), nullptr);
      EXPECT_EQ(there.Find(ours[i]), nullptr);
      EXPECT_NE(here.Find(ours[i]), nullptr);
      EXPECT_EQ(here.FromLow32(static_cast<uint32_t>(LongFromHwnd(ours[i]))), ours[i]);
    }
  }
}

// WM_DESTROY goes top-down, from parent to grandchild. WM_NCDESTROY goes bottom-up, so a parent is
// removed only after all its descendants.
TEST(WindowTable, DestroySendsDestroyToParentFirstAndRemovesChildrenBeforeParent) {
  std::vector<std::pair<HWND, UINT>> log;
  HWND parent = MakeWindow(nullptr, {0, 0, 200, 200});
  HWND child = MakeWindow(parent, {10, 10, 50, 50});
  HWND grandchild = MakeWindow(child, {1, 1, 5, 5});
  ASSERT_TRUE(child && grandchild);
  // Logging starts after creation so the WM_CREATE messages of the three windows are left out of
  // the expected list.
  g_log = &log;
  ASSERT_TRUE(DestroyWindow(parent));
  g_log = nullptr;
  std::vector<std::pair<HWND, UINT>> expected{{parent, WM_DESTROY},       {child, WM_DESTROY},
                                              {grandchild, WM_DESTROY},   {grandchild, WM_NCDESTROY},
                                              {child, WM_NCDESTROY},      {parent, WM_NCDESTROY}};
  EXPECT_EQ(log, expected);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(grandchild));
}

// A 640×480 rect at (100, 50) gives a 640×480 client area, so top-level windows have no frame
// here. A child at client (0, 0) then lies at screen (100, 50).
TEST(WindowTable, ChildGeometryAndOwnerThread) {
  HWND parent = MakeWindow(nullptr, {100, 50, 740, 530});
  HWND child = MakeWindow(parent, {0, 0, 20, 20});
  RECT client;
  ASSERT_TRUE(GetClientRect(parent, &client));
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480);
  ASSERT_TRUE(SetWindowPos(child, nullptr, 0, 0, client.right, client.bottom, SWP_SHOWWINDOW | SWP_NOZORDER));
  RECT childRect;
  ASSERT_TRUE(GetWindowRect(child, &childRect));
  EXPECT_EQ(childRect.left, 100);
  EXPECT_EQ(childRect.top, 50);
  EXPECT_EQ(childRect.right, 740);
  EXPECT_EQ(GetParent(child), parent);
  EXPECT_TRUE(IsChild(parent, child));
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(child, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, GetCurrentProcessId());
  EXPECT_TRUE(IsWindowVisible(child));
  // Hiding the parent makes IsWindowVisible false for the child as well, because the parent's
  // state is taken into account.
  ShowWindow(parent, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(child));
  DestroyWindow(parent);
}

// A window object whose map records which handlers ran.
class CMapWindow : public CWindowImpl<CMapWindow> {
 public:
  std::vector<std::string> calls;
  UINT lastSize = 0;

  // WM_USER+1 has two entries, so both can run in order. Entries after ALT_MSG_MAP(1) are
  // consulted only when the map id is 1.
  BEGIN_MSG_MAP(CMapWindow)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_USER + 1, OnPassOn)
    MESSAGE_HANDLER(WM_USER + 1, OnSecond)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
    ALT_MSG_MAP(1)
    MESSAGE_HANDLER(WM_USER + 2, OnSecond)
  END_MSG_MAP()

  LRESULT OnSize(UINT, WPARAM, LPARAM lParam, BOOL&) {
    lastSize = static_cast<UINT>(lParam);
    calls.push_back("size");
    return 0;
  }
  // Clearing handled makes the map go on to the next matching entry; this return value 1 is then
  // replaced by that entry's result.
  LRESULT OnPassOn(UINT, WPARAM, LPARAM, BOOL& handled) {
    calls.push_back("pass");
    handled = FALSE;
    return 1;
  }
  LRESULT OnSecond(UINT, WPARAM, LPARAM, BOOL&) {
    calls.push_back("second");
    return 7;
  }
  // A nonzero answer tells the caller the background is already erased.
  LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  // Runs after the window is gone; the test checks the flag after DestroyWindow.
  void OnFinalMessage(HWND) override { finalSeen = true; }
  bool finalSeen = false;
};

TEST(MessageMap, HandledFlagChainsEntriesAndUnhandledGoesToDefault) {
  CMapWindow object;
  HWND window = object.Create(nullptr, RECT{0, 0, 320, 240}, u"map", WS_VISIBLE);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(object.m_hWnd, window);
  // Create delivers WM_SIZE with the client size packed into lParam: width 320 in the low word and
  // height 240 in the high word.
  EXPECT_EQ(object.lastSize, static_cast<UINT>(MAKELPARAM(320, 240)));

  object.calls.clear();
  EXPECT_EQ(object.SendMessage(WM_USER + 1), 7) << "a cleared flag lets the next entry run";
  EXPECT_EQ(object.calls, (std::vector<std::string>{"pass", "second"}));

  LRESULT result = 99;
  // With map id 0 the alternate entries are not consulted, so the call returns FALSE. With id 1,
  // OnSecond handles the message and result becomes 7.
  EXPECT_FALSE(object.ProcessWindowMessage(window, WM_USER + 2, 0, 0, result, 0)) << "only in the alternate map";
  EXPECT_TRUE(object.ProcessWindowMessage(window, WM_USER + 2, 0, 0, result, 1));
  EXPECT_EQ(result, 7);

  // Unhandled: the default procedure answers (text messages are kept by it).
  EXPECT_TRUE(SetWindowTextW(window, u"caption"));
  WCHAR text[4];
  // A 4-character buffer holds 3 characters and the terminator, and the return value counts only
  // the 3.
  EXPECT_EQ(GetWindowTextW(window, text, 4), 3);
  EXPECT_EQ(std::u16string(text), u"cap");

  // Destroying through the object runs OnFinalMessage and clears m_hWnd.
  object.DestroyWindow();
  EXPECT_TRUE(object.finalSeen);
  EXPECT_EQ(object.m_hWnd, nullptr);
}

// Leaving the scope destroys the object, and the window goes with it.
TEST(MessageMap, WindowDiesWithItsObject) {
  HWND window;
  {
    CMapWindow object;
    window = object.Create(nullptr, RECT{0, 0, 10, 10});
    ASSERT_TRUE(IsWindow(window));
  }
  EXPECT_FALSE(IsWindow(window));
}

// SetFocus returns the window that had focus before, null the first time. A disabled window is
// refused with null and focus stays on b. Destroying the focused window leaves no focus.
TEST(Focus, MovesBetweenWindowsOfTheThreadAndSkipsDisabledOnes) {
  HWND a = MakeWindow(nullptr, {0, 0, 10, 10});
  HWND b = MakeWindow(nullptr, {0, 0, 10, 10});
  EXPECT_EQ(SetFocus(a), nullptr);
  EXPECT_EQ(GetFocus(), a);
  EXPECT_EQ(SetFocus(b), a);
  // EnableWindow returns whether the window was disabled before the call, so FALSE here and TRUE
  // in the later call.
  EXPECT_FALSE(EnableWindow(a, FALSE)) << "was enabled";
  EXPECT_EQ(SetFocus(a), nullptr) << "a disabled window takes no focus";
  EXPECT_EQ(GetFocus(), b);
  EXPECT_TRUE(EnableWindow(a, TRUE)) << "was disabled";
  DestroyWindow(b);
  EXPECT_EQ(GetFocus(), nullptr);
  DestroyWindow(a);
}

// The window is invalidated before the post, yet WM_PAINT comes out only after the posted message.
// Once dispatched, no second WM_PAINT is queued.
TEST(Paint, InvalidWindowGetsPaintAfterPostedMessages) {
  HWND window = MakeWindow(nullptr, {0, 0, 10, 10});
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  InvalidateRect(window, nullptr, TRUE);
  PostMessageW(window, WM_USER + 5, 0, 0);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 5);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_PAINT);
  EXPECT_EQ(msg.hwnd, window);
  DispatchMessageW(&msg);  // the default procedure validates
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(window);
}

// A child's lock exposes its top-level window's store. Its size is the top's 64×48 client area,
// and WindowArea is the child's rect (8, 4)-(40, 20) in top coordinates. Bits are 32-bit pixels in
// rows of Width, so index 4*64+8 is row 4, column 8, the child's origin.
TEST(PixelStore, TopLevelStoreFollowsClientSizeAndReportsPresents) {
  HWND top = MakeWindow(nullptr, {0, 0, 64, 48});
  HWND child = MakeWindow(top, {8, 4, 40, 20});
  {
    PixelStoreLock lock(child);
    ASSERT_TRUE(lock.Valid());
    EXPECT_EQ(lock.TopLevel(), top);
    EXPECT_EQ(lock.Width(), 64);
    EXPECT_EQ(lock.Height(), 48);
    RECT area = lock.WindowArea();
    EXPECT_EQ(area.left, 8);
    EXPECT_EQ(area.top, 4);
    EXPECT_EQ(area.right, 40);
    EXPECT_EQ(lock.WindowOrigin().x, 8);
    lock.Bits()[4 * 64 + 8] = 0x00FF0000;
  }
  // presented is static so the capture-less lambda can write it; the hook gets the top-level
  // window even when the child is named.
  static HWND presented = nullptr;
  SetPixelStorePresentedHook([](HWND window, void*) { presented = window; }, nullptr);
  NotifyPixelStorePresented(child);
  EXPECT_EQ(presented, top);
  SetPixelStorePresentedHook(nullptr, nullptr);

  // Moving the child to x = -4 leaves its origin at -4, while its area is clipped to the store's
  // left edge, 0.
  MoveWindow(child, -4, 2, 10, 10, TRUE);
  {
    PixelStoreLock lock(child);
    EXPECT_EQ(lock.WindowOrigin().x, -4) << "the origin is not clipped";
    EXPECT_EQ(lock.WindowArea().left, 0) << "the area is";
  }
  // Shrinking the top to 32×16 keeps the overlapping pixels: the pixel written at (8, 4) is now at
  // 4*32+8 = 136.
  MoveWindow(top, 0, 0, 32, 16, TRUE);
  {
    PixelStoreLock lock(top);
    EXPECT_EQ(lock.Width(), 32);
    EXPECT_EQ(lock.Height(), 16);
    EXPECT_EQ(lock.Bits()[4 * 32 + 8], 0x00FF0000u) << "the overlap is kept";
  }
  DestroyWindow(top);
  // After destruction a lock on the old handle reports itself not valid.
  EXPECT_FALSE(PixelStoreLock(top).Valid());
}

TEST(MessagePacking, MousePositionsAreSignedHalves) {
  // -5 is stored as 0xFFFB in the low word, and GET_X_LPARAM sign-extends it back to -5.
  LPARAM lp = MAKELPARAM(-5, 300);
  EXPECT_EQ(GET_X_LPARAM(lp), -5);
  EXPECT_EQ(GET_Y_LPARAM(lp), 300);
  EXPECT_EQ(LOWORD(lp), 0xFFFBu);
  EXPECT_EQ(HIWORD(lp), 300u);
  // The wheel delta sits in the high word and the key state in the low word of wParam.
  WPARAM wp = MAKEWPARAM(MK_SHIFT, -WHEEL_DELTA);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wp), -120);
  EXPECT_EQ(GET_KEYSTATE_WPARAM(wp), MK_SHIFT);
}

}  // namespace

namespace {

// Counts only WM_TIMER calls to TickProc; it is reset before each use.
int g_procTicks = 0;
void TickProc(HWND, UINT message, UINT_PTR, DWORD) {
  if (message == WM_TIMER) ++g_procTicks;
}

TEST(WindowTimers, DueTimersArriveAsTimerMessagesUntilKilled) {
  // Style 0 makes the window hidden; its timer messages still arrive.
  HWND window = MakeWindow(nullptr, {0, 0, 10, 10}, 0);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  constexpr UINT kPeriod = 50;
  const auto set = std::chrono::steady_clock::now();
  ASSERT_NE(SetTimer(window, 7, kPeriod, nullptr), 0u);
  // Blocks until the timer with id 7 is first due.
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.hwnd, window);
  EXPECT_EQ(msg.wParam, 7u);
  const bool again = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
  // The message came a period after the set at the earliest, and the timer is due again a
  // period after that. A loaded machine may get to the peek later, when it may be due again.
  if (std::chrono::steady_clock::now() - set < std::chrono::milliseconds(2 * kPeriod)) {
    EXPECT_FALSE(again) << "rescheduled a period later";
  }
  EXPECT_TRUE(KillTimer(window, 7));
  EXPECT_FALSE(KillTimer(window, 7));

  g_procTicks = 0;
  // A timer with no window gets its id from SetTimer, and DispatchMessageW calls TickProc for each
  // tick.
  UINT_PTR id = SetTimer(nullptr, 0, 10, TickProc);
  ASSERT_NE(id, 0u);
  while (g_procTicks < 2 && GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  EXPECT_EQ(g_procTicks, 2);
  EXPECT_TRUE(KillTimer(nullptr, id));

  // Destroying the window removes its timer: nothing arrives within two periods, and SetTimer on
  // the dead handle returns 0.
  SetTimer(window, 1, 10, nullptr);
  DestroyWindow(window);
  Sleep(20);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "a destroyed window's timer stops";
  EXPECT_EQ(SetTimer(window, 1, 10, nullptr), 0u);
}

}  // namespace

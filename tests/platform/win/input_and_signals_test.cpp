// Keyboard input routing, and SIGINT / SIGTERM ending a message loop.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "platform/win/key_input.h"
#include "platform/win/quit_signals.h"
#include "platform/win/win.h"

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

TEST(QuitSignals, SigtermAndSigintEndTheMessageLoop) {
  ASSERT_TRUE(QuitMessageLoopOnSignals());
  for (int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number);
    ASSERT_TRUE(QuitMessageLoopOnSignals());  // again: the first signal gave back the default
    raise(number);
    MSG message{};
    EXPECT_EQ(GetMessageW(&message, nullptr, 0, 0), FALSE);
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, static_cast<WPARAM>(128 + number));
  }
}

}  // namespace

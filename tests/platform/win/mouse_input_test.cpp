// Mouse input routing: disabled children and double clicks.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win/win.h"

namespace {

// Each mouse message in the WM_MOUSEFIRST to WM_MOUSELAST range is appended to seen in arrival
// order. The class style comes from the constructor through GetWndClassStyle. It defaults to
// CS_DBLCLKS, so double clicks are synthesised unless a case passes 0.
class CMouseWindow : public CWindowImpl<CMouseWindow> {
 public:
  explicit CMouseWindow(UINT classStyle = CS_DBLCLKS) : classStyle_(classStyle) {}
  std::vector<MSG> seen;

  BEGIN_MSG_MAP(CMouseWindow)
    MESSAGE_RANGE_HANDLER(WM_MOUSEFIRST, WM_MOUSELAST, OnMouse)
  END_MSG_MAP()

  LRESULT OnMouse(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
    // Only hwnd, message, wParam and lParam are kept; time and point are zeroed, so checks read
    // the position from lParam.
    seen.push_back(MSG{m_hWnd, message, wParam, lParam, 0, {0, 0}});
    return 0;
  }
  UINT GetWndClassStyle() const override { return classStyle_; }

 private:
  UINT classStyle_;
};

// Tests call this after injecting and before reading seen, so injected input reaches the handlers
// through this loop without blocking.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

TEST(MouseInput, DisabledChildPassesInputToParentInParentCoordinates) {
  CMouseWindow parent, child;
  ASSERT_TRUE(parent.Create(nullptr, RECT{0, 0, 400, 300}, nullptr, WS_VISIBLE));
  ASSERT_TRUE(child.Create(parent, RECT{100, 50, 300, 250}, nullptr, WS_CHILD | WS_VISIBLE));

  // (150, 60) in parent coordinates lies inside the child's rect (100, 50)-(300, 250), so the
  // child is hit. It gets the point in its own coordinates, 150-100=50 and 60-50=10, and
  // InjectMouseInput returns the child's handle.
  EXPECT_EQ(InjectMouseInput(parent, MouseInput{WM_LBUTTONDOWN, {150, 60}, MK_LBUTTON}), child.m_hWnd);
  Pump();
  ASSERT_EQ(child.seen.size(), 1u);
  EXPECT_EQ(GET_X_LPARAM(child.seen[0].lParam), 50);
  EXPECT_EQ(GET_Y_LPARAM(child.seen[0].lParam), 10);
  EXPECT_EQ(child.seen[0].wParam, MK_LBUTTON);

  // Once the child is disabled it is passed over: the parent gets the same point unconverted, with
  // the key state carried in wParam.
  child.EnableWindow(FALSE);
  EXPECT_EQ(InjectMouseInput(parent, MouseInput{WM_MOUSEMOVE, {150, 60}, MK_SHIFT}), parent.m_hWnd);
  Pump();
  ASSERT_EQ(parent.seen.size(), 1u);
  EXPECT_EQ(GET_X_LPARAM(parent.seen[0].lParam), 150);
  EXPECT_EQ(GET_Y_LPARAM(parent.seen[0].lParam), 60);
  EXPECT_EQ(parent.seen[0].wParam, MK_SHIFT);
  EXPECT_EQ(child.seen.size(), 1u);

  // Wheel: delta in the high word of wParam.
  EXPECT_EQ(InjectMouseInput(parent, MouseInput{WM_MOUSEWHEEL, {150, 60}, 0, -WHEEL_DELTA}), parent.m_hWnd);
  Pump();
  ASSERT_EQ(parent.seen.size(), 2u);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(parent.seen[1].wParam), -WHEEL_DELTA);

  // With both windows disabled no window takes the input and the result is null; a value that
  // names no window gives null too.
  parent.EnableWindow(FALSE);
  EXPECT_EQ(InjectMouseInput(parent, MouseInput{WM_LBUTTONDOWN, {150, 60}}), nullptr) << "nobody enabled";
  EXPECT_EQ(InjectMouseInput(reinterpret_cast<HWND>(uintptr_t{0x7FFFFFF0}), MouseInput{WM_LBUTTONDOWN}), nullptr);
}

// One scenario: a first press at (20, 20) and its button-up 10 ms later, then secondMessage at
// secondPoint, secondDelay ms after the press; expected is the third message the window sees.
struct ClickCase {
  const char* name;
  UINT classStyle;
  UINT firstMessage;
  DWORD secondDelay;
  POINT secondPoint;
  UINT secondMessage;
  UINT expected;
};

// The cases bound the rules. A delay equal to GetDoubleClickTime still pairs and one ms more does
// not. A move of 2 in each axis pairs and a move of 3 in x does not. The buttons must match, and
// the class needs CS_DBLCLKS.
TEST(MouseInput, DoubleClickSynthesis) {
  const DWORD t0 = 100000;
  const UINT limit = GetDoubleClickTime();
  const ClickCase cases[] = {
      {"quick, same place", CS_DBLCLKS, WM_LBUTTONDOWN, 100, {20, 20}, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK},
      {"at the time limit", CS_DBLCLKS, WM_LBUTTONDOWN, limit, {20, 20}, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK},
      {"too slow", CS_DBLCLKS, WM_LBUTTONDOWN, limit + 1, {20, 20}, WM_LBUTTONDOWN, WM_LBUTTONDOWN},
      {"within the box", CS_DBLCLKS, WM_LBUTTONDOWN, 100, {22, 18}, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK},
      {"moved too far", CS_DBLCLKS, WM_LBUTTONDOWN, 100, {23, 20}, WM_LBUTTONDOWN, WM_LBUTTONDOWN},
      {"class without double clicks", 0, WM_LBUTTONDOWN, 100, {20, 20}, WM_LBUTTONDOWN, WM_LBUTTONDOWN},
      {"other button", CS_DBLCLKS, WM_LBUTTONDOWN, 100, {20, 20}, WM_RBUTTONDOWN, WM_RBUTTONDOWN},
      {"right button pair", CS_DBLCLKS, WM_RBUTTONDOWN, 100, {20, 20}, WM_RBUTTONDOWN, WM_RBUTTONDBLCLK},
  };
  // Each case starts 10000 ms after the previous one's start, so its first press can never pair
  // with an earlier case's click.
  DWORD base = t0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMouseWindow window(c.classStyle);
    ASSERT_TRUE(window.Create(nullptr, RECT{0, 0, 100, 100}, nullptr, WS_VISIBLE));
    InjectMouseInput(window, MouseInput{c.firstMessage, {20, 20}, 0, 0, base});
    // Adding 1 to a button-down message gives its button-up (WM_LBUTTONUP, WM_RBUTTONUP), so every
    // case releases the same button it pressed.
    InjectMouseInput(window, MouseInput{c.firstMessage + 1, {20, 20}, 0, 0, base + 10});
    InjectMouseInput(window, MouseInput{c.secondMessage, c.secondPoint, 0, 0, base + c.secondDelay});
    Pump();
    ASSERT_EQ(window.seen.size(), 3u);
    EXPECT_EQ(window.seen[2].message, c.expected);
    base += 10000;
  }
}

// Four presses 50 ms apart: the second pairs with the first, the third does not pair with a double
// click but starts a new pair, and the fourth completes it.
TEST(MouseInput, ThirdClickStartsANewPair) {
  CMouseWindow window;
  ASSERT_TRUE(window.Create(nullptr, RECT{0, 0, 100, 100}, nullptr, WS_VISIBLE));
  const DWORD t = 500000;
  for (DWORD i = 0; i < 4; ++i) InjectMouseInput(window, MouseInput{WM_LBUTTONDOWN, {5, 5}, 0, 0, t + 50 * i});
  Pump();
  ASSERT_EQ(window.seen.size(), 4u);
  EXPECT_EQ(window.seen[0].message, WM_LBUTTONDOWN);
  EXPECT_EQ(window.seen[1].message, WM_LBUTTONDBLCLK);
  EXPECT_EQ(window.seen[2].message, WM_LBUTTONDOWN);
  EXPECT_EQ(window.seen[3].message, WM_LBUTTONDBLCLK);
}

}  // namespace

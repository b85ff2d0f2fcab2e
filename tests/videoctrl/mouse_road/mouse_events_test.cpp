// The registered control under the mouse: presses, drags and double clicks injected on the
// host window reach the control through its disabled render window, change what the
// automation interface reports, and raise events 2 (click) and 3 (double click) at a sink.
#include <gtest/gtest.h>

#include "tests/videoctrl/mouse_road/road_host.h"

namespace {

constexpr DISPID kClick = 2;
constexpr DISPID kDoubleClick = 3;
// Centres of the positions of the 4-tile layout in the 352 x 288 control.
constexpr POINT kQuarter[4] = {{88, 72}, {264, 72}, {88, 216}, {264, 216}};
// Position 8 of the 9-tile layout: no tile is drawn there.
constexpr POINT kOffEveryTile{300, 250};

class MouseEvents : public RoadHost {
 protected:
  void Layout(LONG mode) { ASSERT_EQ(Call("vx_setsplitmode", {L(0), L(mode)}), 1); }
};

TEST_F(MouseEvents, APressOnATileSelectsItAndRaisesTheClickEvent) {
  Layout(4);
  for (int tile : {2, 1, 3, 0}) {
    SCOPED_TRACE(tile);
    fired_.clear();
    Click(kQuarter[tile]);
    EXPECT_EQ(Call("vx_getselectpos", {}), tile);
    EXPECT_EQ(fired_, (std::vector<Fired>{{kClick, {kQuarter[tile].x, kQuarter[tile].y}}}));
  }
  Layout(9);
  fired_.clear();
  Click(kOffEveryTile);
  EXPECT_TRUE(fired_.empty());
  EXPECT_EQ(Call("vx_getselectpos", {}), 0);
}

TEST_F(MouseEvents, DraggingATileOntoAnotherSwapsThem) {
  Layout(4);
  Mouse(WM_LBUTTONDOWN, kQuarter[0], MK_LBUTTON);
  for (int i = 0; i < 4; ++i) Mouse(WM_MOUSEMOVE, kQuarter[3], MK_LBUTTON);
  Mouse(WM_LBUTTONUP, kQuarter[3]);
  EXPECT_EQ(Call("vx_getdraganddropposition", {L(0)}), 3);
  EXPECT_EQ(Call("vx_getdraganddropposition", {L(3)}), 0);
  EXPECT_EQ(Call("vx_getfirstdrawpos", {}), 3);
  EXPECT_EQ(fired_, (std::vector<Fired>{{kClick, {88, 72}}}));
  // Dropped where it was taken: nothing changes.
  Click(kQuarter[1]);
  EXPECT_EQ(Call("vx_getdraganddropposition", {L(1)}), 1);
}

TEST_F(MouseEvents, DoubleClicksToggleTheSingleViewAndRaiseTheDoubleClickEvent) {
  Layout(4);
  DoubleClick(kQuarter[1]);
  EXPECT_EQ(Call("vx_getsplitmode", {}), 1);
  EXPECT_EQ(Call("vx_getselectpos", {}), 1);
  DoubleClick(POINT{10, 10});
  EXPECT_EQ(Call("vx_getsplitmode", {}), 4);
  const std::vector<Fired> expected{
      {kClick, {264, 72}}, {kDoubleClick, {264, 72}}, {kClick, {10, 10}}, {kDoubleClick, {10, 10}}};
  EXPECT_EQ(fired_, expected);
}

TEST_F(MouseEvents, ADoubleClickOffEveryTileStillRaisesItsEventAndSelectsATile) {
  Layout(9);
  DoubleClick(kOffEveryTile);
  EXPECT_EQ(fired_, (std::vector<Fired>{{kDoubleClick, {300, 250}}}));
  EXPECT_EQ(Call("vx_getsplitmode", {}), 1);
  const LONG selected = Call("vx_getselectpos", {});
  EXPECT_GE(selected, 0);
  EXPECT_LE(selected, 3);
}

}  // namespace

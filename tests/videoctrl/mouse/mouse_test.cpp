// The video control under the mouse: presses, drags, double clicks, wheel steps and pans
// injected on the host window (the control's disabled render window passes them on),
// checked against the display engine's fields.
#include <gtest/gtest.h>

#include <array>

#include "tests/videoctrl/mouse/mouse_driver.h"

namespace {

const ::testing::Environment* const kAudio = ::testing::AddGlobalTestEnvironment(new CaptureAudioEnvironment);

// Centres of the four positions of the 4-tile layout in the 352 x 288 control.
constexpr std::array<POINT, 4> kQuarter{{{88, 72}, {264, 72}, {88, 216}, {264, 216}}};
// Position 8 of the 9-tile layout: no tile is drawn there.
constexpr POINT kOffEveryTile{300, 250};
constexpr RECT kFullHd{0, 0, 1920, 1080};

std::array<int32_t, 4> Map(const std::array<std::atomic<int32_t>, 4>& map) {
  return {map[0].load(), map[1].load(), map[2].load(), map[3].load()};
}

int Width(const RECT& r) { return r.right - r.left; }

class Mouse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host.Activate(), S_OK);
    ASSERT_NE(host.control->Engine(), nullptr);
    ASSERT_TRUE(host.control->RenderWindow() != nullptr && !IsWindowEnabled(host.control->RenderWindow()));
  }
  CDisplayEngine& engine() { return *host.control->Engine(); }
  void Layout(int mode, int tile = 0) { ASSERT_EQ(engine().SetSplitMode(tile, mode), 1); }
  // Single view of `tile` showing a picture of `picture`'s size, not zoomed.
  void SingleView(int tile, const RECT& picture) {
    engine().source_rects[tile].Set(picture);
    Layout(1, tile);
    engine().selected_tile.store(tile);
  }
  RECT Zoom(int tile) { return engine().zoom_rects[tile].Get(); }

  ControlHost host;
  MouseDriver mouse{host};
};

TEST_F(Mouse, PressSelectsTheTileUnderThePointer) {
  Layout(4);
  for (int tile = 0; tile < 4; ++tile) {
    SCOPED_TRACE(tile);
    mouse.Press(kQuarter[tile]);
    EXPECT_EQ(engine().selected_tile.load(), tile);
    EXPECT_EQ(engine().drag_active.load(), 1);
    EXPECT_EQ(engine().drag_source_tile.load(), tile);
    mouse.Release(kQuarter[tile]);
    EXPECT_EQ(engine().drag_active.load(), 0);
  }
}

TEST_F(Mouse, PressOffEveryTileOnlyEndsTheDrag) {
  Layout(9);
  mouse.Press(POINT{150, 50});  // position 1 of the 9-tile layout
  ASSERT_EQ(engine().selected_tile.load(), 1);
  mouse.Press(kOffEveryTile);
  EXPECT_EQ(engine().selected_tile.load(), 1);
  EXPECT_EQ(engine().drag_active.load(), 0);
}

TEST_F(Mouse, DragAndDropSwapsTilesInBothMaps) {
  struct Case {
    int from, to;
    std::array<int32_t, 4> map;
    int32_t first;
  };
  const Case cases[] = {
      {0, 3, {3, 1, 2, 0}, 3},  // tile 0 dropped on tile 3
      {0, 0, {3, 1, 2, 0}, 3},  // dropped on itself: nothing changes (position 0 now shows tile 3)
      {1, 2, {3, 2, 1, 0}, 3},
  };
  Layout(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    mouse.Press(kQuarter[c.from]);
    mouse.Move(kQuarter[c.to]);
    mouse.Release(kQuarter[c.to]);
    EXPECT_EQ(Map(engine().drag_drop_map), c.map);
    EXPECT_EQ(Map(engine().screen_map), c.map);
    EXPECT_EQ(engine().first_drawn_tile.load(), c.first);
    EXPECT_EQ(engine().drag_active.load(), 0);
  }
}

TEST_F(Mouse, DoubleClickTogglesTheSingleView) {
  Layout(4);
  mouse.DoubleClick(kQuarter[1]);
  EXPECT_EQ(engine().split_mode.load(), 1);
  EXPECT_EQ(engine().selected_tile.load(), 1);
  EXPECT_EQ(engine().screen_map[0].load(), 1);
  EXPECT_EQ(engine().single_view_saved_position.load(), 0);
  mouse.DoubleClick(kQuarter[0]);
  EXPECT_EQ(engine().split_mode.load(), 4);
  EXPECT_EQ(engine().first_drawn_tile.load(), 0);

  engine().max_split_mode.store(64);
  Layout(64);
  mouse.DoubleClick(POINT{2, 2});  // position 0 of the 64-tile layout
  ASSERT_EQ(engine().split_mode.load(), 1);
  mouse.DoubleClick(POINT{100, 100});
  EXPECT_EQ(engine().split_mode.load(), 64);
  EXPECT_EQ(engine().first_drawn_tile.load(), 0);
}

TEST_F(Mouse, DoubleClickOffEveryTileNeverSelectsMinusOne) {
  Layout(9);
  mouse.DoubleClick(kOffEveryTile);
  EXPECT_EQ(engine().split_mode.load(), 1);
  EXPECT_EQ(engine().selected_tile.load(), engine().screen_map[0].load());
  EXPECT_GE(engine().selected_tile.load(), 0);
}

TEST_F(Mouse, WheelZoomsTheSingleViewInStepsOfFive) {
  SingleView(2, kFullHd);
  struct Step {
    int notches;  // forward when positive
    int32_t percent;
    int width;
  };
  const Step steps[] = {{1, 5, 1824}, {17, 90, 192}, {1, 90, 192}, {-1, 85, 288}, {-17, 0, 1920}};
  const POINT at{176, 144};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.notches);
    for (int i = 0; i < std::abs(s.notches); ++i) mouse.Wheel(at, s.notches > 0 ? 120 : -120);
    EXPECT_EQ(engine().zoom_percent.load(), s.percent);
    const RECT z = Zoom(2);
    EXPECT_EQ(Width(z), s.width);
    EXPECT_NEAR((z.left + z.right) / 2, 960, 1);
    EXPECT_EQ(engine().zoom_active.load(), 1);
  }
  EXPECT_EQ(engine().zoom_indicator_ms.load() > 0, true);
  const RECT whole = Zoom(2);
  EXPECT_TRUE(whole.left == 0 && whole.top == 0 && whole.right == 1920 && whole.bottom == 1080);
}

TEST_F(Mouse, WheelOutsideTheSingleViewDoesNothing) {
  Layout(4);
  mouse.Wheel(kQuarter[0], 120);
  EXPECT_EQ(engine().zoom_percent.load(), 0);
  EXPECT_EQ(engine().zoom_active.load(), 0);
}

// Ten notches make P 50 and Z {480, 270, 1440, 810}. A pan moves Z by the whole distance
// from the press point, scaled by (100 - P) / 300 and the picture-to-client ratio
// (1920 / 352 across): 50 pixels left gives 45, and the odd left edge moves on to 526.
TEST_F(Mouse, OnlyEveryFourthMoveWithTheButtonHeldPans) {
  SingleView(0, kFullHd);
  for (int i = 0; i < 10; ++i) mouse.Wheel(POINT{176, 144}, 120);
  ASSERT_EQ(Zoom(0).left, 480);
  vidrack::SetMouseMoveCount(0);
  mouse.Press(POINT{200, 100});
  mouse.Move(POINT{150, 100});
  EXPECT_EQ(Zoom(0).left, 526);
  EXPECT_EQ(engine().last_x.load(), 150);
  for (int i = 0; i < 3; ++i) mouse.Move(POINT{100, 100});  // counted, not handled
  EXPECT_EQ(engine().last_x.load(), 150);
  EXPECT_EQ(Zoom(0).left, 526);
  mouse.Move(POINT{150, 100});  // the press point stays: the same distance again
  EXPECT_EQ(Zoom(0).left, 526 + 46);
  EXPECT_EQ(vidrack::MouseMoveCount(), 5);
  mouse.Move(POINT{150, 100}, 0);  // button up: not counted
  EXPECT_EQ(vidrack::MouseMoveCount(), 5);
  mouse.Release(POINT{200, 100});
  EXPECT_EQ(engine().drag_active.load(), 0);
}

TEST_F(Mouse, PanWithoutAPictureLeavesTheZoom) {
  SingleView(1, RECT{0, 0, 0, 0});
  const RECT before{10, 20, 30, 40};
  engine().zoom_rects[1].Set(before);
  vidrack::SetMouseMoveCount(0);
  mouse.Press(POINT{200, 100});
  mouse.Move(POINT{100, 50});
  mouse.Release(POINT{100, 50});
  const RECT after = Zoom(1);
  EXPECT_TRUE(after.left == 10 && after.top == 20 && after.right == 30 && after.bottom == 40);
}

// A box over the middle half of the client area asks for half the picture around its
// centre: L = 50, half sizes (1920 / 100) x 50 / 2 = 475 and (1080 / 100) x 50 / 2 = 250,
// and the odd left edge 485 moves to 486.
TEST_F(Mouse, ShiftDragDrawsAZoomBox) {
  SingleView(3, kFullHd);
  vidrack::SetMouseMoveCount(0);
  mouse.Press(POINT{88, 72}, MK_SHIFT);
  EXPECT_EQ(engine().zoom_box_mode.load(), 4);
  EXPECT_EQ(engine().draw_zoom_box.load(), 1);
  mouse.Move(POINT{264, 216}, MK_LBUTTON | MK_SHIFT);
  const RECT box = engine().zoom_box.Get();
  EXPECT_TRUE(box.left == 88 && box.top == 72 && box.right == 264 && box.bottom == 216);
  mouse.Release(POINT{264, 216}, MK_SHIFT);
  const RECT z = Zoom(3);
  EXPECT_TRUE(z.left == 486 && z.top == 290 && z.right == 1436 && z.bottom == 790)
      << z.left << "," << z.top << "," << z.right << "," << z.bottom;
  EXPECT_EQ(engine().zoom_percent.load(), 50);
  EXPECT_EQ(engine().draw_zoom_box.load(), 0);
  EXPECT_EQ(engine().drag_active.load(), 0);
  mouse.Press(POINT{88, 72});  // without Shift: a pan, and the box mode stays
  EXPECT_EQ(engine().zoom_box_mode.load(), 4);
  EXPECT_EQ(engine().draw_zoom_box.load(), 0);
}

TEST_F(Mouse, ZoomBoxWithoutAPictureLeavesTheZoomAndTheDrag) {
  SingleView(0, RECT{0, 0, 0, 0});
  const RECT before{2, 4, 6, 8};
  engine().zoom_rects[0].Set(before);
  mouse.Press(POINT{10, 10}, MK_SHIFT);
  mouse.Release(POINT{100, 100}, MK_SHIFT);
  const RECT after = Zoom(0);
  EXPECT_TRUE(after.left == 2 && after.top == 4 && after.right == 6 && after.bottom == 8);
  EXPECT_EQ(engine().drag_active.load(), 1);
  EXPECT_EQ(engine().zoom_percent.load(), 0);
}

}  // namespace

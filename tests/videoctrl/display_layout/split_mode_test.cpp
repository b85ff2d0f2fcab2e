// Changing the split mode, the rotation of the screen order and the hit test, on a
// live engine.
#include <gtest/gtest.h>

#include <array>

#include "tests/videoctrl/display_engine/engine_harness.h"

namespace {

// Loads the four atomic entries into a plain array so gtest can compare and print them.
std::array<int, 4> Map(const std::array<std::atomic<int32_t>, 4>& map) {
  return {map[0].load(), map[1].load(), map[2].load(), map[3].load()};
}
// Stores the drag-and-drop order straight into the engine's map, so a test starts from a known
// permutation without any engine call.
void SetDragDrop(CDisplayEngine& e, std::array<int, 4> values) {
  for (int i = 0; i < 4; ++i) e.drag_drop_map[i].store(values[i]);
}

TEST(SplitMode, StartsAsSixteenWithIdentityMapsAndOsdOn) {
  EngineHarness h(320, 180);
  CDisplayEngine& e = h.engine();
  EXPECT_EQ(e.split_mode.load(), 16);
  EXPECT_EQ(e.previous_split_mode.load(), 16);
  EXPECT_EQ(e.max_split_mode.load(), 16);
  EXPECT_EQ(Map(e.screen_map), (std::array<int, 4>{0, 1, 2, 3}));
  EXPECT_EQ(Map(e.drag_drop_map), (std::array<int, 4>{0, 1, 2, 3}));
  EXPECT_EQ(e.selected_tile.load(), 0);
  // Every OSD flag starts at 1 except osd_no_data, which is checked below to start at 0.
  for (auto* flag : {&e.osd_alarm, &e.osd_motion, &e.osd_sensor, &e.osd_record, &e.osd_channel_name, &e.osd_covert,
                     &e.osd_video_loss, &e.osd_resolution})
    EXPECT_EQ(flag->load(), 1);
  EXPECT_EQ(e.osd_no_data.load(), 0);
  EXPECT_EQ(e.Tile(2).frame_limit.load(), 30);
}

TEST(SplitMode, RefusesUnknownTooLargeAndOrphanedChanges) {
  EngineHarness h(320, 180);
  CDisplayEngine& e = h.engine();
  // 12 and 17 are not split modes, 25 is above max_split_mode (16), and 0 and -4 are out of range.
  // Each is refused with -1 and leaves both the current and the previous mode at 16.
  for (int mode : {12, 17, 25, 0, -4}) {
    EXPECT_EQ(e.SetSplitMode(0, mode), -1) << mode;
    EXPECT_EQ(e.split_mode.load(), 16);
    EXPECT_EQ(e.previous_split_mode.load(), 16);
  }
  // An engine built without a control refuses even a valid mode.
  EngineHarness orphan(320, 180, /*withControl=*/false);
  EXPECT_EQ(orphan.engine().SetSplitMode(0, 4), -1);
}

TEST(SplitMode, RotatesTheDragAndDropOrderToPutTheTileFirst) {
  EngineHarness h(320, 180);
  CDisplayEngine& e = h.engine();
  SetDragDrop(e, {2, 0, 3, 1});
  // Tile 3 sits at index 2 of {2, 0, 3, 1}. The screen map is the drag-and-drop order read
  // starting from that index, giving {3, 1, 2, 0}, and its front entry becomes first_drawn_tile.
  EXPECT_EQ(e.SetSplitMode(3, 4), 1);
  EXPECT_EQ(Map(e.screen_map), (std::array<int, 4>{3, 1, 2, 0}));
  EXPECT_EQ(e.first_drawn_tile.load(), 3);
  EXPECT_EQ(e.split_mode.load(), 4);

  // The maximum mode shows the drag-and-drop order unrotated, whatever the tile.
  EXPECT_EQ(e.SetSplitMode(3, 16), 1);
  EXPECT_EQ(Map(e.screen_map), (std::array<int, 4>{2, 0, 3, 1}));
  // A tile that is not in the map starts at index 0.
  EXPECT_EQ(e.SetSplitMode(7, 9), 1);
  EXPECT_EQ(Map(e.screen_map), (std::array<int, 4>{2, 0, 3, 1}));
  EXPECT_EQ(e.first_drawn_tile.load(), 2);
}

TEST(SplitMode, PreviousModeNamesTheLastMultiTileLayout) {
  EngineHarness h(320, 180);
  CDisplayEngine& e = h.engine();
  // previous_split_mode takes the mode being left only when that mode shows more than one tile. 4
  // → 1 records 4, 1 → 9 keeps 4, and 9 → 16 records 9.
  ASSERT_EQ(e.SetSplitMode(0, 4), 1);
  ASSERT_EQ(e.SetSplitMode(0, 1), 1);
  EXPECT_EQ(e.previous_split_mode.load(), 4);
  ASSERT_EQ(e.SetSplitMode(0, 9), 1);
  EXPECT_EQ(e.previous_split_mode.load(), 4);
  ASSERT_EQ(e.SetSplitMode(0, 16), 1);
  EXPECT_EQ(e.previous_split_mode.load(), 9);
}

TEST(SplitMode, ResetsZoomOfTheFirstTile) {
  EngineHarness h(320, 180);
  CDisplayEngine& e = h.engine();
  // Tile 1's source is 704 × 480 and it is zoomed to 40 percent, so the mode change has a zoom to
  // undo.
  e.source_rects[1].Set(RECT{0, 0, 704, 480});
  e.zoom_rects[1].Set(RECT{10, 10, 100, 100});
  e.zoom_active.store(1);
  e.zoom_percent.store(40);
  // After the change, tile 1's zoom rectangle reaches the source's right and bottom edges, and the
  // zoom state returns to 0.
  ASSERT_EQ(e.SetSplitMode(1, 4), 1);
  const RECT z = e.zoom_rects[1].Get();
  EXPECT_EQ(z.right, 704);
  EXPECT_EQ(z.bottom, 480);
  EXPECT_EQ(e.zoom_active.load(), 0);
  EXPECT_EQ(e.zoom_percent.load(), 0);
}

TEST(SplitMode, InitDragAndDropPosRestoresIdentity) {
  EngineHarness h(320, 180);
  CDisplayEngine& e = h.engine();
  SetDragDrop(e, {3, 2, 1, 0});
  ASSERT_EQ(e.SetSplitMode(1, 4), 1);
  // After a rotation, InitDragAndDropPos returns 0 and puts both maps back to identity and
  // first_drawn_tile back to 0.
  EXPECT_EQ(e.InitDragAndDropPos(), 0);
  EXPECT_EQ(Map(e.screen_map), (std::array<int, 4>{0, 1, 2, 3}));
  EXPECT_EQ(Map(e.drag_drop_map), (std::array<int, 4>{0, 1, 2, 3}));
  EXPECT_EQ(e.first_drawn_tile.load(), 0);
}

TEST(HitTest, FindsTheTileUnderThePointInTheWindowsLayout) {
  EngineHarness h(1920, 1080);
  CDisplayEngine& e = h.engine();
  SetDragDrop(e, {2, 0, 3, 1});
  // In mode 8 at 1920 × 1080 the cells are 480 × 270. A point is matched to a layout position with
  // half-open edges, then mapped through the screen map to a tile.
  ASSERT_EQ(e.SetSplitMode(2, 8), 1);  // screen map 2, 0, 3, 1
  EXPECT_EQ(e.HitTest(POINT{1500, 100}), 0);    // position 1
  EXPECT_EQ(e.HitTest(POINT{100, 100}), 2);     // position 0
  EXPECT_EQ(e.HitTest(POINT{1439, 809}), 2);    // last pixel of position 0
  EXPECT_EQ(e.HitTest(POINT{1440, 270}), 3);    // the right edge belongs to the next position
  // The map has only four entries, so positions from 4 on return -1. Points outside the area also
  // return -1.
  EXPECT_EQ(e.HitTest(POINT{100, 1000}), -1);   // position 4 shows no tile
  EXPECT_EQ(e.HitTest(POINT{1920, 100}), -1);   // right edge of the area
  EXPECT_EQ(e.HitTest(POINT{-1, 5}), -1);
}

}  // namespace

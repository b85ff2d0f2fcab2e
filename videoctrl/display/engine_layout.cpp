// The engine's split layout: the change of split mode with its rotation of the
// screen order, the reset of both position maps and the hit test.
#include "platform/win/window.h"
#include "videoctrl/display/display_engine.h"
#include "videoctrl/display/split_layout.h"

// A null `out` only skips the write; the result is 1 in every case.
int CDisplayEngine::CalcTileRect(RECT* out, int position, int splitMode, int width, int height) {
  if (out != nullptr) *out = display::TileRect(position, splitMode, width, height);
  return 1;
}

int CDisplayEngine::SetSplitMode(int tile, int mode) {
  if (Control() == nullptr || mode > max_split_mode.load() || !display::IsSplitMode(mode)) return -1;
  const int current = split_mode.load();
  // Single view (mode 1) is never saved, so previous_split_mode keeps the last mode other than
  // single view.
  if (current != 1) previous_split_mode.store(current);

  int start = 0;
  // At the largest mode `start` stays 0 and screen_map becomes a plain copy of drag_drop_map.
  // Otherwise the slot holding `tile` becomes position 0 and the rest follow with wrap-around. For
  // example, with an identity drag_drop_map and tile 2, the screen order is 2, 3, … then 0, 1. A
  // tile that is not found leaves `start` at 0.
  if (mode != max_split_mode.load()) {
    for (int i = 0; i < kTiles; ++i) {
      if (drag_drop_map[i].load() == tile) {
        start = i;
        break;
      }
    }
  }
  for (int i = 0; i < kTiles; ++i) screen_map[i].store(drag_drop_map[(start + i) % kTiles].load());
  const int first = screen_map[0].load();
  first_drawn_tile.store(first);
  split_mode.store(mode);

  // Every mode but single view drops the zoom. The new first tile's zoom is reset to its whole
  // source rect.
  if (mode != 1) zoom_active.store(0);
  if (ValidTile(first)) zoom_rects[first].Set(source_rects[first].Get());
  zoom_percent.store(0);
  Signal(ENGINE_EVENT_REPAINT);
  return 1;
}

int CDisplayEngine::InitDragAndDropPos() {
  for (int i = 0; i < kTiles; ++i) {
    drag_drop_map[i].store(i);
    screen_map[i].store(i);
  }
  first_drawn_tile.store(0);
  Signal(ENGINE_EVENT_REPAINT);
  return 0;
}

// Returns the tile shown at `point` in the render window's client area, or -1 outside every
// position. The rects are half-open, so a point on a shared edge goes to the right or lower tile.
int CDisplayEngine::HitTest(POINT point) const {
  RECT client{0, 0, 0, 0};
  GetClientRect(m_renderWindow, &client);
  const int mode = split_mode.load();
  for (int p = 0; p < mode && p < kTiles; ++p) {
    const RECT r = display::TileRect(p, mode, client.right - client.left, client.bottom - client.top);
    if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return screen_map[p].load();
  }
  return -1;
}

// The mouse on the video control: a press selects the tile under the pointer, a drag
// swaps two tiles, a double click toggles the single view, and in single view the wheel
// zooms, a drag pans and a drag with Shift draws a zoom box. The handlers run on the
// control's window thread and only set engine fields and signal the render thread.
#include <algorithm>
#include <atomic>

#include "platform/win/cursor.h"
#include "platform/win/tick.h"
#include "platform/win/window.h"
#include "videoctrl/control/zel_ctrl.h"
#include "videoctrl/control/zoom_steps.h"
#include "videoctrl/display/display_engine.h"

using vidrack::PanZoomRect;
using vidrack::WheelZoomRect;
using vidrack::ZoomBoxRect;

namespace {

constexpr int32_t kZoomIndicatorMs = 1500;
constexpr int32_t kZoomBoxMode = 4;
constexpr int kWheelNotch = 120;
constexpr int kZoomStep = 5;
constexpr int kMaxWheelZoom = 90;

// Counts mouse moves for every control of the process; only every fourth is handled.
std::atomic<int32_t> g_moveCounter{0};

// The point of a mouse message: two unsigned 16-bit halves of lParam.
POINT PointOf(LPARAM lParam) { return POINT{LOWORD(lParam), HIWORD(lParam)}; }

void SetHandCursor() { SetCursor(LoadCursorW(nullptr, IDC_HAND)); }

bool ValidTile(int tile) { return tile >= 0 && tile < CDisplayEngine::kTiles; }

void ShowZoomIndicator(CDisplayEngine& engine) {
  engine.zoom_indicator_ms.store(kZoomIndicatorMs);
  engine.zoom_indicator_tick.store(GetTickCount());
}

// Exchanges the last entry holding `a` with the last entry holding `b`.
template <class Map>
void SwapEntries(Map& map, int32_t a, int32_t b) {
  int at = -1, bt = -1;
  for (int i = 0; i < static_cast<int>(map.size()); ++i) {
    if (map[i].load() == a) at = i;
    if (map[i].load() == b) bt = i;
  }
  if (at < 0 || bt < 0) return;
  map[at].store(b);
  map[bt].store(a);
}

}  // namespace

namespace vidrack {
int32_t MouseMoveCount() { return g_moveCounter.load(); }
void SetMouseMoveCount(int32_t count) { g_moveCounter.store(count); }
}  // namespace vidrack

SIZE Czel_ctrl::ClientSize() const {
  RECT client{0, 0, 0, 0};
  ::GetClientRect(m_hWnd, &client);
  return SIZE{client.right - client.left, client.bottom - client.top};
}

LRESULT Czel_ctrl::OnLButtonDown(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (!m_pEngine) return 0;
  CDisplayEngine& engine = *m_pEngine;
  SetFocus();
  const POINT point = PointOf(lParam);
  const int tile = engine.HitTest(point);
  if (tile < 0) {
    engine.drag_active.store(0);
    return 0;
  }
  engine.selected_tile.store(tile);
  SetHandCursor();
  if (engine.split_mode.load() == 1) {
    engine.press_x.store(point.x);
    engine.press_y.store(point.y);
    engine.drag_active.store(1);
    if (wParam & MK_SHIFT) {
      engine.zoom_box_mode.store(kZoomBoxMode);
      engine.draw_zoom_box.store(1);
    } else {
      engine.draw_zoom_box.store(0);
    }
    engine.zoom_box.Set(RECT{0, 0, 0, 0});
  } else {
    engine.drag_source_tile.store(tile);
    engine.drag_active.store(1);
  }
  engine.Signal(ENGINE_EVENT_REPAINT);
  Fire_zel_ctrl_click(point.x, point.y);
  return 0;
}

LRESULT Czel_ctrl::OnMouseMove(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (!m_pEngine) return 0;
  CDisplayEngine& engine = *m_pEngine;
  const bool single = engine.split_mode.load() == 1;
  if (single || engine.drag_active.load() == 1) {
    ShowZoomIndicator(engine);
    SetHandCursor();
  }
  if (engine.drag_active.load() == 0 || !(wParam & MK_LBUTTON)) return 0;
  if (g_moveCounter.fetch_add(1) % 4 != 0) return 0;
  const POINT point = PointOf(lParam);
  engine.last_x.store(point.x);
  engine.last_y.store(point.y);
  if (!single) {
    engine.draw_zoom_box.store(0);
    return 0;
  }
  const POINT press{engine.press_x.load(), engine.press_y.load()};
  if ((wParam & MK_SHIFT) && engine.zoom_box_mode.load() == kZoomBoxMode) {
    engine.zoom_box.Set(RECT{press.x, press.y, point.x, point.y});
    engine.draw_zoom_box.store(1);
  } else {
    PanSelectedTile(press, point);
    engine.draw_zoom_box.store(0);
  }
  engine.Signal(ENGINE_EVENT_FRAME);
  return 0;
}

void Czel_ctrl::PanSelectedTile(POINT press, POINT at) {
  CDisplayEngine& engine = *m_pEngine;
  const int tile = engine.selected_tile.load();
  if (!ValidTile(tile)) return;
  RECT zoom = engine.zoom_rects[tile].Get();
  if (PanZoomRect(&zoom, engine.source_rects[tile].Get(), ClientSize(), engine.zoom_percent.load(), press, at))
    engine.zoom_rects[tile].Set(zoom);
}

LRESULT Czel_ctrl::OnLButtonUp(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  if (!m_pEngine || m_pEngine->drag_active.load() == 0) return 0;
  CDisplayEngine& engine = *m_pEngine;
  const POINT point = PointOf(lParam);
  if (engine.split_mode.load() == 1) {
    const POINT press{engine.press_x.load(), engine.press_y.load()};
    if ((wParam & MK_SHIFT) && engine.zoom_box_mode.load() == kZoomBoxMode) {
      ReleaseZoomBox(press, point);
    } else {
      PanSelectedTile(press, point);
      engine.draw_zoom_box.store(0);
      engine.Signal(ENGINE_EVENT_REPAINT);
      engine.drag_active.store(0);
    }
    return 0;
  }
  const int target = engine.HitTest(point);
  const int source = engine.drag_source_tile.load();
  if (target < 0 || target == source) {
    engine.drag_active.store(0);
    return 0;
  }
  SwapEntries(engine.drag_drop_map, source, target);
  SwapEntries(engine.screen_map, source, target);
  engine.first_drawn_tile.store(engine.screen_map[0].load());
  engine.Signal(ENGINE_EVENT_REPAINT);
  engine.drag_active.store(0);
  return 0;
}

// A release with Shift in zoom-box mode: the box becomes the zoomed area. A box that
// gives no usable area leaves the pointer pressed, so the next press starts afresh.
void Czel_ctrl::ReleaseZoomBox(POINT press, POINT at) {
  CDisplayEngine& engine = *m_pEngine;
  const int tile = engine.selected_tile.load();
  RECT zoom = ValidTile(tile) ? engine.zoom_rects[tile].Get() : RECT{0, 0, 0, 0};
  int percent = engine.zoom_percent.load();
  const RECT picture = ValidTile(tile) ? engine.source_rects[tile].Get() : RECT{0, 0, 0, 0};
  const bool usable = ZoomBoxRect(&zoom, &percent, picture, ClientSize(), press, at);
  engine.zoom_percent.store(percent);
  engine.draw_zoom_box.store(0);
  if (!usable) return;
  engine.zoom_rects[tile].Set(zoom);
  engine.Signal(ENGINE_EVENT_REPAINT);
  engine.drag_active.store(0);
}

LRESULT Czel_ctrl::OnLButtonDblClk(UINT, WPARAM, LPARAM lParam, BOOL&) {
  const POINT point = PointOf(lParam);
  if (m_pEngine) {
    CDisplayEngine& engine = *m_pEngine;
    int position;
    int mode;
    if (engine.split_mode.load() == 1) {
      mode = engine.previous_split_mode.load();
      position = mode == 64 ? 0 : engine.single_view_saved_position.load();
      engine.SetSplitMode(position, mode);
    } else {
      engine.single_view_saved_position.store(engine.first_drawn_tile.load());
      position = engine.HitTest(point);
      mode = 1;
      engine.SetSplitMode(position, mode);
      // Off every tile the single view shows the first tile of the order; the selection
      // follows what is shown and never becomes -1.
      engine.selected_tile.store(position >= 0 ? position : engine.screen_map[0].load());
    }
  }
  Fire_zel_ctrl_dblclick(point.x, point.y);
  return 0;
}

LRESULT Czel_ctrl::OnMouseWheel(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (!m_pEngine || m_pEngine->split_mode.load() != 1) return 0;
  CDisplayEngine& engine = *m_pEngine;
  const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
  int percent = engine.zoom_percent.load();
  if (delta == kWheelNotch) {
    if (percent >= 99) return 0;
    percent = std::min(percent + kZoomStep, kMaxWheelZoom);
  } else if (delta == -kWheelNotch) {
    if (percent > 0) percent = std::max(percent - kZoomStep, 0);
  }
  engine.zoom_percent.store(percent);
  engine.zoom_active.store(1);
  const int tile = engine.selected_tile.load();
  if (ValidTile(tile)) {
    const RECT picture = engine.source_rects[tile].Get();
    const RECT zoom = WheelZoomRect(engine.zoom_rects[tile].Get(), picture, percent);
    engine.zoom_rects[tile].Set(percent != 0 ? zoom : picture);
  }
  engine.Signal(ENGINE_EVENT_FRAME);
  ShowZoomIndicator(engine);
  return 0;
}

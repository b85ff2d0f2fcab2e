// Drawing on surfaces through drawing contexts: the zoom frame of the single view and
// the channel labels and time stamp that snapshots carry.
#include <algorithm>
#include <cmath>

#include "platform/win/window.h"
#include "videoctrl/display/display_engine.h"
#include "videoctrl/display/osd_text.h"
#include "videoctrl/display/split_layout.h"

namespace {

constexpr COLORREF kGdiRed = 0x0000FF;
constexpr COLORREF kGdiWhite = 0xFFFFFF;
constexpr COLORREF kGdiBlack = 0x000000;

// Traces the rectangle's four edges with whatever pen is selected into dc, starting and ending at
// the top-left corner.
void Outline(HDC dc, const RECT& r) {
  MoveToEx(dc, r.left, r.top, nullptr);
  LineTo(dc, r.right, r.top);
  LineTo(dc, r.right, r.bottom);
  LineTo(dc, r.left, r.bottom);
  LineTo(dc, r.left, r.top);
}

// Background mode and font are whatever the caller has already selected into dc; only the colour
// is set here.
void Text(HDC dc, int x, int y, const std::u16string& text, COLORREF colour) {
  SetTextColor(dc, colour);
  TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

// In single view, outlines the zoom box while it is being drawn. While the zoom indicator runs, it
// also draws a small inset in the lower left that stands for the whole picture, with a frame
// marking the zoomed part of it.
void CDisplayEngine::DrawZoomFrame(IDirect3DSurface9* surface, int /*unused*/) {
  if (surface == nullptr) return;
  RECT client{0, 0, 0, 0};
  GetClientRect(m_renderWindow, &client);
  HDC dc = nullptr;
  // When GetDC fails there is no DC to release and no pen yet to delete.
  if (surface->GetDC(&dc) != D3D_OK) return;
  const int lw = layout_width.load();
  const int lh = layout_height.load();
  HPEN pen = CreatePen(PS_SOLID, display::ZoomFramePenWidth(client.right, client.bottom, lw, lh), kGdiRed);
  HGDIOBJ previous = SelectObject(dc, pen);

  if (split_mode.load() == 1) {
    if (draw_zoom_box.load() == 1) Outline(dc, zoom_box.Get());
    const int t = selected_tile.load();
    const RECT s = ValidTile(t) ? source_rects[t].Get() : RECT{0, 0, 0, 0};
    const int sw = s.right - s.left;
    const int sh = s.bottom - s.top;
    // Without a picture there is no zoomed area to frame (and nothing to divide by).
    if (zoom_indicator_ms.load() > 0 && sw > 0 && sh > 0 && lw > 0 && lh > 0) {
      const RECT z = zoom_rects[t].Get();
      const LONG bottom = lh - 10;
      // The inset spans 20% of the client width and 18% of its height, and sits 10 pixels above
      // the layout bottom. Example: client 1000 x 500 and lh 600 give i = {10, 500, 210, 590}.
      const RECT i{10, bottom - static_cast<LONG>(std::trunc(client.bottom * 18 / 100.0)),
                   10 + static_cast<LONG>(std::trunc(client.right * 20 / 100.0)), bottom};
      // The products sx * kx and sy * ky are inset pixels per picture pixel, because lw and lh
      // cancel. With lw 800 and sw 400 on the 200-wide inset, the scale is 0.5.
      const float sx = static_cast<float>(i.right - i.left) / lw;
      const float kx = static_cast<float>(lw) / sw;
      const float sy = static_cast<float>(i.bottom - i.top) / lh;
      const float ky = static_cast<float>(lh) / sh;
      // The zoom edges are scaled by their distance from the picture's edges. Example: picture {0,
      // 0, 400, 300} with lh 600 (y scale 0.3) and zoom {100, 75, 300, 225} give the frame {60,
      // 522, 160, 567}.
      const RECT frame{static_cast<LONG>(i.left + (z.left - s.left) * sx * kx),
                       static_cast<LONG>(i.top + (z.top - s.top) * sy * ky),
                       static_cast<LONG>(i.right - (s.right - z.right) * sx * kx),
                       static_cast<LONG>(i.bottom - (s.bottom - z.bottom) * sy * ky)};
      Outline(dc, frame);
    }
  }
  // The pen is deselected before it is deleted, and the DC is released before the device uses the
  // surface again.
  if (previous != nullptr) SelectObject(dc, previous);
  surface->ReleaseDC(dc);
  DeleteObject(pen);
}

// Draws the OSD for each shown position: the channel label, motion or sensor mark, alarm mark and
// record mark, each gated by its osd_ switch and the tile record's flag.
void CDisplayEngine::DrawChannelLabels(IDirect3DSurface9* surface, int single) {
  if (surface == nullptr) return;
  D3DSURFACE_DESC desc{};
  surface->GetDesc(&desc);
  HDC dc = nullptr;
  if (surface->GetDC(&dc) != D3D_OK) return;
  HGDIOBJ previous = SelectObject(dc, m_labelFont);
  SetBkMode(dc, TRANSPARENT);
  const int mode = split_mode.load();
  // Positions run to the split mode, capped at kTiles; screen_map gives the tile shown at each
  // position.
  for (int p = 0; p < mode && p < kTiles; ++p) {
    // With single == 1, every mark is placed against the whole surface rather than a layout cell.
    const RECT r = single == 1 ? RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)}
                               : display::TileRect(p, mode, layout_width.load(), layout_height.load());
    const int t = screen_map[p].load();
    if (!ValidTile(t)) continue;
    const display::TileRecord& record = *m_tiles[t];
    if (osd_channel_name.load() != 0) {
      WCHAR name[display::kChannelNameChars];
      // The name is copied under the tile's lock so a concurrent writer cannot be read half-way;
      // it is then cut at the last character so ChannelLabel always gets a terminator.
      EnterCriticalSection(&m_tileLocks[t]);
      std::copy(std::begin(record.channel_name), std::end(record.channel_name), name);
      LeaveCriticalSection(&m_tileLocks[t]);
      name[display::kChannelNameChars - 1] = 0;
      const std::u16string label = display::ChannelLabel(name, t);
      // A black copy offset by one pixel acts as a shadow under the coloured label; the selected
      // tile's label is red.
      Text(dc, r.left + 6, r.top + 6, label, kGdiBlack);
      Text(dc, r.left + 5, r.top + 5, label, t == selected_tile.load() ? kGdiRed : kGdiWhite);
    }
    // Motion wins the top-right spot. While motion is set, S is never drawn, even when the motion
    // mark itself is switched off.
    if (record.motion.load() != 0) {
      if (osd_motion.load() != 0) Text(dc, r.right - 25, r.top + 5, u"M", kGdiRed);
    } else if (record.sensor.load() != 0 && osd_sensor.load() != 0) {
      Text(dc, r.right - 25, r.top + 5, u"S", kGdiRed);
    }
    if (osd_alarm.load() != 0 && record.alarm.load() != 0) Text(dc, r.left + 5, r.bottom - 25, u"A", kGdiRed);
    if (osd_record.load() != 0 && record.record.load() != 0) Text(dc, r.right - 25, r.bottom - 25, u"R", kGdiRed);
  }
  if (previous != nullptr) SelectObject(dc, previous);
  surface->ReleaseDC(dc);
}

void CDisplayEngine::DrawTimeStamp(IDirect3DSurface9* surface, int32_t seconds, int dlsFlag, int kind) {
  if (surface == nullptr) return;
  const std::u16string text = display::TimeStampText(seconds, dlsFlag, kind);
  D3DSURFACE_DESC desc{};
  surface->GetDesc(&desc);
  HDC dc = nullptr;
  if (surface->GetDC(&dc) != D3D_OK) return;
  LOGFONTW logfont{};
  GetObjectW(m_labelFont, sizeof(logfont), &logfont);
  // A private copy of the label font is made from its LOGFONT, so it can be deleted here without
  // touching m_labelFont.
  HFONT font = CreateFontIndirectW(&logfont);
  HGDIOBJ previous = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kGdiRed);
  const LONG height = static_cast<LONG>(desc.Height);
  // A band one font height tall at the bottom of the surface, with the text centred in it.
  RECT band{0, height - logfont.lfHeight, static_cast<LONG>(desc.Width), height};
  DrawTextW(dc, text.c_str(), -1, &band, DT_CENTER);
  // The font is deselected before DeleteObject, because a font still selected into a DC must not
  // be deleted.
  if (previous != nullptr) SelectObject(dc, previous);
  DeleteObject(font);
  surface->ReleaseDC(dc);
}

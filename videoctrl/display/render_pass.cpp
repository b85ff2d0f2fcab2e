// The render pass: composes the layout of every adapter in use, adds the on-screen
// display and presents it in the render window.
#include <algorithm>
#include <cmath>

#include "platform/com/hresult.h"
#include "platform/gfx/pixel_format.h"
#include "platform/win/synch.h"
#include "platform/win/tick.h"
#include "platform/win/window.h"
#include "videoctrl/display/display_engine.h"
#include "videoctrl/display/osd_text.h"
#include "videoctrl/display/picture_copy.h"
#include "videoctrl/display/split_layout.h"

namespace {

constexpr D3DCOLOR kGrey = 0xFF6E6E6Eu;
constexpr D3DCOLOR kRed = 0xFFFF0000u;
constexpr D3DCOLOR kBlack = 0xFF000000u;
constexpr D3DCOLOR kWhite = 0xFFFFFFFFu;
constexpr D3DCOLOR kDarkGreen = 0xFF006100u;
constexpr D3DCOLOR kNoDataColour = 0xEBAD4700u;

// Moves a rect by the same amount on both axes.
RECT Offset(const RECT& r, int by) { return RECT{r.left + by, r.top + by, r.right + by, r.bottom + by}; }

// Text with a black shadow one pixel right and down.
void DrawShadowedText(ID3DXFont* font, const std::u16string& text, const RECT& band, D3DCOLOR colour) {
  RECT shadow = Offset(band, 1);
  font->DrawTextW(nullptr, text.c_str(), -1, &shadow, DT_LEFT | DT_TOP, kBlack);
  RECT place = band;
  font->DrawTextW(nullptr, text.c_str(), -1, &place, DT_LEFT | DT_TOP, colour);
}

}  // namespace

// Works in two passes: each adapter in use first composes its layout and copies it into the back
// buffer, then the second pass draws the on-screen display and presents. Only the first adapter is
// used unless all_adapters is set. It returns 1 on success and E_FAIL when there are no adapters
// or a device is lost.
int CDisplayEngine::Render(int splitMode, int background) {
  if (m_adapters == nullptr) return E_FAIL;
  const DWORD now = GetTickCount();
  RECT client{0, 0, 0, 0};
  GetClientRect(m_renderWindow, &client);
  const bool everyAdapter = all_adapters.load() != 0;

  bool firstNode = true;
  for (AdapterNode* node = m_adapters; node != nullptr; node = everyAdapter ? node->next : nullptr) {
    RECT monitorRect{};
    ToMonitorRect(client, node->monitor, &monitorRect);
    // The background is composed only when asked, so otherwise unchanged positions keep what the
    // composition already holds.
    if (background == 1) ComposeBackground(node, splitMode);
    for (int p = 0; p < splitMode && p < kTiles; ++p) ComposeTile(node, p, splitMode, firstNode);
    node->device->StretchRect(node->composition, nullptr, node->back_buffer, nullptr, D3DTEXF_NONE);
    if (splitMode == 1) {
      // Counts the indicator time down by the ticks elapsed since the last pass, clamped at 0. For
      // example, 3000 ms left with 400 ms elapsed leaves 2600. The unsigned tick difference also
      // holds across a tick-count wrap.
      int left = zoom_indicator_ms.load() - static_cast<int>(now - zoom_indicator_tick.load());
      zoom_indicator_ms.store(left < 0 ? 0 : left);
      zoom_indicator_tick.store(now);
      DrawZoomIndicator(node, monitorRect);
    }
    firstNode = false;
  }

  for (AdapterNode* node = m_adapters; node != nullptr; node = everyAdapter ? node->next : nullptr) {
    DrawOsd(node);
    // A lost device asks for reinitialisation and ends the pass; adapters after this one are not
    // presented this time.
    if (node->device->Present(nullptr, nullptr, m_renderWindow, nullptr) == D3DERR_DEVICELOST) {
      Signal(ENGINE_EVENT_REINIT);
      return E_FAIL;
    }
  }
  return 1;
}

// Grey over everything; every position shows the logo inside a 2-pixel gap, red
// around the selected tile.
void CDisplayEngine::ComposeBackground(AdapterNode* node, int splitMode) {
  node->device->ColorFill(node->composition, nullptr, kGrey);
  // The fill overwrote every position, so no cached picture may be taken as still drawn.
  node->drawn.fill(DrawnPicture{});
  const int lw = layout_width.load();
  const int lh = layout_height.load();
  const int selected = selected_tile.load();
  for (int p = 0; p < splitMode; ++p) {
    // Yields the thread once every 8 positions.
    if (p % 8 == 0) Sleep(1);
    const RECT r = display::TileRect(p, splitMode, lw, lh);
    // Red fills the selected position, and the logo drawn over its inner rect leaves a 2-pixel red
    // border.
    if (p < kTiles && screen_map[p].load() == selected) node->device->ColorFill(node->composition, &r, kRed);
    const RECT inner = display::Shrink(r, 2);
    node->device->StretchRect(node->logo, nullptr, node->composition, &inner, D3DTEXF_NONE);
  }
}

void CDisplayEngine::ComposeTile(AdapterNode* node, int position, int splitMode, bool firstNode) {
  const int t = screen_map[position].load();
  if (firstNode && position % 2 == 0) Sleep(1);
  if (!ValidTile(t)) return;
  const display::TileSource source = tile_sources.Get(t);
  // A tile without a site gets nothing drawn over the background.
  if (source.site_index < 0) return;
  // A tile that is not unique takes its picture and status from its valid source tile.
  const int from = source.unique == 0 && ValidTile(source.source) ? source.source : t;
  display::TileRecord& record = *m_tiles[t];
  if (from != t) record.CopyStatusFrom(*m_tiles[from]);

  const RECT r = display::TileRect(position, splitMode, layout_width.load(), layout_height.load());
  const RECT inner = display::Shrink(r, 2);
  DrawnPicture& drawn = node->drawn[position];
  // Covert without show-covert, or no data: the tile shows the blank surface. The drawn record is
  // reset so the next real picture is drawn again.
  if ((record.covert.load() != 0 && record.status_show_covert.load() == 0) || record.no_data.load() != 0) {
    node->device->StretchRect(node->blank, nullptr, node->composition, &inner, D3DTEXF_NONE);
    drawn = DrawnPicture{};
    return;
  }
  D3DSURFACE_DESC desc{};
  node->frame->GetDesc(&desc);
  const display::Orientation orientation = display::OrientationOf(record.flip.load(), record.mirror.load());
  if (splitMode != 1 && orientation == display::Orientation::kAsIs) {
    // The upright picture of a tile among others goes straight from its store into the
    // tile, as if it had passed through the frame surface, saving two copies of it.
    const SIZE size = StretchFrameStore(from, desc.Format, desc.Width, desc.Height, node->composition, inner, drawn);
    // source_rects keeps the shown, possibly cropped, size; DrawOsd reports it as the resolution.
    if (size.cx > 0 && size.cy > 0) source_rects[t].Set(RECT{0, 0, size.cx, size.cy});
    return;
  }
  // Through the frame surface: single view covers the whole composition target, so no
  // position is taken to still hold the picture drawn there last.
  node->drawn.fill(DrawnPicture{});
  // The picture is copied out under the tile lock, so the lock is not held while the surface is
  // locked.
  if (CopyFrameStore(from, &m_workStore) != 1) return;
  D3DLOCKED_RECT locked{};
  if (node->frame->LockRect(&locked, nullptr, 0) != D3D_OK) return;
  const display::LockedRows rows{static_cast<uint8_t*>(locked.pBits), locked.Pitch, static_cast<int>(desc.Width),
                                 static_cast<int>(desc.Height), gfx::BytesPerPixel(desc.Format),
                                 desc.Format == D3DFMT_YUY2};
  const SIZE size = display::CopyToSurface(m_workStore, rows, orientation);
  node->frame->UnlockRect();
  if (size.cx <= 0 || size.cy <= 0) return;  // converted for another surface format

  const RECT picture{0, 0, size.cx, size.cy};
  source_rects[t].Set(picture);
  if (splitMode == 1) {
    const RECT zoom = zoom_rects[t].Get();
    // An empty zoom rect shows the whole picture, stretched over the whole composition.
    const RECT area = display::RectEmpty(zoom) ? picture : zoom;
    node->device->StretchRect(node->frame, &area, node->composition, nullptr, D3DTEXF_NONE);
  } else {
    node->device->StretchRect(node->frame, &picture, node->composition, &inner, D3DTEXF_NONE);
  }
}

// In single view, a small copy of the whole picture at the bottom left for a while
// after a zoom or pan, with the zoomed area framed.
void CDisplayEngine::DrawZoomIndicator(AdapterNode* node, const RECT& monitorRect) {
  if (zoom_indicator_ms.load() <= 0) return;
  const int t = screen_map[0].load();
  if (!ValidTile(t)) return;
  display::FrameStore shown{};
  {
    EnterCriticalSection(&m_tileLocks[t]);
    // Only the store's sizes are needed, so a struct copy under the lock suffices and the pixels
    // are not read.
    shown = *m_stores[t];
    LeaveCriticalSection(&m_tileLocks[t]);
  }
  if (shown.width <= 0 || shown.height <= 0) return;
  const int bottom = layout_height.load() - 10;
  // For a 1920x1080 monitor rect, the box is trunc(194.4) = 194 tall and 384 wide: from x 10 to
  // 394, ending 10 pixels above the layout bottom.
  const RECT indicator{10, bottom - static_cast<LONG>(std::trunc(monitorRect.bottom * 18 / 100.0)),
                       10 + static_cast<LONG>(std::trunc(monitorRect.right * 20 / 100.0)), bottom};
  const RECT source = source_rects[t].Get();
  // The frame surface holds the single-view picture written by ComposeTile, and source_rects gives
  // its full size.
  node->device->StretchRect(node->frame, &source, node->back_buffer, &indicator, D3DTEXF_NONE);
  DrawZoomFrame(node->back_buffer, 0);
}

// For each position, the covert text takes precedence over "No Data". Only a tile showing neither
// gets its channel name and resolution.
void CDisplayEngine::DrawOsd(AdapterNode* node) {
  const int edition = LogoEdition();
  if (node->device->BeginScene() != D3D_OK) return;
  const int mode = split_mode.load();
  const int lw = layout_width.load();
  const int lh = layout_height.load();
  for (int p = 0; p < mode && p < kTiles; ++p) {
    if (p % 2 == 0) Sleep(1);
    const RECT r = display::TileRect(p, mode, lw, lh);
    const int t = screen_map[p].load();
    if (!ValidTile(t)) continue;
    const display::TileRecord& record = *m_tiles[t];
    if (osd_covert.load() != 0 && record.covert.load() != 0 && record.status_covert_text.load() == 0) {
      RECT area = r;
      node->large_font->DrawTextW(nullptr, u"COVERT ON", -1, &area, DT_CENTER | DT_VCENTER, kWhite);
      continue;
    }
    if (osd_no_data.load() != 0 && record.no_data.load() != 0) {
      RECT area = r;
      // Edition 4 draws an empty text in place of "No Data".
      node->large_font->DrawTextW(nullptr, edition == 4 ? u"" : u"No Data", -1, &area, DT_CENTER | DT_VCENTER,
                                  kNoDataColour);
      continue;
    }
    WCHAR name[display::kChannelNameChars];
    // The name is copied under the tile lock because SetChannelName and ResetTile write it under
    // that lock.
    EnterCriticalSection(&m_tileLocks[t]);
    std::copy(std::begin(record.channel_name), std::end(record.channel_name), name);
    LeaveCriticalSection(&m_tileLocks[t]);
    name[display::kChannelNameChars - 1] = 0;
    if (osd_channel_name.load() != 0 && name[0] != 0) {
      // The selected tile's name is red, the others white.
      DrawShadowedText(node->small_font, name, RECT{r.left + 5, r.top + 5, r.right, r.top + 45},
                       t == selected_tile.load() ? kRed : kWhite);
    }
    const RECT source = source_rects[t].Get();
    if (osd_resolution.load() != 0 && source.right - source.left > 0 && source.bottom - source.top > 0) {
      DrawShadowedText(node->small_font, display::ResolutionText(source.right - source.left, source.bottom - source.top),
                       RECT{r.left + 5, r.top + 20, r.right, r.top + 40}, kDarkGreen);
    }
  }
  node->device->EndScene();
}

// The tile-source methods of the automation interface: which slot and camera each tile
// shows, and the engine's two position maps. Ranges are tested unsigned, so negative values
// are out of range; every refusal is -1 with no change.
#include "videoctrl/control/zel_ctrl.h"
#include "videoctrl/display/display_engine.h"

namespace {

constexpr ULONG kTileCount = CDisplayEngine::kTiles;
constexpr ULONG kSiteCount = 64;
constexpr ULONG kDeviceCount = 16;

bool Below(LONG value, ULONG limit) { return static_cast<ULONG>(value) < limit; }

// The first position whose map entry equals value; 0 when none does.
LONG FirstPositionOf(const std::array<std::atomic<int32_t>, CDisplayEngine::kTiles>& map, LONG value) {
  for (ULONG i = 0; i < kTileCount; ++i)
    if (map[i].load() == value) return static_cast<LONG>(i);
  return 0;
}

}  // namespace

HRESULT Czel_ctrl::vx_setsplitchannel(LONG screen_ch, LONG site_index, LONG device_ch, LONG onoff, LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = 0;
  if (LacksEngine(ret_val)) return S_OK;
  if (!Below(screen_ch, kTileCount) || !Below(site_index, kSiteCount) || !Below(device_ch, kDeviceCount)) {
    *ret_val = -1;
    return S_OK;
  }
  if (onoff == 1)
    m_pEngine->tile_sources.Map(screen_ch, site_index, device_ch);
  else
    m_pEngine->tile_sources.Unmap(screen_ch);
  // The tile's status, name, flip and mirror and its picture belong to the old source.
  m_pEngine->ResetTile(screen_ch);
  m_pEngine->ClearFrameStore(screen_ch);
  return S_OK;
}

HRESULT Czel_ctrl::vx_getsplitchannel(LONG index, LONG* result) {
  if (!result) return E_POINTER;
  *result = 0;
  if (LacksEngine(result)) return S_OK;
  if (!Below(index, kTileCount)) {
    *result = -1;
    return S_OK;
  }
  const display::TileSource source = m_pEngine->tile_sources.Get(index);
  // An unmapped tile (-1, -1) gives -1.
  *result = static_cast<LONG>((static_cast<uint32_t>(source.site_index) << 16) |
                              static_cast<uint32_t>(source.device_ch));
  return S_OK;
}

HRESULT Czel_ctrl::vx_getfirstdrawpos(LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = 0;
  if (!LacksEngine(ret_val)) *ret_val = m_pEngine->first_drawn_tile.load();
  return S_OK;
}

HRESULT Czel_ctrl::vx_getrealposition(LONG decpos, LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = 0;
  if (LacksEngine(ret_val)) return S_OK;
  *ret_val = Below(decpos, kTileCount) ? FirstPositionOf(m_pEngine->screen_map, decpos) : -1;
  return S_OK;
}

HRESULT Czel_ctrl::vx_getdecposition(LONG realpos, LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = 0;
  if (LacksEngine(ret_val)) return S_OK;
  *ret_val = Below(realpos, kTileCount) ? FirstPositionOf(m_pEngine->drag_drop_map, realpos) : -1;
  return S_OK;
}

HRESULT Czel_ctrl::vx_getdraganddropposition(LONG pos, LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = 0;
  if (LacksEngine(ret_val)) return S_OK;
  *ret_val = Below(pos, kTileCount) ? m_pEngine->drag_drop_map[pos].load() : -1;
  return S_OK;
}

HRESULT Czel_ctrl::vx_initscreenposition(const LONG* arr, LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = 0;
  if (LacksEngine(ret_val)) return S_OK;
  if (!arr) {
    *ret_val = -1;
    return S_OK;
  }
  const LONG order[kTileCount] = {arr[0], arr[1], arr[2], arr[3]};
  for (LONG position : order)
    if (!Below(position, kTileCount)) *ret_val = -1;
  for (ULONG i = 0; i < kTileCount; ++i) {
    for (ULONG k = i + 1; k < kTileCount; ++k) {
      if (order[i] == order[k]) {
        *ret_val = -1;
        return S_OK;
      }
    }
  }
  if (*ret_val == 0) {
    for (ULONG i = 0; i < kTileCount; ++i) {
      m_pEngine->drag_drop_map[i].store(order[i]);
      m_pEngine->screen_map[i].store(order[i]);
    }
  }
  // Also after a value out of range: the first drawn tile follows the screen map.
  m_pEngine->first_drawn_tile.store(m_pEngine->screen_map[0].load());
  return S_OK;
}

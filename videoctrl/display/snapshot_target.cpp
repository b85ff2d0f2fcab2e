// Snapshots of what the engine shows: a render target in the back buffer's format, built
// from the first adapter's surfaces and stamped, read by the caller under the engine lock.
#include <algorithm>

#include "platform/gfx/pixel_format.h"
#include "platform/win/synch.h"
#include "videoctrl/display/display_engine.h"
#include "videoctrl/display/picture_copy.h"

namespace {

// Enters the critical section on construction and leaves it on destruction, so every return path
// of TakeSnapshot unlocks.
class EngineLock {
 public:
  explicit EngineLock(CRITICAL_SECTION& section) : m_section(section) { EnterCriticalSection(&m_section); }
  ~EngineLock() { LeaveCriticalSection(&m_section); }
  // Copying is deleted so the section cannot be left twice.
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;

 private:
  CRITICAL_SECTION& m_section;
};

}  // namespace

// The engine lock is held from building the target through stamping it and running the reader.
// Failures return their status before any target exists: no adapter, then no back buffer, then no
// target.
SnapshotStatus CDisplayEngine::TakeSnapshot(SnapshotKind kind, const SnapshotStamp& stamp,
                                            const SnapshotReader& read) {
  EngineLock hold(m_engineLock);
  AdapterNode* node = m_adapters;
  if (node == nullptr) return SnapshotStatus::kNoAdapter;
  D3DSURFACE_DESC back{};
  if (node->back_buffer == nullptr || node->back_buffer->GetDesc(&back) != D3D_OK)
    return SnapshotStatus::kNoBackBuffer;
  IDirect3DSurface9* target = BuildSnapshot(node, kind, back);
  if (target == nullptr) return SnapshotStatus::kNoTarget;
  if (stamp.draw) DrawTimeStamp(target, stamp.seconds, stamp.dls_flag, stamp.time_format);
  // The target is released as soon as read returns, so the reader may use it only inside the call.
  if (read) read(target);
  target->Release();
  return SnapshotStatus::kDone;
}

// Creates a render target and fills it from the first adapter: the rebuilt single view for
// captures, otherwise the back buffer. Returns nullptr only when the target cannot be created.
IDirect3DSurface9* CDisplayEngine::BuildSnapshot(AdapterNode* node, SnapshotKind kind, const D3DSURFACE_DESC& back) {
  UINT width = back.Width;
  UINT height = back.Height;
  const int selected = selected_tile.load();
  const bool single = split_mode.load() == 1;
  // In single view the target takes the selected tile's picture size; with no picture it keeps the
  // back buffer's size.
  if (single && ValidTile(selected)) {
    const RECT picture = source_rects[selected].Get();
    if (!display::RectEmpty(picture)) {
      width = static_cast<UINT>(picture.right - picture.left);
      height = static_cast<UINT>(picture.bottom - picture.top);
    }
  }
  IDirect3DSurface9* target = nullptr;
  // Lockable, in the back buffer's format and multisampling, so StretchRect from the back buffer
  // and GDI drawing both apply.
  if (node->device->CreateRenderTarget(width, height, back.Format, back.MultiSampleType, back.MultiSampleQuality,
                                       TRUE, &target, nullptr) != D3D_OK)
    return nullptr;
  const RECT area{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  if (single) {
    // When a capture cannot be rebuilt, it falls back to the plain back buffer copy.
    if (kind == SnapshotKind::kCapture && ValidTile(selected) && RebuildSingleView(node, selected, target, area))
      return target;
    node->device->StretchRect(node->back_buffer, nullptr, target, nullptr, D3DTEXF_NONE);
    return target;
  }
  // In split view only the top-left layout area of the back buffer is taken, stretched over the
  // whole target.
  const RECT layout{0, 0, layout_width.load(), layout_height.load()};
  node->device->StretchRect(node->back_buffer, &layout, target, nullptr, D3DTEXF_NONE);
  return target;
}

// The tile's stored picture, flipped and mirrored like the display, stretched from its
// own size (or the zoomed area) onto the target, with the single-view labels. False when
// the tile has no picture in the surface format.
bool CDisplayEngine::RebuildSingleView(AdapterNode* node, int tile, IDirect3DSurface9* target, const RECT& area) {
  const display::TileSource source = tile_sources.Get(tile);
  // A copy tile reads the stored frames of the unique tile it shows.
  const int from = source.unique == 0 && ValidTile(source.source) ? source.source : tile;
  // The frames are copied into m_workStore; any result other than 1 means there is no picture.
  if (CopyFrameStore(from, &m_workStore) != 1) return false;
  D3DSURFACE_DESC desc{};
  node->frame->GetDesc(&desc);
  D3DLOCKED_RECT locked{};
  if (node->frame->LockRect(&locked, nullptr, 0) != D3D_OK) return false;
  // Row access to the locked frame, flagged when the surface is YUY2 so CopyToSurface can write
  // packed pixels.
  const display::LockedRows rows{static_cast<uint8_t*>(locked.pBits), locked.Pitch, static_cast<int>(desc.Width),
                                 static_cast<int>(desc.Height), gfx::BytesPerPixel(desc.Format),
                                 desc.Format == D3DFMT_YUY2};
  const display::TileRecord& record = *m_tiles[from];
  const SIZE copied =
      display::CopyToSurface(m_workStore, rows, display::OrientationOf(record.flip.load(), record.mirror.load()));
  // The frame is unlocked before it serves as a StretchRect source.
  node->frame->UnlockRect();
  if (copied.cx <= 0 || copied.cy <= 0) return false;
  const RECT zoom = zoom_rects[tile].Get();
  const bool zoomed = zoom_active.load() != 0 && !display::RectEmpty(zoom);
  // The source area is clipped to the picture actually copied; if that leaves it empty, nothing is
  // drawn.
  RECT fromArea = zoomed ? zoom : area;
  fromArea.right = std::min<LONG>(fromArea.right, copied.cx);
  fromArea.bottom = std::min<LONG>(fromArea.bottom, copied.cy);
  if (display::RectEmpty(fromArea)) return false;
  node->device->StretchRect(node->frame, &fromArea, target, nullptr, D3DTEXF_NONE);
  // single = 1, so the labels are placed against the whole target.
  DrawChannelLabels(target, 1);
  return true;
}

// The engine's operations on its tiles: frame stores under the tile locks, colour
// conversion through each tile's XviD image, and the per-tile settings.
#include <xvid.h>

#include <algorithm>
#include <cstring>

#include "platform/gfx/pixel_format.h"
#include "videoctrl/display/display_engine.h"

namespace {

// Holds a tile's critical section for the scope of a block, so every return path releases it.
class TileLock {
 public:
  explicit TileLock(CRITICAL_SECTION& section) : m_section(section) { EnterCriticalSection(&m_section); }
  ~TileLock() { LeaveCriticalSection(&m_section); }
  TileLock(const TileLock&) = delete;
  TileLock& operator=(const TileLock&) = delete;

 private:
  CRITICAL_SECTION& m_section;
};

// The decoders refuse field-coded streams, so every picture converted here is progressive:
// its chroma rows belong to consecutive luma row pairs, not to alternate fields.
constexpr int kProgressive = 0;

// Sizes up to the store limit; anything larger or non-positive is refused before XviD sees it.
bool ConvertibleSize(int width, int height) {
  return width > 0 && height > 0 && width <= display::kMaxPictureWidth && height <= display::kMaxPictureHeight;
}

// What the XviD image accepts as input (4:2:0 planes, even sizes from 16 pixels wide, rows
// at least as wide as the picture); the engine's images hold every convertible size.
bool AcceptablePlanar(int width, int height, const PlanarSource& input) {
  return width >= 16 && height >= 2 && width % 2 == 0 && height % 2 == 0 && input.y != nullptr &&
         input.u != nullptr && input.v != nullptr && input.luma_stride >= width && input.chroma_stride >= width / 2;
}

}  // namespace

// Each store operation runs under the tile lock, the same lock the render pass takes to read the
// store. The result is 1 on success and 0 for a bad tile or a refused picture.
int CDisplayEngine::StoreFrame(int tile, int camera, int width, int height, int bytesPerPixel,
                               const uint8_t* pixels) {
  if (!ValidTile(tile)) return 0;
  TileLock hold(m_tileLocks[tile]);
  return display::WritePicture(*m_stores[tile], tile, camera, width, height, bytesPerPixel, pixels) ? 1 : 0;
}

int CDisplayEngine::StoreFrameBuffer(int tile, int camera, int width, int height, int bytesPerPixel, uint8_t** buffer) {
  if (!ValidTile(tile)) return 0;
  TileLock hold(m_tileLocks[tile]);
  return display::ExchangePicture(*m_stores[tile], tile, camera, width, height, bytesPerPixel, buffer) ? 1 : 0;
}

int CDisplayEngine::ClearFrameStore(int tile) {
  if (!ValidTile(tile)) return 0;
  TileLock hold(m_tileLocks[tile]);
  return display::ClearPicture(*m_stores[tile]) ? 1 : 0;
}

int CDisplayEngine::CopyFrameStore(int tile, display::FrameStore* dest) {
  if (!ValidTile(tile) || dest == nullptr) return 0;
  TileLock hold(m_tileLocks[tile]);
  return display::CopyPicture(*m_stores[tile], *dest) ? 1 : 0;
}

// Draws the tile's stored picture straight into `area` of `target`, cropping to the smaller of the
// store and surface sizes. For example, a 1920x1088 store on a 1280x720 surface shows its top-left
// 1280x720, point-filtered into `area`. It returns {0, 0} when the store is empty or was converted
// at another bytes per pixel.
SIZE CDisplayEngine::StretchFrameStore(int tile, D3DFORMAT format, UINT width, UINT height, IDirect3DSurface9* target,
                                       const RECT& area, DrawnPicture& drawn) {
  if (!ValidTile(tile) || target == nullptr) return {0, 0};
  TileLock hold(m_tileLocks[tile]);
  const display::FrameStore& store = *m_stores[tile];
  const int bpp = gfx::BytesPerPixel(format);
  if (store.Empty() || store.bytes_per_pixel != bpp) return {0, 0};
  // Same tile, generation, format and area as the last successful draw at this position: the
  // target is taken to still hold it, so nothing is redrawn.
  if (drawn.valid && drawn.tile == tile && drawn.generation == store.generation && drawn.format == format &&
      std::memcmp(&drawn.area, &area, sizeof area) == 0)
    return drawn.size;
  LONG shownWidth = std::min<LONG>(store.width, static_cast<LONG>(width));
  const LONG shownHeight = std::min<LONG>(store.height, static_cast<LONG>(height));
  // YUY2 pixels come in pairs, so an odd width is cut to even (721 becomes 720).
  if (format == D3DFMT_YUY2) shownWidth &= ~1;
  if (shownWidth <= 0 || shownHeight <= 0) return {0, 0};
  const RECT picture{0, 0, shownWidth, shownHeight};
  // The source pitch is the packed store row, width times bytes per pixel, so the crop takes the
  // left part of each row.
  const bool done =
      D3DXLoadSurfaceFromMemory(target, nullptr, &area, store.pixels, format, static_cast<UINT>(store.width * bpp),
                                nullptr, &picture, D3DX_FILTER_POINT, 0) == D3D_OK;
  // A failed load is recorded with valid false, so the next pass draws again rather than reusing
  // the size.
  drawn = DrawnPicture{done, tile, store.generation, area, format, SIZE{shownWidth, shownHeight}};
  return {shownWidth, shownHeight};
}

// The flags are atomic words and are cleared without the lock. The name is zeroed under the tile
// lock because DrawOsd copies it under that lock. frame_limit keeps its value.
void CDisplayEngine::ResetTile(int tile) {
  if (!ValidTile(tile)) return;
  display::TileRecord& record = *m_tiles[tile];
  for (auto* flag : {&record.alarm, &record.motion, &record.sensor, &record.record, &record.covert,
                     &record.status_covert_text, &record.status_show_covert, &record.no_data, &record.flip,
                     &record.mirror})
    flag->store(0);
  {
    TileLock hold(m_tileLocks[tile]);
    std::memset(record.channel_name, 0, sizeof(record.channel_name));
  }
  // An empty source rect makes DrawOsd skip the resolution text for this tile.
  source_rects[tile].Set(RECT{0, 0, 0, 0});
}

int CDisplayEngine::SetNoData(int tile, int value) {
  if (ValidTile(tile)) m_tiles[tile]->no_data.store(value);
  return 0;
}

int CDisplayEngine::SetFlipMirror(int tile, int flip, int mirror) {
  if (!ValidTile(tile)) return 0;
  m_tiles[tile]->flip.store(flip);
  m_tiles[tile]->mirror.store(mirror);
  return 0;
}

// Copies at most kChannelNameChars - 1 characters and zero-fills the rest, so the name is always
// terminated. A 50-character name keeps its first 39, and a null name clears it.
int CDisplayEngine::SetChannelName(int tile, const WCHAR* name) {
  if (!ValidTile(tile)) return 0;
  TileLock hold(m_tileLocks[tile]);
  WCHAR* out = m_tiles[tile]->channel_name;
  int i = 0;
  for (; name != nullptr && name[i] != 0 && i < display::kChannelNameChars - 1; ++i) out[i] = name[i];
  for (; i < display::kChannelNameChars; ++i) out[i] = 0;
  return 0;
}

// Always returns 0. A valid 4:2:0 picture bound for YUY2 is converted directly by the chosen
// routine, bypassing the tile's XviD image. Every other request goes through the image: input
// first, then output to a single plane at outputStride.
int CDisplayEngine::ConvertPicture(int tile, int width, int height, const PlanarSource& input, uint8_t* output,
                                   int outputStride, int colourSpace) {
  if (!ValidTile(tile) || !ConvertibleSize(width, height)) return 0;
  bool& imageStale = m_xvidImageStale[tile];
  uint8_t* const source[4] = {const_cast<uint8_t*>(input.y), const_cast<uint8_t*>(input.u),
                              const_cast<uint8_t*>(input.v), nullptr};
  const int sourceStride[4] = {input.luma_stride, input.chroma_stride, input.chroma_stride, 0};
  const bool acceptable = AcceptablePlanar(width, height, input);
  if (acceptable && colourSpace == XVID_CSP_YUY2 && output != nullptr && outputStride >= 2 * width) {
    ChosenPlanarToYuy2()(input, width, height, output, outputStride);
    // The image no longer holds the picture last shown, so marks it stale until an acceptable
    // picture is input.
    imageStale = true;
    return 0;
  }
  // A picture the image refuses (as AcceptablePlanar foresees) leaves it its previous one.
  xvid_image_input(&m_xvidImages[tile], width, height, EdgedWidth(width), source, sourceStride, XVID_CSP_PLANAR,
                   kProgressive);
  // An acceptable picture refreshes the image. A refused one after a direct conversion leaves it
  // stale, and no output is written rather than showing the older picture still in the image.
  if (acceptable) imageStale = false;
  if (imageStale) return 0;
  uint8_t* const dest[4] = {output, nullptr, nullptr, nullptr};
  const int destStride[4] = {outputStride, 0, 0, 0};
  xvid_image_output(&m_xvidImages[tile], width, height, EdgedWidth(width), dest, destStride, colourSpace, kProgressive);
  return 0;
}

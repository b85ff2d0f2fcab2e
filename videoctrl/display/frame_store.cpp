/*
 * Implements the tile status copy and the frame-store operations: size checks in 64 bits against
 * the fixed buffer size, writing by copy, storing by buffer exchange, copying between stores and
 * clearing. Write, exchange and clear each advance `generation`, so a reader can tell the picture
 * changed; CopyPicture leaves dest.generation as it was. The engine calls these under the tile's
 * lock.
 */
#include "videoctrl/display/frame_store.h"

#include <cstdlib>
#include <cstring>

#include "videoctrl/common/memory_helpers.h"

namespace display {

// channel_name and frame_limit are not copied; only the status words and the flip and mirror flags
// are.
void TileRecord::CopyStatusFrom(const TileRecord& o) {
  status_covert_text.store(o.status_covert_text.load());
  status_show_covert.store(o.status_show_covert.load());
  alarm.store(o.alarm.load());
  motion.store(o.motion.load());
  sensor.store(o.sensor.load());
  record.store(o.record.load());
  covert.store(o.covert.load());
  no_data.store(o.no_data.load());
  flip.store(o.flip.load());
  mirror.store(o.mirror.load());
}

size_t PictureBytes(int width, int height, int bytesPerPixel) {
  if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return 0;
  // The largest picture, 1920 x 1088 x 4 = 8,355,840, equals kFrameStoreBytes exactly and is
  // accepted. 1920 x 1089 x 4 exceeds it and gives 0. The product is taken in 64 bits so large
  // factors cannot wrap to a small size.
  const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * static_cast<uint64_t>(bytesPerPixel);
  return bytes > kFrameStoreBytes ? 0 : static_cast<size_t>(bytes);
}

bool WritePicture(FrameStore& store, int tile, int camera, int width, int height, int bytesPerPixel,
                  const uint8_t* source) {
  const size_t bytes = PictureBytes(width, height, bytesPerPixel);
  if (bytes == 0 || source == nullptr) return false;
  // The buffer is allocated once at full size, so any later accepted picture fits without
  // reallocating.
  if (store.pixels == nullptr) {
    store.pixels = static_cast<uint8_t*>(MallocRetry(nullptr, kFrameStoreBytes));
    if (store.pixels == nullptr) return false;
  }
  store.tile = tile;
  store.camera = camera;
  store.width = width;
  store.height = height;
  store.bytes_per_pixel = bytesPerPixel;
  std::memcpy(store.pixels, source, bytes);
  ++store.generation;
  return true;
}

bool ExchangePicture(FrameStore& store, int tile, int camera, int width, int height, int bytesPerPixel,
                     uint8_t** buffer) {
  // The store's own buffer may be null here, in which case the caller receives null back.
  if (PictureBytes(width, height, bytesPerPixel) == 0 || buffer == nullptr || *buffer == nullptr) return false;
  uint8_t* previous = store.pixels;
  store.pixels = *buffer;
  *buffer = previous;
  store.tile = tile;
  store.camera = camera;
  store.width = width;
  store.height = height;
  store.bytes_per_pixel = bytesPerPixel;
  ++store.generation;
  return true;
}

bool CopyPicture(const FrameStore& source, FrameStore& dest) {
  // dest needs a buffer of kFrameStoreBytes, since any accepted size is copied into it.
  if (source.Empty() || dest.pixels == nullptr) return false;
  const size_t bytes = PictureBytes(source.width, source.height, source.bytes_per_pixel);
  if (bytes == 0) return false;
  dest.tile = source.tile;
  dest.camera = source.camera;
  dest.width = source.width;
  dest.height = source.height;
  dest.bytes_per_pixel = source.bytes_per_pixel;
  std::memcpy(dest.pixels, source.pixels, bytes);
  return true;
}

bool ClearPicture(FrameStore& store) {
  if (store.pixels == nullptr) return false;
  store.tile = store.camera = store.width = store.height = store.bytes_per_pixel = 0;
  // The whole buffer is zeroed, not just the last picture's bytes.
  std::memset(store.pixels, 0, kFrameStoreBytes);
  ++store.generation;
  return true;
}

}  // namespace display

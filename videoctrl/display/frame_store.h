// The per-tile records of the display: what the host set for a tile (TileRecord) and
// the last converted picture handed from the tile's decode thread to the render
// thread (FrameStore), with the bounded copies between stores.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/win/types.h"

namespace display {

// Every store buffer holds the largest picture the display draws: 1920 x 1088 at 4 bytes.
inline constexpr size_t kFrameStoreBytes = 0x7F8000;
inline constexpr int kMaxPictureWidth = 1920;
inline constexpr int kMaxPictureHeight = 1088;
inline constexpr int kChannelNameChars = 40;

// Settings of one tile. The host's thread writes them and the render thread reads
// them during a pass, so each is an atomic word; the name is read under the tile lock.
struct TileRecord {
  std::atomic<int32_t> status_covert_text{0};  // non-zero: no "COVERT ON" text
  std::atomic<int32_t> status_show_covert{0};  // non-zero: a covert tile still shows its picture
  std::atomic<int32_t> alarm{0};
  std::atomic<int32_t> motion{0};
  std::atomic<int32_t> sensor{0};
  std::atomic<int32_t> record{0};
  std::atomic<int32_t> covert{0};
  std::atomic<int32_t> no_data{0};
  WCHAR channel_name[kChannelNameChars]{};
  std::atomic<int32_t> frame_limit{30};
  std::atomic<int32_t> mirror{0};
  std::atomic<int32_t> flip{0};

  // The status words and flags the render pass copies from a unique tile to its copies.
  void CopyStatusFrom(const TileRecord& other);
};

// One converted picture: rows of width x bytes_per_pixel bytes, packed, top row first.
struct FrameStore {
  int32_t tile = 0;
  int32_t camera = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytes_per_pixel = 0;
  uint8_t* pixels = nullptr;  // kFrameStoreBytes when allocated
  uint32_t generation = 0;    // counts the stores and clears, so a reader can tell a new picture

  bool Empty() const { return width <= 0 || height <= 0 || bytes_per_pixel <= 0 || pixels == nullptr; }
};

// Bytes of a width x height picture at bytesPerPixel, or 0 when a factor is not
// positive or the picture does not fit a store buffer. Computed in 64 bits.
size_t PictureBytes(int width, int height, int bytesPerPixel);

// Writes a picture into a store (allocating its buffer on first use). False, with the
// store unchanged, for a refused size or when no buffer can be had.
bool WritePicture(FrameStore& store, int tile, int camera, int width, int height, int bytesPerPixel,
                  const uint8_t* source);
// Stores the picture held in *buffer (a buffer of kFrameStoreBytes from malloc, like the
// store's own) by exchanging buffers: the store keeps *buffer and *buffer receives the
// store's previous buffer (null before the first picture). False, with nothing exchanged,
// for a refused size or a null buffer.
bool ExchangePicture(FrameStore& store, int tile, int camera, int width, int height, int bytesPerPixel,
                     uint8_t** buffer);
// Copies a non-empty store into `dest`, whose buffer holds kFrameStoreBytes. False when
// the source is empty or holds a size no store can.
bool CopyPicture(const FrameStore& source, FrameStore& dest);
// Zeroes the numbers and the whole buffer; false when the store has no buffer.
bool ClearPicture(FrameStore& store);

// Record of one tile's decode thread: it loops while `running` is 1.
struct DecodeThreadRecord {
  std::atomic<int32_t> running{0};
  HANDLE thread = nullptr;
  DWORD thread_id = 0;
};

}  // namespace display

// Frame stores: sizes they take and refuse, copies and clearing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "videoctrl/display/frame_store.h"

namespace {

using display::FrameStore;

// Frees the store's buffer when the test ends, whichever call allocated it. std::free does nothing
// for a null pointer.
struct StoreOwner {
  FrameStore store;
  ~StoreOwner() { std::free(store.pixels); }
};

// The product is taken in 64 bits. Zero is returned for any factor that is not positive and for
// any total above the frame store's size.
TEST(FrameStore, PictureBytesRefusesNonPositiveAndOversizedFactorsIn64Bits) {
  EXPECT_EQ(display::PictureBytes(704, 480, 4), 704u * 480 * 4);
  // 1920 × 1088 × 4 = 8355840 = 0x7F8000, the largest accepted. One more row is refused.
  EXPECT_EQ(display::PictureBytes(1920, 1088, 4), 0x7F8000u);
  EXPECT_EQ(display::PictureBytes(1920, 1089, 4), 0u);
  EXPECT_EQ(display::PictureBytes(0, 480, 4), 0u);
  EXPECT_EQ(display::PictureBytes(-704, -480, 4), 0u);
  EXPECT_EQ(display::PictureBytes(65536, 65536, 1), 0u);  // wraps to 0 in 32 bits
  // 0x40000000 × 4 is 2^32, which is refused even though it does not wrap to zero in 64 bits.
  EXPECT_EQ(display::PictureBytes(0x40000000, 4, 1), 0u);
}

TEST(FrameStore, StoreCopyAndClear) {
  StoreOwner tile, work;
  std::vector<uint8_t> picture(704 * 480 * 4);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7);
  FrameStore empty_dest{};
  // Copying from a store that was never written fails.
  EXPECT_FALSE(display::CopyPicture(tile.store, empty_dest)) << "never stored";

  ASSERT_TRUE(display::WritePicture(tile.store, 2, 9, 704, 480, 4, picture.data()));
  EXPECT_EQ(tile.store.camera, 9);
  // A zero height is refused without touching the stored size fields.
  EXPECT_FALSE(display::WritePicture(tile.store, 2, 9, 704, 0, 4, picture.data()));
  EXPECT_EQ(tile.store.height, 480) << "a refused store keeps the previous picture";

  // The destination needs its own kFrameStoreBytes buffer before a copy can land in it.
  work.store.pixels = static_cast<uint8_t*>(std::calloc(display::kFrameStoreBytes, 1));
  ASSERT_TRUE(display::CopyPicture(tile.store, work.store));
  EXPECT_EQ(work.store.width, 704);
  EXPECT_EQ(work.store.bytes_per_pixel, 4);
  // The copy carries the size fields and the pixel bytes.
  EXPECT_EQ(std::vector<uint8_t>(work.store.pixels, work.store.pixels + picture.size()), picture);

  // Clearing empties the store, zeroes its pixels and leaves the buffer allocated.
  EXPECT_TRUE(display::ClearPicture(tile.store));
  EXPECT_TRUE(tile.store.Empty());
  EXPECT_NE(tile.store.pixels, nullptr) << "clearing keeps the buffer";
  EXPECT_EQ(tile.store.pixels[1000], 0);
  // A cleared store copies like one that was never written.
  EXPECT_FALSE(display::CopyPicture(tile.store, work.store));
  FrameStore never{};
  // Clearing fails when the store has no buffer.
  EXPECT_FALSE(display::ClearPicture(never));
}

// 1920 × 1088 × 4 fills kFrameStoreBytes exactly, and a single extra row is refused.
TEST(FrameStore, LargestPictureFillsTheBufferExactly) {
  StoreOwner tile;
  std::vector<uint8_t> picture(display::kFrameStoreBytes, 0x5A);
  EXPECT_TRUE(display::WritePicture(tile.store, 0, 0, 1920, 1088, 4, picture.data()));
  EXPECT_FALSE(display::WritePicture(tile.store, 0, 0, 1920, 1089, 4, picture.data()));
}

}  // namespace

// ExchangePicture places the caller's buffer in the store and returns the store's old buffer
// through the same pointer. The pixels move without being copied.
TEST(FrameStore, ExchangeHandsTheBufferOverAndTheOldOneBack) {
  StoreOwner tile;
  auto* first = static_cast<uint8_t*>(std::malloc(display::kFrameStoreBytes));
  auto* second = static_cast<uint8_t*>(std::malloc(display::kFrameStoreBytes));
  first[0] = 1;
  second[0] = 2;
  uint8_t* buffer = first;
  ASSERT_TRUE(display::ExchangePicture(tile.store, 3, 7, 352, 288, 2, &buffer));
  EXPECT_EQ(buffer, nullptr) << "the store had no buffer before";
  EXPECT_EQ(tile.store.pixels, first);
  EXPECT_EQ(tile.store.tile, 3);
  EXPECT_EQ(tile.store.camera, 7);
  EXPECT_EQ(tile.store.width, 352);
  EXPECT_EQ(tile.store.height, 288);
  EXPECT_EQ(tile.store.bytes_per_pixel, 2);

  buffer = second;
  // These are refused: too tall, a zero width, and a null buffer.
  EXPECT_FALSE(display::ExchangePicture(tile.store, 3, 7, 1920, 1089, 4, &buffer));
  EXPECT_FALSE(display::ExchangePicture(tile.store, 3, 7, 0, 288, 2, &buffer));
  uint8_t* none = nullptr;
  EXPECT_FALSE(display::ExchangePicture(tile.store, 3, 7, 352, 288, 2, &none));
  EXPECT_EQ(buffer, second) << "a refused picture keeps both buffers where they were";
  EXPECT_EQ(tile.store.pixels, first);
  EXPECT_EQ(tile.store.height, 288);

  // The store now holds the second buffer (pixels[0] is 2), and the first buffer comes back to the
  // caller. The test frees that buffer, and StoreOwner frees the second.
  ASSERT_TRUE(display::ExchangePicture(tile.store, 3, 8, 1920, 1088, 4, &buffer));
  EXPECT_EQ(buffer, first);
  EXPECT_EQ(tile.store.pixels[0], 2);
  EXPECT_EQ(tile.store.camera, 8);
  std::free(buffer);
}

// Internal: the offscreen pixel store of a top-level window.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace winplat {

struct PixelStore {
  std::mutex lock;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // width * height, rows top-down, XRGB
};

std::shared_ptr<PixelStore> MakePixelStore(int32_t width, int32_t height);
// Keeps the overlapping pixels; new area is black.
void ResizePixelStore(PixelStore& store, int32_t width, int32_t height);

}  // namespace winplat

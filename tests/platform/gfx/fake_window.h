// A stand-in for the platform's windows: each fake window has a client size and keeps
// the last picture presented to it.
#pragma once
#include <map>
#include <vector>

#include "platform/gfx/window_link.h"

// The device code reaches windows through gfx::WindowLink; this fake answers client sizes from its
// map and stores each frame it is given.
class FakeWindows final : public gfx::WindowLink {
 public:
  struct Window {
    int width = 0;
    int height = 0;
    // Row-major, width times height pixels from the last successful Present; it is empty before
    // the first one, so Pixel throws std::out_of_range.
    std::vector<uint32_t> shown;
    int presents = 0;
  };

  // The link registration lasts exactly as long as this object.
  FakeWindows() { gfx::SetWindowLink(this); }
  ~FakeWindows() override { gfx::SetWindowLink(nullptr); }

  HWND Add(int width, int height) {
    // Handles are 0x100, 0x101 and so on, taken from the map size; windows are never removed, so
    // each handle is unique.
    HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x100 + windows_.size()));
    windows_[h] = Window{width, height, {}, 0};
    return h;
  }
  Window& Get(HWND h) { return windows_.at(h); }
  // The index uses the window's current width, so after a resize, read pixels only after a new
  // Present.
  uint32_t Pixel(HWND h, int x, int y) { return Get(h).shown.at(static_cast<size_t>(y) * Get(h).width + x); }

  bool ClientSize(HWND window, int* width, int* height) override {
    auto it = windows_.find(window);
    if (it == windows_.end()) return false;
    *width = it->second.width;
    *height = it->second.height;
    return true;
  }
  bool Present(HWND window, const uint32_t* pixels, int width, int height, int pitchBytes) override {
    auto it = windows_.find(window);
    // Unknown handles and frames whose size differs from the current client size are refused, so
    // the caller must scale to the window.
    if (it == windows_.end() || width != it->second.width || height != it->second.height) return false;
    it->second.shown.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        it->second.shown[static_cast<size_t>(y) * width + x] =
            reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) + y * pitchBytes)[x];
    // Counts successful presents only.
    ++it->second.presents;
    return true;
  }

 private:
  std::map<HWND, Window> windows_;
};

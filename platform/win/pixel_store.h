// The offscreen pixel store of a top-level window: 32-bit XRGB pixels (0x00RRGGBB), rows
// top-down, sized to the window's client area and resized with it (the overlap is kept, new
// area is black; each side is capped at 8192 pixels). The drawing layer writes a window's
// picture into the store of its top-level window, at the window's place inside it, then calls
// NotifyPixelStorePresented so that whoever shows stores on screen can copy it out.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/win/types.h"

namespace winplat {
struct PixelStore;
}

// Holds the store's lock for its lifetime. Do not call window functions that change geometry
// while holding it; reading geometry is fine.
class PixelStoreLock {
 public:
  // Any window: locks the store of its top-level window. Invalid for a dead window.
  explicit PixelStoreLock(HWND window);
  ~PixelStoreLock();
  PixelStoreLock(const PixelStoreLock&) = delete;
  PixelStoreLock& operator=(const PixelStoreLock&) = delete;

  bool Valid() const { return store_ != nullptr; }
  HWND TopLevel() const { return topLevel_; }
  uint32_t* Bits() const;
  int32_t Width() const;
  int32_t Height() const;
  int32_t StridePixels() const { return Width(); }
  // The window's client area in store coordinates, clipped to the store (may be empty).
  RECT WindowArea() const { return area_; }
  // The window's client origin in store coordinates, not clipped (may lie outside the store).
  POINT WindowOrigin() const { return origin_; }

 private:
  std::shared_ptr<winplat::PixelStore> store_;
  std::unique_lock<std::mutex> lock_;
  HWND topLevel_ = nullptr;
  RECT area_{0, 0, 0, 0};
  POINT origin_{0, 0};
};

// Called on the presenting thread, with no lock held, after a store's content was presented.
using PixelStorePresentedHook = void (*)(HWND topLevel, void* context);
void SetPixelStorePresentedHook(PixelStorePresentedHook hook, void* context);
// Reports a presented store (any window: its top-level window is reported).
void NotifyPixelStorePresented(HWND window);

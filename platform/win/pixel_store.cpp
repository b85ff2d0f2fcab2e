/*
 * Keeps each top-level window's offscreen store and gives locked access to it from any window
 * inside it. PixelStoreLock finds the top-level window and the window's offset under the window
 * table lock and releases that lock. Only then does it take the store's own lock, which it holds
 * for its lifetime. The presented hook lives in one process-wide slot, which is replaced as a
 * whole under its own lock.
 */
#include "platform/win/pixel_store.h"

#include <algorithm>

#include "platform/win/pixel_store_internal.h"
#include "platform/win/window_internal.h"

namespace winplat {
namespace {

constexpr int32_t kMaxSide = 8192;

// Negative sides become 0 and larger ones 8192, so a store never exceeds 8192 x 8192 pixels.
int32_t Capped(int32_t side) { return std::clamp(side, 0, kMaxSide); }

struct PresentHook {
  std::mutex lock;
  PixelStorePresentedHook hook = nullptr;
  void* context = nullptr;
};

PresentHook& Hook() {
  static auto* hook = new PresentHook;
  return *hook;
}

// The top-level window of `window` and the window's client area in its coordinates.
std::shared_ptr<WindowRecord> TopLevelOf(HWND window, RECT* area) {
  std::lock_guard<std::mutex> guard(WindowTableLock());
  auto record = FindWindowRecordLocked(window);
  if (!record) return nullptr;
  POINT offset{0, 0};
  auto top = record;
  // Adds each window's position within its parent, up to but not including the top-level window's
  // own position, so the area ends up in the top-level client coordinates. A window at (10, 20) in
  // a child at (5, 5) of the top-level window gives offset (15, 25).
  while (top->parent != nullptr) {
    offset.x += top->rect.left;
    offset.y += top->rect.top;
    auto parent = FindWindowRecordLocked(top->parent);
    // A parent missing from the table yields null, the same as a dead window.
    if (!parent) return nullptr;
    top = parent;
  }
  if (area) {
    *area = RECT{offset.x, offset.y, offset.x + (record->rect.right - record->rect.left),
                 offset.y + (record->rect.bottom - record->rect.top)};
  }
  return top;
}

}  // namespace

std::shared_ptr<PixelStore> MakePixelStore(int32_t width, int32_t height) {
  auto store = std::make_shared<PixelStore>();
  ResizePixelStore(*store, width, height);
  return store;
}

void ResizePixelStore(PixelStore& store, int32_t width, int32_t height) {
  width = Capped(width);
  height = Capped(height);
  std::lock_guard<std::mutex> guard(store.lock);
  // An unchanged size returns early and leaves the buffer untouched.
  if (width == store.width && height == store.height) return;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  // The overlap is copied row by row because the row length changes. Resizing 4 x 3 to 2 x 5
  // copies 3 rows of 2 pixels, and the rest stays 0.
  int32_t rows = std::min(height, store.height);
  int32_t columns = std::min(width, store.width);
  for (int32_t y = 0; y < rows; ++y) {
    std::copy_n(store.pixels.data() + static_cast<size_t>(y) * store.width, columns,
                pixels.data() + static_cast<size_t>(y) * width);
  }
  store.pixels.swap(pixels);
  store.width = width;
  store.height = height;
}

}  // namespace winplat

PixelStoreLock::PixelStoreLock(HWND window) {
  RECT area;
  auto top = winplat::TopLevelOf(window, &area);
  if (!top) return;
  {
    std::lock_guard<std::mutex> guard(winplat::WindowTableLock());
    store_ = top->pixels;
    topLevel_ = top->handle;
  }
  // A missing top-level window or store leaves store_ null, so Valid is false, Bits is null and
  // both sizes are 0.
  if (!store_) return;
  lock_ = std::unique_lock<std::mutex>(store_->lock);
  origin_ = POINT{area.left, area.top};
  // The origin keeps the raw offset, while the area is clipped to the store, so a left edge of -10
  // becomes 0.
  area_ = RECT{std::clamp<LONG>(area.left, 0, store_->width), std::clamp<LONG>(area.top, 0, store_->height),
               std::clamp<LONG>(area.right, 0, store_->width), std::clamp<LONG>(area.bottom, 0, store_->height)};
}

// Members are destroyed in reverse order, so lock_ releases the mutex before store_ drops its
// reference to the store that owns that mutex.
PixelStoreLock::~PixelStoreLock() = default;

uint32_t* PixelStoreLock::Bits() const { return store_ ? store_->pixels.data() : nullptr; }
int32_t PixelStoreLock::Width() const { return store_ ? store_->width : 0; }
int32_t PixelStoreLock::Height() const { return store_ ? store_->height : 0; }

void SetPixelStorePresentedHook(PixelStorePresentedHook hook, void* context) {
  auto& entry = winplat::Hook();
  std::lock_guard<std::mutex> guard(entry.lock);
  entry.hook = hook;
  entry.context = context;
}

void NotifyPixelStorePresented(HWND window) {
  auto top = winplat::TopLevelOf(window, nullptr);
  if (!top) return;
  HWND handle;
  {
    std::lock_guard<std::mutex> guard(winplat::WindowTableLock());
    handle = top->handle;
  }
  PixelStorePresentedHook hook;
  void* context;
  {
    auto& entry = winplat::Hook();
    std::lock_guard<std::mutex> guard(entry.lock);
    hook = entry.hook;
    context = entry.context;
  }
  // The hook is copied out and called after the slot's lock is released, so it may call
  // SetPixelStorePresentedHook itself without deadlocking on that mutex.
  if (hook) hook(handle, context);
}

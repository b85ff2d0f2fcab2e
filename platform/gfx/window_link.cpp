#include "platform/gfx/window_link.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/win/pixel_store.h"
#include "platform/win/system_metrics.h"
#include "platform/win/window.h"

namespace gfx {
namespace {

// One pass over a row: the store keeps 0x00RRGGBB, so the top byte is cleared on the way,
// two pixels to a 64-bit word.
void CopyRowWithoutAlpha(const uint8_t* src, uint32_t* dst, int count) {
  constexpr uint64_t kColourBits = 0x00FFFFFF00FFFFFFull;
  auto* out = reinterpret_cast<uint8_t*>(dst);
  int x = 0;
  for (; x + 2 <= count; x += 2) {
    uint64_t pair;
    std::memcpy(&pair, src + 4 * static_cast<ptrdiff_t>(x), 8);
    pair &= kColourBits;
    std::memcpy(out + 4 * static_cast<ptrdiff_t>(x), &pair, 8);
  }
  if (x < count) {
    uint32_t pixel;
    std::memcpy(&pixel, src + 4 * static_cast<ptrdiff_t>(x), 4);
    dst[x] = pixel & 0x00FFFFFFu;
  }
}

// The platform's windows: client rectangles, and the pixel store of the top-level window,
// into which a window's picture goes at the window's place.
class PlatformWindows final : public WindowLink {
 public:
  bool ClientSize(HWND window, int* width, int* height) override {
    RECT r{};
    if (!window || !GetClientRect(window, &r)) return false;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return true;
  }

  bool Present(HWND window, const uint32_t* pixels, int width, int height, int pitchBytes) override {
    {
      PixelStoreLock store(window);
      if (!store.Valid()) return false;
      // The client origin in store coordinates (the clipped area alone loses it at the left and top).
      POINT origin{0, 0}, topOrigin{0, 0};
      if (!ClientToScreen(window, &origin) || !ClientToScreen(store.TopLevel(), &topOrigin)) return false;
      origin.x -= topOrigin.x;
      origin.y -= topOrigin.y;
      const RECT area = store.WindowArea();
      const int left = std::max<int>(area.left, origin.x), top = std::max<int>(area.top, origin.y);
      const int right = std::min<int>(area.right, origin.x + width);
      const int bottom = std::min<int>(area.bottom, origin.y + height);
      uint32_t* bits = store.Bits();
      for (int y = top; y < bottom && left < right; ++y) {
        const auto* src = reinterpret_cast<const uint8_t*>(pixels) +
                          static_cast<ptrdiff_t>(y - origin.y) * pitchBytes + 4 * static_cast<ptrdiff_t>(left - origin.x);
        CopyRowWithoutAlpha(src, bits + static_cast<ptrdiff_t>(y) * store.StridePixels() + left, right - left);
      }
    }
    NotifyPixelStorePresented(window);
    return true;
  }
};

PlatformWindows g_platformWindows;
std::atomic<WindowLink*> g_link{nullptr};

}  // namespace

void SetWindowLink(WindowLink* link) { g_link = link; }

WindowLink& CurrentWindowLink() {
  WindowLink* link = g_link.load();
  return link ? *link : g_platformWindows;
}

void PublishScreenSize(int width, int height) { SetScreenMetrics(width, height); }

}  // namespace gfx

#include "platform/gfx/window_link.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/win/pixel_store.h"
#include "platform/win/system_metrics.h"
#include "platform/win/window.h"

namespace gfx {
namespace {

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
        uint32_t* dst = bits + static_cast<ptrdiff_t>(y) * store.StridePixels() + left;
        std::memcpy(dst, src, 4 * static_cast<size_t>(right - left));
        for (int x = 0; x < right - left; ++x) dst[x] &= 0x00FFFFFFu;  // the store keeps 0x00RRGGBB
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

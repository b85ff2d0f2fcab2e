/*
 * Answers metric queries from fixed values, except the screen size, which SetScreenMetrics can
 * replace at any time. Atomics let other threads read it without a lock.
 */
#include "platform/win/system_metrics.h"

#include <atomic>

namespace {
std::atomic<int> g_screenWidth{1920};
std::atomic<int> g_screenHeight{1080};
constexpr int kIconSize = 32;
constexpr int kDoubleClickBox = 4;
constexpr UINT kDoubleClickMilliseconds = 500;
}  // namespace

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return g_screenWidth.load();
    case SM_CYSCREEN: return g_screenHeight.load();
    case SM_CXICON:
    case SM_CYICON: return kIconSize;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return kDoubleClickBox;
    default: return 0;
  }
}

void SetScreenMetrics(int width, int height) {
  // A size that is zero or less is ignored, and the previous one stays. Width and height are
  // stored separately, so a reader can briefly see a new width with an old height.
  if (width <= 0 || height <= 0) return;
  g_screenWidth = width;
  g_screenHeight = height;
}

UINT GetDoubleClickTime() { return kDoubleClickMilliseconds; }

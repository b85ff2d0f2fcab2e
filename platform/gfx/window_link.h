// Where the device meets the windows: the client size a back buffer takes, and the
// window pixels a present writes. By default the platform's own windows; tests may put
// a stand-in in their place.
#pragma once
#include "platform/gfx/gfx_types.h"

namespace gfx {

class WindowLink {
 public:
  virtual ~WindowLink() = default;
  // Client size of a live window; false for a dead or unknown handle.
  virtual bool ClientSize(HWND window, int* width, int* height) = 0;
  // Copies an X8R8G8B8 image of the window's client size into the window's pixels.
  virtual bool Present(HWND window, const uint32_t* pixels, int width, int height, int pitchBytes) = 0;
};

// Replaces the link (null restores the platform's windows). The link must outlive its use.
void SetWindowLink(WindowLink* link);
WindowLink& CurrentWindowLink();

// Tells the platform's windows the screen size (adapter 0's monitor), which their system
// metrics report.
void PublishScreenSize(int width, int height);

}  // namespace gfx

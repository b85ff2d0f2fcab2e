// The video control hosted offscreen for the benchmark: a top-level window, a site of the
// requested size in it and the control activated there, with its tiles mapped to the
// four slots. Counts the presents the render thread makes and remembers its thread.
#pragma once
#include <atomic>

#include "platform/com/control_site.h"
#include "platform/win/win.h"
#include "videoctrl/control/zel_ctrl.h"

namespace pipebench {

class RigWindow : public CWindowImpl<RigWindow> {
 public:
  BEGIN_MSG_MAP(RigWindow)
  END_MSG_MAP()
};

class ControlRig {
 public:
  ControlRig(int width, int height);
  ~ControlRig();
  ControlRig(const ControlRig&) = delete;
  ControlRig& operator=(const ControlRig&) = delete;

  // Activates the control and waits for its display to be initialised; false on failure.
  bool Start(int splitMode, int tiles);
  Czel_ctrl& Control() { return *control_.get(); }

  int64_t Presents() const { return presents_.load(); }
  int RenderThreadId() const { return render_thread_.load(); }
  // Frames counted by the decode threads so far (follows the images-per-second counter,
  // which the control's timer empties once a second).
  int64_t DecodedFrames();

 private:
  static void OnPresented(HWND, void* rig);

  RigWindow window_;
  com::ComPtr<com::ComObject<com::ControlSite>> site_;
  com::ComPtr<com::ComObject<Czel_ctrl>> control_;
  std::atomic<int64_t> presents_{0};
  std::atomic<int> render_thread_{0};
  int32_t last_pending_ = 0;
  int64_t decoded_ = 0;
  int width_;
  int height_;
};

// Handles this thread's messages, sleeps `ms` milliseconds and handles them again.
void PumpMessages(int ms);

}  // namespace pipebench

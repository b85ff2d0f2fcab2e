// `vxhost play`: plays recorder streams through the video control the way a page's script
// drives it. The control library is registered for the user when needed, the control is
// created by ProgID through the registry, activated in a host window (shown on the screen
// with --window when a display exists, offscreen otherwise) and reached only through
// IDispatch and its event connection point.
//
// The run: stream i goes to slot i and tile i of the layout; a feeder thread sends the
// pictures (and the audio) with time stamps; once a second the images-per-second figure is
// printed; click events print as they come. When every picture has been fed and decoded the
// snapshot is written and the backup stopped. The play ends on Esc, the window's close
// button, an interrupt, after --seconds, or, offscreen without --seconds, right after that.
#pragma once
#include <string>
#include <vector>

#include "host/vxhost/play_options.h"
#include "host/vxhost/control_automation.h"
#include "platform/win/types.h"

namespace vxhost {

struct ControlEvent {
  DISPID id = 0;
  std::vector<LONG> args;  // in declaration order
};

// Hooks for a host that embeds the play (the tests). Called on the play's thread, except
// OnControlEvent, which runs on the thread that raised the event.
class PlayObserver {
 public:
  virtual ~PlayObserver() = default;
  // The control shows in its window; the feeder starts next.
  virtual void OnShowing(HWND /*host_window*/, HWND /*control_window*/, const VideoControl& /*control*/) {}
  // Every picture has been fed and decoded; the snapshot and the end of the backup follow.
  virtual void OnAllShown(const VideoControl& /*control*/) {}
  virtual void OnControlEvent(const ControlEvent& /*event*/) {}
  // The backup reported a frame of `channel` dropped (on the feeder thread); offset_ms: the
  // frame's time from the start of the play.
  virtual void OnBackupDropped(int /*channel*/, int64_t /*offset_ms*/, bool /*audio*/) {}
};

struct PlayHooks {
  PlayObserver* observer = nullptr;
};

// Runs on the calling thread, which owns the windows for the run. `library`: the control
// library file. Returns the program's exit code (0, or 1 with the reason on stderr).
int RunPlay(const PlayOptions& options, const std::string& library, PlayHooks hooks = {});

}  // namespace vxhost

// Shows top-level windows on the screen: after each present the window's pixel store is
// copied into an on-screen window of the same size. Off unless a host turns it on; tests
// never do. It takes the platform's one presented-hook, and all its on-screen work runs on
// the presenting (render) thread.
#pragma once

namespace gfx {

// False when the build has no on-screen support or no display is reachable ($DISPLAY or
// $WAYLAND_DISPLAY unset); output then stays off.
bool EnableScreenOutput();
// Turns output off; the on-screen windows close at the next present or at exit.
void DisableScreenOutput();

}  // namespace gfx

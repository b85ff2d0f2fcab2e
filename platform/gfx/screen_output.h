// Shows top-level windows on the screen and takes the screen's input back into them.
//
// One screen thread owns every on-screen window (SDL2). After each present the top-level
// window's pixel store is copied into an on-screen window of the same size at the window's
// place; the window closes when its top-level window dies. The screen thread pumps the
// on-screen windows' events and turns them into window messages of the platform layer:
// mouse moves, buttons and wheel notches through InjectMouseInput on the top-level window
// (so they reach the window under the pointer, a disabled child's parent, with double
// clicks synthesised), keys as WM_KEYDOWN / WM_KEYUP (and WM_CHAR for Enter, Escape, Tab,
// Backspace and typed text) through InjectKeyInput, and the close button as WM_CLOSE
// posted to the top-level window; so is an on-screen window that another client destroyed.
// SDL's own signal handlers stay off, so SIGINT and SIGTERM remain the program's
// (quit_signals.h). A failed X11 request or a lost display never ends the process
// (screen_x11.h).
//
// Off unless a host turns it on; tests never do. It takes the platform's one presented-hook.
#pragma once

namespace gfx {

// False when the build has no on-screen support or no display is reachable ($DISPLAY or
// $WAYLAND_DISPLAY unset); output then stays off. False too once the display was lost
// (ScreenOutputLost): output cannot come back in that process.
bool EnableScreenOutput();
// Turns output off: the screen thread closes its windows and ends (a thread parked on a lost
// display is left asleep).
void DisableScreenOutput();
// True once the connection to the display was lost while output was on. The screen thread
// then asked every window it showed to close (WM_CLOSE) and parked where it met the loss,
// asleep until the process ends; nothing shows any more.
bool ScreenOutputLost();

}  // namespace gfx

// What the screen thread needs of X11 beyond SDL: a failed request or a lost connection must
// not end the process, and a window that another client destroyed must be noticed.
//
// Xlib's default handlers end the process on either: a request about a window that is gone
// (a window manager or a tool destroyed it) prints "X Error of failed request" and exits, and
// a lost connection (the server ended or dropped this client) exits from inside whatever call
// found it. The program then never completes what it was writing. With these handlers the
// screen thread hears of the loss inside the call that found it, and the program ends its own way.
#pragma once
#include <SDL.h>

namespace gfx::x11 {

// Sets the process's Xlib error handlers; call before SDL opens its connection. A failed
// request about a window already destroyed is ignored, any other is reported on stderr; a
// lost connection calls `on_lost` on the thread that found it, from inside the Xlib call that
// found it. `on_lost` may keep that thread there for good; when it returns, Xlib goes on to the
// connection's exit handler.
void InstallErrorHandlers(void (*on_lost)());

// Lets Xlib return to its caller once SDL's connection is lost, instead of ending the process;
// every later request on that connection then does nothing. Call right after SDL's video has
// started, before the connection is used further. False when SDL's video is not on X11.
bool SurviveConnectionLoss();

// The X11 id of an SDL window; 0 when it is not on X11.
unsigned long WindowId(SDL_Window* window);

// The X11 window that another client destroyed, when `event` (an SDL_SYSWMEVENT; enable those)
// reports it; 0 otherwise.
unsigned long DestroyedWindow(const SDL_Event& event);

}  // namespace gfx::x11

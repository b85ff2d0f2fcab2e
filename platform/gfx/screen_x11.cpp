#include "platform/gfx/screen_x11.h"

#include <SDL_syswm.h>
#include <errno.h>

#include <atomic>
#include <cstdio>

namespace gfx::x11 {
namespace {

std::atomic<void (*)()> g_onLost{nullptr};

// Errors arrive asynchronously, long after the request that caused them; none of them is a
// reason to end the program. Those about a window that is already gone are expected (another
// client destroyed it, or it went while a request about it was on its way) and are ignored:
// BadWindow, and BadDrawable for a window used as a drawable. Any other error means a request
// that was wrong in itself, and is reported.
int ReportRequestError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  char text[256] = "";
  XGetErrorText(display, error->error_code, text, sizeof(text));
  std::fprintf(stderr, "%s: the X server refused a request: %s (request %u.%u, resource 0x%lx)\n",
               program_invocation_short_name, text, unsigned{error->request_code}, unsigned{error->minor_code},
               error->resourceid);
  return 0;
}

// When `onLost` returns, Xlib calls the exit handler of the display next.
int ReportConnectionLost(Display*) {
  if (void (*onLost)() = g_onLost.load()) onLost();
  return 0;
}

// Returning marks the connection dead inside Xlib: later calls on it do nothing.
void ReturnFromConnectionLoss(Display*, void*) {}

bool WindowInfo(SDL_Window* window, SDL_SysWMinfo* info) {
  SDL_VERSION(&info->version);
  return window != nullptr && SDL_GetWindowWMInfo(window, info) == SDL_TRUE && info->subsystem == SDL_SYSWM_X11;
}

}  // namespace

void InstallErrorHandlers(void (*on_lost)()) {
  g_onLost.store(on_lost);
  XSetErrorHandler(&ReportRequestError);
  XSetIOErrorHandler(&ReportConnectionLost);
}

// SDL names its connection only through a window: a hidden one is made for the moment.
bool SurviveConnectionLoss() {
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
  SDL_SysWMinfo info;
  const bool onX11 = WindowInfo(probe, &info);
  if (onX11) XSetIOErrorExitHandler(info.info.x11.display, &ReturnFromConnectionLoss, nullptr);
  if (probe != nullptr) SDL_DestroyWindow(probe);
  return onX11;
}

unsigned long WindowId(SDL_Window* window) {
  SDL_SysWMinfo info;
  return WindowInfo(window, &info) ? info.info.x11.window : 0;
}

unsigned long DestroyedWindow(const SDL_Event& event) {
  if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr || event.syswm.msg->subsystem != SDL_SYSWM_X11)
    return 0;
  const XEvent& x = event.syswm.msg->msg.x11.event;
  return x.type == DestroyNotify ? x.xdestroywindow.window : 0;
}

}  // namespace gfx::x11

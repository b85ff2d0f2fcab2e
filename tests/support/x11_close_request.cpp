/*
 * Builds a ClientMessage of type WM_PROTOCOLS whose first data word is the WM_DELETE_WINDOW atom,
 * sends it to the window, and flushes so the request leaves before the call returns.
 */
#include "tests/support/x11_close_request.h"

#include <X11/Xlib.h>

namespace testsupport {

void send_close_request(Display* display, unsigned long window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

}  // namespace testsupport

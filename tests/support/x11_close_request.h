// Presses the close button of an X11 top-level window as a window manager does: sends the
// window the WM_DELETE_WINDOW message of the window-manager protocol. The program that owns
// the window decides what closing means; the window itself stays until that program acts.
#pragma once

struct _XDisplay;  // Xlib's Display, kept out of the including file with its macros

namespace testsupport {

void send_close_request(_XDisplay* display, unsigned long window);

}  // namespace testsupport

// Presses the close button of the top-level window named NAME as a window manager does.
//   x11_close_window NAME    (the display from $DISPLAY; exit status 1 when no such window)
#include <X11/Xlib.h>

#include <cstring>

#include "tests/support/x11_close_request.h"

namespace {

Window FindNamed(Display* display, Window parent, const char* name) {
  char* found = nullptr;
  if (XFetchName(display, parent, &found) && found != nullptr) {
    const bool same = std::strcmp(found, name) == 0;
    XFree(found);
    if (same) return parent;
  }
  Window root = 0, up = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window result = 0;
  for (unsigned int i = 0; i < count && result == 0; ++i) result = FindNamed(display, children[i], name);
  if (children != nullptr) XFree(children);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  const Window window = FindNamed(display, DefaultRootWindow(display), argv[1]);
  if (window == 0) {
    XCloseDisplay(display);
    return 1;
  }
  testsupport::send_close_request(display, window);
  XCloseDisplay(display);
  return 0;
}

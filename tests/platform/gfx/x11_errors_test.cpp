// The screen's X error handler, on a virtual X server: a request about a window that is
// already gone is passed over in silence, any other failed request is reported on stderr,
// and neither ends the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/gfx/screen_x11.h"
#include "tests/support/reference_tools.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server.h"

// After the other headers: Xlib defines macros (None, Status, Bool) they would not survive.
#include <X11/Xlib.h>

namespace {

// What the process writes to stderr while `work` runs.
std::string StderrOf(const std::filesystem::path& file, const std::function<void()>& work) {
  fflush(stderr);
  const int kept = dup(2);
  const int capture = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(capture, 2);
  close(capture);
  work();
  fflush(stderr);
  dup2(kept, 2);
  close(kept);
  const std::vector<uint8_t> bytes = testsupport::read_file(file);
  return std::string(bytes.begin(), bytes.end());
}

TEST(X11Errors, OnlyRequestsAboutGoneWindowsPassInSilence) {
  TESTSUPPORT_REQUIRE_TOOL("Xvfb");
  testsupport::TempDir dir;
  testsupport::XServer server("64x64x24", dir.path() / "xvfb.log");
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  gfx::x11::InstallErrorHandlers(nullptr);
  Display* display = XOpenDisplay(server.display().c_str());
  ASSERT_NE(display, nullptr);
  const Window root = DefaultRootWindow(display);
  const Window gone = XCreateSimpleWindow(display, root, 0, 0, 8, 8, 0, 0, 0);
  XDestroyWindow(display, gone);
  const GC gc = DefaultGC(display, DefaultScreen(display));

  struct Case {
    const char* what;
    std::function<void()> request;
    std::string reported;  // empty: nothing is said
  };
  const Case cases[] = {
      {"a gone window mapped", [&] { XMapWindow(display, gone); }, ""},
      {"a gone window drawn on", [&] { XFillRectangle(display, gone, gc, 0, 0, 1, 1); }, ""},
      {"a pixmap of depth 0", [&] { XFreePixmap(display, XCreatePixmap(display, root, 1, 1, 0)); }, "BadValue"},
      {"a property with no name", [&] { XDeleteProperty(display, root, 0); }, "BadAtom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string said = StderrOf(dir.path() / "stderr.txt", [&] {
      c.request();
      XSync(display, False);  // the error arrives here
    });
    if (c.reported.empty()) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find(": the X server refused a request: " + c.reported), std::string::npos) << said;
    }
  }
  EXPECT_NE(XInternAtom(display, "STILL_CONNECTED", False), 0u) << "the connection goes on";
  XCloseDisplay(display);
}

}  // namespace

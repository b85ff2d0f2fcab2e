// Screen output on a virtual X server that goes away: once the display was lost, output
// cannot be turned on again, neither while the screen thread is parked where it met the loss
// nor after output was turned off. A second screen thread would run on SDL's video as the
// loss left it, with the connection's lock held by the parked thread, and wait for ever.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/gfx/screen_output.h"
#include "tests/support/reference_tools.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server.h"

namespace {

// Exit codes of the child that plays one case; 0 when output was refused as it should be.
enum Outcome { kRefused = 0, kNoServer, kNoOutput, kLossNotSeen, kEnabledAgain, kLossForgotten };
constexpr const char* kSaid[] = {"output refused", "Xvfb did not start", "output did not start",
                                 "the loss was not seen", "output was turned on again",
                                 "the loss was forgotten"};

// Turns output on, ends the X server as a crash does and waits until the screen thread met the
// loss; then asks for output again, after turning it off first when `disable_first`.
Outcome EnableAfterALostDisplay(bool disable_first) {
  testsupport::TempDir dir("screen-output");
  testsupport::XServer server("320x240x24", dir.path() / "xvfb.log");
  if (server.display().empty()) return kNoServer;
  testsupport::ScopedEnv display("DISPLAY", server.display());
  testsupport::ScopedEnv no_wayland("WAYLAND_DISPLAY", "");
  if (!gfx::EnableScreenOutput()) return kNoOutput;
  server.Crash();
  // The screen thread looks at the display's input every few milliseconds; a loaded machine
  // may run it late, so the wait gives up only after seconds.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!gfx::ScreenOutputLost() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!gfx::ScreenOutputLost()) return kLossNotSeen;
  if (disable_first) gfx::DisableScreenOutput();
  if (gfx::EnableScreenOutput()) return kEnabledAgain;
  return gfx::ScreenOutputLost() ? kRefused : kLossForgotten;
}

// Each case in a process of its own: SDL's video and the parked thread stay as the loss left
// them until that process ends, and an output that came back would hang it (the alarm ends it).
TEST(ScreenOutput, IsRefusedOnceTheDisplayWasLost) {
  TESTSUPPORT_REQUIRE_TOOL("Xvfb");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool disable_first : {false, true}) {
    SCOPED_TRACE(disable_first ? "after output was turned off" : "while the screen thread is parked");
    EXPECT_EXIT(
        {
          alarm(120);
          const Outcome outcome = EnableAfterALostDisplay(disable_first);
          std::fprintf(stderr, "%s\n", kSaid[outcome]);
          std::fflush(stderr);
          _exit(outcome);
        },
        testing::ExitedWithCode(kRefused), "");
  }
}

}  // namespace

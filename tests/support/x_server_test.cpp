// The tests' virtual X server leaves no socket behind, whether it is stopped or crashes: a
// stopped server removes its socket itself, the socket a crashed one leaves is removed by the
// helper.
#include "tests/support/x_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/reference_tools.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(XServer, EndsWithoutLeavingItsSocket) {
  TESTSUPPORT_REQUIRE_TOOL("Xvfb");
  testsupport::TempDir dir;
  for (const bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "crashed" : "stopped");
    testsupport::XServer server("64x64x24", dir.path() / "xvfb.log");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const std::string socket = server.socket_path().string();
    struct stat running {};
    ASSERT_EQ(lstat(socket.c_str(), &running), 0) << socket;
    if (crash) server.Crash();
    else server.Stop();
    EXPECT_EQ(server.removed_left_socket(), crash)
        << (crash ? "the crashed server's socket was not found left behind" : "Xvfb left its socket when stopped");
    // A server started meanwhile by another test may have a socket of the same name.
    struct stat after {};
    EXPECT_FALSE(lstat(socket.c_str(), &after) == 0 && after.st_ino == running.st_ino) << socket << " left behind";
  }
}

}  // namespace

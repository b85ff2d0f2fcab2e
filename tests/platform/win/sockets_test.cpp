// The socket layer's start-up and clean-up come in pairs: versions from 1.1 are taken (above
// 2.2 the layer offers 2.2), and a clean-up without a start-up left is refused.
#include "platform/win/sockets.h"

#include <gtest/gtest.h>

#include "platform/win/last_error.h"

namespace {

TEST(Sockets, StartUpTakesVersionsFromOneOne) {
  struct Case {
    WORD requested;
    int result;
    WORD granted;
  } const cases[] = {
      {0x0202, 0, 0x0202}, {0x0101, 0, 0x0101}, {0x0002, 0, 0x0002}, {0x0303, 0, 0x0202},
      {0x0001, WSAVERNOTSUPPORTED, 0}, {0x0100, WSAVERNOTSUPPORTED, 0}, {0x0000, WSAVERNOTSUPPORTED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    WSADATA data{0xFFFF, 0xFFFF};
    ASSERT_EQ(WSAStartup(c.requested, &data), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(data.wVersion, c.granted);
    EXPECT_EQ(data.wHighVersion, 0x0202);
    EXPECT_EQ(WSACleanup(), 0);
  }
}

TEST(Sockets, EveryStartUpIsEndedOnce) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(0x0202, &data), 0);
  ASSERT_EQ(WSAStartup(0x0202, nullptr), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), 0);
  SetLastError(0);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSANOTINITIALISED));
}

}  // namespace

/*
 * Counts WSAStartup calls process-wide, and WSACleanup counts them down. Versions are reported
 * capped at 2.2, and no socket state is set up.
 */
#include "platform/win/sockets.h"

#include <atomic>

#include "platform/win/last_error.h"

namespace {

constexpr WORD kHighestVersion = 0x0202;
std::atomic<int> g_startups{0};

}  // namespace

int WSAStartup(WORD versionRequested, WSADATA* data) {
  const int major = versionRequested & 0xFF;
  // The minor version is in the high byte: 0x0202 is 2.2, 0x0101 is 1.1, and 0x0003 asks for 3.0,
  // which is answered with 2.2.
  const int minor = versionRequested >> 8;
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  if (data) {
    data->wVersion = major > 2 || (major == 2 && minor > 2) ? kHighestVersion : versionRequested;
    data->wHighVersion = kHighestVersion;
  }
  g_startups.fetch_add(1);
  return 0;
}

int WSACleanup() {
  int count = g_startups.load();
  // Decrements only while the count is positive. compare_exchange_weak reloads count on
  // contention, so the count never drops below zero.
  while (count > 0 && !g_startups.compare_exchange_weak(count, count - 1)) {
  }
  if (count <= 0) {
    SetLastError(WSANOTINITIALISED);
    return SOCKET_ERROR;
  }
  return 0;
}

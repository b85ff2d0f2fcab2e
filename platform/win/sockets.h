// Windows Sockets start-up and clean-up. Nothing here opens a socket: programs that start
// the socket layer before they use it, and end it after, get the matching pair, which on
// this platform only keeps count (the system's sockets need no start-up).
#pragma once
#include "platform/win/types.h"

inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int SOCKET_ERROR = -1;

struct WSADATA {
  WORD wVersion;      // the version the caller will use
  WORD wHighVersion;  // the highest version the layer offers
};

// Version 2.2, written as 0x0202 (minor in the high byte); earlier versions than 1.1 are
// refused with WSAVERNOTSUPPORTED. Returns 0, or the error number itself.
int WSAStartup(WORD versionRequested, WSADATA* data);
// 0 after a matching WSAStartup; SOCKET_ERROR (with WSANOTINITIALISED as the last error)
// when every start-up has already been ended.
int WSACleanup();

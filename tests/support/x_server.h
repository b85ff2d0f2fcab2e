// A virtual X server (Xvfb) of a test's own, on the first free display. It ends as a session
// ends a server (SIGTERM), which removes its socket in /tmp/.X11-unix; a test that needs the
// server to vanish as a crashed one does kills it and the socket it leaves is removed here.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace testsupport {

class XServer {
 public:
  // Starts Xvfb with one screen of `screen` ("640x480x24") and waits (seconds at most) until
  // it names its display; its messages go to `log`.
  XServer(const std::string& screen, const std::filesystem::path& log);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N"; empty when the server did not start.
  const std::string& display() const { return display_; }
  // The socket clients connect to, /tmp/.X11-unix/XN; empty when the server did not start.
  std::filesystem::path socket_path() const;

  // Asks the server to end and waits for it; kills it when it has not ended within seconds.
  void Stop();
  // Ends it at once as a crash does, every client dropped, then removes the files it left.
  void Crash();
  // Whether ending the server found its socket left behind and removed it: a stopped server
  // removes its own, a crashed one cannot.
  bool removed_left_socket() const { return removed_left_socket_; }

 private:
  bool WaitEnd();
  void RemoveLeftovers();

  pid_t pid_ = -1;
  std::string display_;
  ino_t socket_inode_ = 0;  // of the socket while the server ran, to tell it from a later server's
  bool removed_left_socket_ = false;
};

}  // namespace testsupport

#include "tests/support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// How long a start or an end may take on a loaded machine before the test gives up on it.
constexpr auto kPatience = std::chrono::seconds(30);

// The server writes its display number and a newline to this descriptor once it listens.
constexpr int kDisplayFd = 3;

// The display number Xvfb writes to the -displayfd pipe; empty when none came in time.
std::string ReadDisplayNumber(int fd) {
  std::string number;
  const auto give_up = Clock::now() + kPatience;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()).count();
    if (left <= 0) return "";
    pollfd readable{fd, POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    char c = 0;
    if (ready <= 0 || read(fd, &c, 1) != 1) return "";
    if (c == '\n') return number;
    number.push_back(c);
  }
}

// Whether a server accepts connections on the socket at `path`.
bool Listening(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return connected;
}

}  // namespace

XServer::XServer(const std::string& screen, const std::filesystem::path& log) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv_text = {"Xvfb", "-displayfd", std::to_string(kDisplayFd), "-screen", "0", screen,
                                        // Without -noreset the server resets whenever its last client
                                        // leaves, and drops a connection made during the reset.
                                        "-noreset", "-nolisten", "tcp"};
  std::vector<char*> argv = ArgvOf(argv_text);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_adddup2(&actions, ends[1], kDisplayFd);  // the copy is kept across exec
  // A group of its own: a terminal's Ctrl-C meant for the test does not reach the server first.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  if (posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(ends[1]);
  const std::string number = pid_ > 0 ? ReadDisplayNumber(ends[0]) : "";
  close(ends[0]);
  if (number.empty()) {
    Crash();
    return;
  }
  display_ = ":" + number;
  struct stat socket_file {};
  if (lstat(socket_path().c_str(), &socket_file) == 0) socket_inode_ = socket_file.st_ino;
}

XServer::~XServer() { Stop(); }

std::filesystem::path XServer::socket_path() const {
  return display_.empty() ? std::filesystem::path() : std::filesystem::path("/tmp/.X11-unix/X" + display_.substr(1));
}

void XServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!WaitEnd()) {
    Crash();
    return;
  }
  RemoveLeftovers();
  pid_ = -1;
}

void XServer::Crash() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  RemoveLeftovers();
  pid_ = -1;
}

bool XServer::WaitEnd() {
  const auto give_up = Clock::now() + kPatience;
  while (Clock::now() < give_up) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Only this server's files: a server started since may already use the same display number,
// with a socket of its own (another inode, accepting) and a lock file naming its own process.
void XServer::RemoveLeftovers() {
  if (display_.empty()) return;
  const std::string socket = socket_path().string();
  struct stat socket_file {};
  if (socket_inode_ != 0 && lstat(socket.c_str(), &socket_file) == 0 && socket_file.st_ino == socket_inode_ &&
      !Listening(socket))
    removed_left_socket_ = unlink(socket.c_str()) == 0;
  const std::string lock = "/tmp/.X" + display_.substr(1) + "-lock";
  pid_t owner = 0;
  if (std::ifstream(lock) >> owner && owner == pid_) unlink(lock.c_str());
}

}  // namespace testsupport

// `scripts/run --window` under a virtual X server: the view appears in a real window whose
// four tiles show the four sample streams, and closing the window the way a window
// manager's close button does ends vxhost with status 0.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/videoctrl/probe/reference_tools.h"

// After the test headers: Xlib defines macros (None, Status, Bool) that they would not survive.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kViewWidth = 960;
constexpr int kViewHeight = 540;
const char* const kSampleNames[] = {"cam1-testsrc", "cam2-testsrc2", "cam3-smptebars", "cam4-rgbtestsrc"};

// A child process in its own process group, ended (with the group) when still running.
class Child {
 public:
  Child(std::vector<std::string> argv, const std::vector<std::string>& extra_env, const fs::path& output,
        int pipe_write_fd = -1) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    (void)pipe_write_fd;  // inherited as it is
    if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  ~Child() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Started() const { return pid_ > 0; }
  // The exit status once the child ends within `timeout`; empty otherwise.
  std::optional<int> WaitExit(std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
};

// The X server's display number, written by Xvfb to the pipe given by -displayfd.
std::optional<std::string> ReadDisplay(int fd, std::chrono::seconds timeout) {
  std::string text;
  const auto deadline = Clock::now() + timeout;
  fcntl(fd, F_SETFL, O_NONBLOCK);
  while (Clock::now() < deadline) {
    char c;
    const ssize_t n = read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') return ":" + text;
      text.push_back(c);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return std::nullopt;
}

// A viewable top-level window of the view's size.
Window FindViewWindow(Display* display) {
  Window root_return, parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable && a.width == kViewWidth &&
          a.height == kViewHeight)
        found = children[i];
    }
    XFree(children);
  }
  return found;
}

struct Rgb {
  double r = 0, g = 0, b = 0;
  double DistanceTo(const Rgb& o) const { return (std::abs(r - o.r) + std::abs(g - o.g) + std::abs(b - o.b)) / 3; }
};

struct Quadrant {
  Rgb mean;
  double spread = 0;  // standard deviation of the green samples
};

std::array<Quadrant, 4> QuadrantsOf(Display* display, Window window) {
  std::array<Quadrant, 4> quadrants{};
  XImage* image = XGetImage(display, window, 0, 0, kViewWidth, kViewHeight, AllPlanes, ZPixmap);
  if (!image) return quadrants;
  for (int q = 0; q < 4; ++q) {
    const int x0 = (q % 2) * kViewWidth / 2, y0 = (q / 2) * kViewHeight / 2;
    double sum_g2 = 0;
    int n = 0;
    Rgb sum;
    // The tile's inner part, away from borders and labels.
    for (int y = y0 + 30; y < y0 + kViewHeight / 2 - 30; y += 2)
      for (int x = x0 + 30; x < x0 + kViewWidth / 2 - 30; x += 2) {
        const unsigned long p = XGetPixel(image, x, y);
        const double r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        sum.r += r;
        sum.g += g;
        sum.b += b;
        sum_g2 += g * g;
        ++n;
      }
    quadrants[size_t(q)].mean = {sum.r / n, sum.g / n, sum.b / n};
    quadrants[size_t(q)].spread = std::sqrt(std::max(0.0, sum_g2 / n - (sum.g / n) * (sum.g / n)));
  }
  XDestroyImage(image);
  return quadrants;
}

// The mean colour of a sample stream's pictures, decoded by ffmpeg.
Rgb StreamMean(const fs::path& stream) {
  int status = 0;
  const fs::path rgb = fs::path(stream).replace_extension(".rgb");
  RunCommand("ffmpeg -v error -y -i " + stream.string() + " -f rawvideo -pix_fmt rgb24 " + rgb.string(), &status);
  const std::vector<uint8_t> bytes = ReadWholeFile(rgb);
  Rgb sum;
  const size_t pixels = bytes.size() / 3;
  for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
    sum.r += bytes[i];
    sum.g += bytes[i + 1];
    sum.b += bytes[i + 2];
  }
  return pixels ? Rgb{sum.r / double(pixels), sum.g / double(pixels), sum.b / double(pixels)} : Rgb{};
}

// Asks the window to close, as a window manager does for its close button.
void SendCloseRequest(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

TEST(HostRunWindow, FourTilesShowTheFourStreamsAndClosingEndsVxhost) {
  for (const char* tool : {"Xvfb", "ffmpeg", "x264"}) REQUIRE_TOOL(tool);
  TempDir dir;
  int display_pipe[2];
  ASSERT_EQ(pipe(display_pipe), 0);
  Child server({"Xvfb", "-displayfd", std::to_string(display_pipe[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
               {}, dir.path() / "xvfb.log", display_pipe[1]);
  close(display_pipe[1]);
  ASSERT_TRUE(server.Started());
  const std::optional<std::string> display_name = ReadDisplay(display_pipe[0], std::chrono::seconds(20));
  close(display_pipe[0]);
  ASSERT_TRUE(display_name) << ReadWholeFile(dir.path() / "xvfb.log").size();

  const fs::path samples = dir.path() / "samples";
  const fs::path output = dir.path() / "run.out";
  Child run({"bash", std::string(PROJECT_SOURCE_DIR) + "/scripts/run", "--window", "--out", (dir.path() / "out").string()},
            {"DISPLAY=" + *display_name, "VIDRACK_RUN_BUILD=" + std::string(PROJECT_BINARY_DIR),
             "VIDRACK_SAMPLES=" + samples.string(), "VIDRACK_REGISTRY_ROOT=" + (dir.path() / "registry").string(),
             "SDL_AUDIODRIVER=dummy"},
            output);
  ASSERT_TRUE(run.Started());
  const auto run_output = [&] {
    const std::vector<uint8_t> b = ReadWholeFile(output);
    return std::string(b.begin(), b.end());
  };

  Display* display = XOpenDisplay(display_name->c_str());
  ASSERT_NE(display, nullptr);
  Window window = 0;
  for (auto deadline = Clock::now() + std::chrono::seconds(120); !window && Clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    window = FindViewWindow(display);
  }
  ASSERT_NE(window, 0u) << "no window of the view appeared\n" << run_output();

  std::vector<Rgb> streams;
  for (const char* name : kSampleNames) streams.push_back(StreamMean(samples / (std::string(name) + ".264")));

  // The tiles fill as the pictures arrive; look until every quadrant shows its stream.
  std::array<Quadrant, 4> quadrants{};
  std::array<int, 4> shows{};
  bool all_shown = false;
  for (auto deadline = Clock::now() + std::chrono::seconds(20); !all_shown && Clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    quadrants = QuadrantsOf(display, window);
    all_shown = true;
    for (size_t q = 0; q < 4; ++q) {
      shows[q] = -1;
      double best = 1e9;
      for (size_t s = 0; s < streams.size(); ++s)
        if (const double d = quadrants[q].mean.DistanceTo(streams[s]); d < best) {
          best = d;
          shows[q] = static_cast<int>(s);
        }
      all_shown = all_shown && quadrants[q].spread > 20 && best < 25 && shows[q] == static_cast<int>(q);
    }
  }
  for (size_t q = 0; q < 4; ++q)
    EXPECT_EQ(shows[q], static_cast<int>(q)) << "quadrant " << q << " mean " << quadrants[q].mean.r << ","
                                             << quadrants[q].mean.g << "," << quadrants[q].mean.b << " spread "
                                             << quadrants[q].spread;
  EXPECT_TRUE(all_shown) << run_output();

  SendCloseRequest(display, window);
  const std::optional<int> status = run.WaitExit(std::chrono::seconds(30));
  XCloseDisplay(display);
  ASSERT_TRUE(status) << "vxhost did not end after the close request\n" << run_output();
  EXPECT_EQ(*status, 0) << run_output();
  EXPECT_NE(run_output().find("run: output in"), std::string::npos) << run_output();
}

}  // namespace

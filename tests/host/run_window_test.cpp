// vxhost's window under a virtual X server. `scripts/run --window`: the view appears in a real
// window whose four tiles show the four sample streams, and closing the window the way a
// window manager's close button does ends vxhost with status 0. A window destroyed by another
// client, or the X server gone, in the middle of a play with a backup: vxhost still completes
// the backup's files and the snapshot, and ends on its own (status 0, or 1 with a message when
// the display was lost) instead of aborting.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/x11_close_request.h"
#include "tests/support/x_server.h"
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
  Child(std::vector<std::string> argv, const std::vector<std::string>& extra_env, const fs::path& output) {
    std::vector<std::string> env_text;
    // The extra variables replace inherited ones of the same name (the first match is the one read).
    auto overridden = [&extra_env](const std::string& entry) {
      for (const std::string& extra : extra_env) {
        const size_t name_end = extra.find('=');
        if (entry.compare(0, name_end + 1, extra, 0, name_end + 1) == 0) return true;
      }
      return false;
    };
    for (char** e = environ; *e; ++e) {
      if (!overridden(*e)) env_text.emplace_back(*e);
    }
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> env = testsupport::ArgvOf(env_text);
    std::vector<char*> args = testsupport::ArgvOf(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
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

// Windows come and go while the program starts: a request about one that is gone fails
// (BadWindow) and is simply not answered, instead of ending the test program.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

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

// A picture reduced to the mean colours of an 8 x 8 grid of cells.
constexpr int kGrid = 8;
using Cells = std::array<double, kGrid * kGrid * 3>;

// The cells of an RGB picture (width x height, 3 bytes a pixel, rows top-down) read through
// `pixel(x, y, channel)`.
template <class Pixel>
Cells CellsOf(int width, int height, Pixel pixel) {
  Cells cells{};
  for (int cy = 0; cy < kGrid; ++cy)
    for (int cx = 0; cx < kGrid; ++cx) {
      double sum[3] = {0, 0, 0};
      int n = 0;
      for (int y = cy * height / kGrid; y < (cy + 1) * height / kGrid; y += 2)
        for (int x = cx * width / kGrid; x < (cx + 1) * width / kGrid; x += 2) {
          for (int c = 0; c < 3; ++c) sum[c] += pixel(x, y, c);
          ++n;
        }
      for (int c = 0; c < 3; ++c) cells[size_t((cy * kGrid + cx) * 3 + c)] = sum[c] / std::max(n, 1);
    }
  return cells;
}

// Mean distance per colour sample over the inner 6 x 6 cells (the outer ring holds the
// tile's border and labels).
double CellDistance(const Cells& a, const Cells& b) {
  double d = 0;
  int n = 0;
  for (int cy = 1; cy < kGrid - 1; ++cy)
    for (int cx = 1; cx < kGrid - 1; ++cx)
      for (int c = 0; c < 3; ++c, ++n) {
        const size_t i = size_t((cy * kGrid + cx) * 3 + c);
        d += std::abs(a[i] - b[i]);
      }
  return d / n;
}

struct Quadrant {
  Cells cells{};
  double spread = 0;  // standard deviation of the green samples
};

std::array<Quadrant, 4> QuadrantsOf(Display* display, Window window) {
  std::array<Quadrant, 4> quadrants{};
  XImage* image = XGetImage(display, window, 0, 0, kViewWidth, kViewHeight, AllPlanes, ZPixmap);
  if (!image) return quadrants;
  for (int q = 0; q < 4; ++q) {
    const int x0 = (q % 2) * kViewWidth / 2, y0 = (q / 2) * kViewHeight / 2;
    const auto pixel = [&](int x, int y, int c) {
      return double((XGetPixel(image, x0 + x, y0 + y) >> (16 - 8 * c)) & 0xFF);
    };
    quadrants[size_t(q)].cells = CellsOf(kViewWidth / 2, kViewHeight / 2, pixel);
    double sum = 0, sum2 = 0;
    int n = 0;
    for (int y = 20; y < kViewHeight / 2 - 20; y += 3)
      for (int x = 20; x < kViewWidth / 2 - 20; x += 3) {
        const double g = pixel(x, y, 1);
        sum += g;
        sum2 += g * g;
        ++n;
      }
    quadrants[size_t(q)].spread = std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n)));
  }
  XDestroyImage(image);
  return quadrants;
}

// The cells of every picture of a sample stream, decoded by ffmpeg.
std::vector<Cells> StreamCells(const fs::path& stream, int width, int height) {
  int status = 0;
  const fs::path rgb = fs::path(stream).replace_extension(".rgb");
  RunCommand("ffmpeg -v error -y -i " + stream.string() + " -f rawvideo -pix_fmt rgb24 " + rgb.string(), &status);
  const std::vector<uint8_t> bytes = testsupport::read_file(rgb);
  const size_t picture = size_t(width) * size_t(height) * 3;
  std::vector<Cells> cells;
  for (size_t at = 0; at + picture <= bytes.size(); at += picture)
    cells.push_back(CellsOf(width, height, [&](int x, int y, int c) {
      return double(bytes[at + (size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)]);
    }));
  return cells;
}

// The text of a file, empty when it cannot be read.
std::string FileText(const fs::path& path) {
  const std::vector<uint8_t> bytes = testsupport::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// Each case on an X server of its own.
class HostRunWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "ffmpeg", "x264"}) TESTSUPPORT_REQUIRE_TOOL(tool);
    StartServer();
  }

  void StartServer() {
    server_ = std::make_unique<testsupport::XServer>("1280x800x24", dir_.path() / "xvfb.log");
    ASSERT_FALSE(server_->display().empty()) << FileText(dir_.path() / "xvfb.log");
    display_name_ = server_->display();
  }
  // The X server ends as a crashed or killed one does, dropping every client.
  void KillServer() {
    server_->Crash();
    server_.reset();
  }

  TempDir dir_;
  std::unique_ptr<testsupport::XServer> server_;
  std::optional<std::string> display_name_;
};

TEST_F(HostRunWindow, FourTilesShowTheFourStreamsAndClosingEndsVxhost) {
  const TempDir& dir = dir_;
  const std::optional<std::string>& display_name = display_name_;

  const fs::path samples = dir.path() / "samples";
  const fs::path output = dir.path() / "run.out";
  Child run({"bash", std::string(PROJECT_SOURCE_DIR) + "/scripts/run", "--window", "--out", (dir.path() / "out").string()},
            // SDL's session-bus client keeps blocks until the process ends: no leak check in the window child.
            {"DISPLAY=" + *display_name, "ASAN_OPTIONS=detect_leaks=0",
             "VIDRACK_RUN_BUILD=" + std::string(PROJECT_BINARY_DIR),
             "VIDRACK_SAMPLES=" + samples.string(), "VIDRACK_REGISTRY_ROOT=" + (dir.path() / "registry").string(),
             "SDL_AUDIODRIVER=dummy"},
            output);
  ASSERT_TRUE(run.Started());
  const auto run_output = [&] {
    const std::vector<uint8_t> b = testsupport::read_file(output);
    return std::string(b.begin(), b.end());
  };

  // The script makes its sample streams first (ffmpeg and x264), which takes minutes on a loaded
  // machine; the window is looked for once it says it plays.
  for (auto deadline = Clock::now() + std::chrono::seconds(300);
       run_output().find("run: playing in a window") == std::string::npos && Clock::now() < deadline;)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_NE(run_output().find("run: playing in a window"), std::string::npos) << run_output();

  XSetErrorHandler(IgnoreXErrors);
  Display* display = XOpenDisplay(display_name->c_str());
  ASSERT_NE(display, nullptr);
  Window window = 0;
  for (auto deadline = Clock::now() + std::chrono::seconds(120); !window && Clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    window = FindViewWindow(display);
  }
  ASSERT_NE(window, 0u) << "no window of the view appeared\n" << run_output();

  std::vector<std::vector<Cells>> streams;
  for (const char* name : kSampleNames) streams.push_back(StreamCells(samples / (std::string(name) + ".264"), 352, 288));

  // The tiles fill as the pictures arrive; look until every quadrant shows a picture of its
  // own stream (tile i, in reading order, shows stream i).
  std::array<Quadrant, 4> quadrants{};
  std::array<int, 4> shows{};
  std::array<double, 4> distance{};
  bool all_shown = false;
  for (auto deadline = Clock::now() + std::chrono::seconds(20); !all_shown && Clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    quadrants = QuadrantsOf(display, window);
    all_shown = true;
    for (size_t q = 0; q < 4; ++q) {
      shows[q] = -1;
      distance[q] = 1e9;
      for (size_t s = 0; s < streams.size(); ++s)
        for (const Cells& picture : streams[s])
          if (const double d = CellDistance(quadrants[q].cells, picture); d < distance[q]) {
            distance[q] = d;
            shows[q] = static_cast<int>(s);
          }
      all_shown = all_shown && quadrants[q].spread > 20 && distance[q] < 12 && shows[q] == static_cast<int>(q);
    }
  }
  for (size_t q = 0; q < 4; ++q)
    EXPECT_EQ(shows[q], static_cast<int>(q)) << "quadrant " << q << ": distance " << distance[q] << ", spread "
                                             << quadrants[q].spread;
  EXPECT_TRUE(all_shown) << run_output();

  testsupport::send_close_request(display, window);
  const std::optional<int> status = run.WaitExit(std::chrono::seconds(30));
  XCloseDisplay(display);
  ASSERT_TRUE(status) << "vxhost did not end after the close request\n" << run_output();
  EXPECT_EQ(*status, 0) << run_output();
  EXPECT_NE(run_output().find("run: output in"), std::string::npos) << run_output();
}

// Pictures of a backup file's video that ffprobe decodes; -1 when it warns or fails.
int DecodedPictures(const fs::path& avi, std::string* said) {
  int status = 0;
  *said = RunCommand("ffprobe -v warning -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
                         testsupport::quoted(avi),
                     &status);
  if (status != 0) return -1;
  char* end = nullptr;
  const long pictures = std::strtol(said->c_str(), &end, 10);
  const bool only_the_count = end != said->c_str() && std::string(end).find_first_not_of(" \n") == std::string::npos;
  return only_the_count ? static_cast<int>(pictures) : -1;
}

// What the window sees in the middle of a play with a backup: each way of losing the window,
// after about two seconds of pictures.
TEST_F(HostRunWindow, AWindowDestroyedOrADisplayLostStillCompletesTheFiles) {
  for (const char* tool : {"xdotool", "ffprobe"}) TESTSUPPORT_REQUIRE_TOOL(tool);
  constexpr int kPictures = 300;  // 10 s at 30 a second: the play is always cut short
  const char* const kCameras[] = {"gate", "yard"};
  std::vector<std::string> streams;
  for (const char* source : {"testsrc", "smptebars"}) {
    const fs::path folder = dir_.path() / source;
    fs::create_directories(folder);
    const fs::path clip = testsupport::make_test_clip(folder, 176, 144, kPictures, source);
    const fs::path stream = testsupport::encode_x264(folder, clip, 176, 144, kCameras[streams.size()],
                                                     "--bframes 0 --weightp 0 --ref 1 --keyint 30", "30");
    ASSERT_FALSE(stream.empty()) << source;
    streams.push_back(stream.string());
  }

  const struct {
    const char* what;
    bool kill_server;  // else the window is destroyed (xdotool windowclose)
    int status;
  } cases[] = {{"window destroyed", false, 0}, {"display lost", true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!server_) StartServer();
    const fs::path folder = dir_.path() / c.what;
    const fs::path backup = folder / "backup";
    const fs::path snapshot = folder / "view.bmp";
    const fs::path output = folder / "play.out";
    fs::create_directories(folder);
    const std::vector<std::string> env = {"DISPLAY=" + *display_name_, "ASAN_OPTIONS=detect_leaks=0",
                                          "VIDRACK_REGISTRY_ROOT=" + (dir_.path() / "registry").string(),
                                          "SDL_AUDIODRIVER=dummy"};
    Child play({VXHOST_PATH, "play", "--window", "--realtime", "--backup", backup.string(), "--snapshot",
                snapshot.string(), streams[0], streams[1]},
               env, output);
    ASSERT_TRUE(play.Started());
    // Two figures printed: the window shows and pictures have been fed for about two seconds.
    const auto figures = [&] {
      const std::string text = FileText(output);
      size_t count = 0;
      for (size_t at = text.find("images per second"); at != std::string::npos; at = text.find("images per second", at + 1))
        ++count;
      return count;
    };
    for (auto deadline = Clock::now() + std::chrono::seconds(60); figures() < 2 && Clock::now() < deadline;)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GE(figures(), 2u) << FileText(output);

    if (c.kill_server) {
      KillServer();
    } else {
      int status = 0;
      const std::string said = RunCommand("DISPLAY=" + *display_name_ +
                                              " xdotool search --sync --onlyvisible --name '^vxhost$' windowclose",
                                          &status);
      ASSERT_EQ(status, 0) << said;
    }
    const std::optional<int> status = play.WaitExit(std::chrono::seconds(30));
    ASSERT_TRUE(status) << "vxhost did not end\n" << FileText(output);
    const std::string said = FileText(output);
    EXPECT_EQ(*status, c.status) << said;
    EXPECT_EQ(said.find("connection to the display was lost") != std::string::npos, c.kill_server) << said;

    for (size_t i = 0; i < streams.size(); ++i) {
      const fs::path base = backup / ("CH0" + std::to_string(i + 1) + "_" + kCameras[i]);
      std::string probe;
      const int pictures = DecodedPictures(base.string() + ".avi", &probe);
      // At least the first whole second is written; the second being collected is not.
      EXPECT_GE(pictures, 30) << base << ": " << probe;
      EXPECT_LE(pictures, kPictures) << base << ": " << probe;
      const std::string sami = FileText(base.string() + ".smi");
      EXPECT_NE(sami.find("</SAMI>", sami.size() > 16 ? sami.size() - 16 : 0), std::string::npos) << base << "\n" << sami;
    }
    const std::string bitmap = FileText(snapshot);
    EXPECT_TRUE(bitmap.size() > 54 && bitmap.compare(0, 2, "BM") == 0) << "no snapshot\n" << said;
  }
}

}  // namespace

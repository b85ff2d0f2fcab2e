// The start-up program run as its own process with the Korean settings: on an X server of
// its own, what the screen shows is what the dialog drew, and Enter, a click on OK and the
// close button answer it; without a display the terminal answers it, the end of the input
// closes it with a message, and SIGTERM or SIGHUP ends it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/icon.h"
#include "platform/win/pixel_store.h"
#include "platform/win/window.h"
#include "startup/dialog_items.h"
#include "startup/startup_dlg.h"
#include "startup/startup_icon.h"
#include "tests/startup/screen/child_process.h"
#include "tests/startup/startup_test_support.h"
#include "tests/support/reference_tools.h"
#include "tests/support/x_server.h"

namespace {

namespace fs = std::filesystem;
using startup_test::ChildProcess;
using startup_test::RunToEnd;
using startup_test::ScopedEnv;
using startup_test::TempDir;
using startup_test::WriteBytes;

constexpr const char* kEnglish = "[GENERAL]\nCODEPAGE=1252\n[TEXT]\nTEXT_RUN_AX=run erase activex program\nTEXT_OK=OK\n";
constexpr const char* kKoreanText = "ActiveX 삭제 프로그램 실행";
constexpr const char* kKoreanOk = "확인";
constexpr std::chrono::seconds kPatience{60};

// 0x00RRGGBB pixels, rows top first.
struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

class StartupProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = root_.path() / "program";
    fs::create_directories(program_ / "lang");
    fs::copy_file(STARTUP_PROGRAM_PATH, program_ / "Startup");
    fs::copy_file(STARTUP_STANDIN_PATH, program_ / "Clearkit.exe");
    WriteBytes(program_ / "lang" / "english.lan", kEnglish);
    WriteBytes(program_ / "lang" / "korean.lan",
               startup_test::Encode(std::string("[GENERAL]\nCODEPAGE=949\n[TEXT]\nTEXT_RUN_AX=") + kKoreanText +
                                        "\nTEXT_OK=" + kKoreanOk + "\n",
                                    "CP949"));
    const fs::path settings = root_.path() / "data" / "Viewer" / "olvexa.dll";
    fs::create_directories(settings.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(settings.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE SETUP(oem, sub_oem, cap_path, cap_type, backup_path, avi_path, language,"
                           " timeformat, osd_name, osd_res, mute, volume);"
                           "INSERT INTO SETUP VALUES('A','A','c','JPG','b','a','Korean',0,1,1,0,10);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }

  // A failed case shows what the program printed (a sanitizer's report included).
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << WhatItSaid();
  }

  std::vector<std::string> Environment(const std::string& display) const {
    std::vector<std::string> env{"XDG_DATA_HOME=" + (root_.path() / "data").string(),
                                 "STARTUP_TEST_RECORD=" + Record().string(), "WAYLAND_DISPLAY",
                                 "ASAN_OPTIONS=detect_leaks=0"};
    env.push_back(display.empty() ? std::string("DISPLAY") : "DISPLAY=" + display);
    return env;
  }
  std::unique_ptr<ChildProcess> Start(const std::string& display, const std::string& input = "") {
    return std::make_unique<ChildProcess>(std::vector<std::string>{(program_ / "Startup").string()},
                                          Environment(display), input, Out().string(), Err().string());
  }
  fs::path Record() const { return root_.path() / "started"; }
  // The program's own output, for a failure message.
  std::string WhatItSaid() const {
    return "stdout:\n" + startup_test::ReadBytes(Out()) + "\nstderr:\n" + startup_test::ReadBytes(Err());
  }
  // In an address-checking build the program runs without the leak check: the display
  // libraries keep blocks of their own to the end (the message bus, unloaded drivers). Its own
  // code is leak-checked in process by the dialog tests.
  fs::path Out() const { return root_.path() / "stdout"; }
  fs::path Err() const { return root_.path() / "stderr"; }
  bool SiblingStarted() {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!fs::exists(Record())) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Ended of its own accord (not killed), with status 0.
  static bool EndedCleanly(ChildProcess& child) {
    const auto status = child.Wait(kPatience);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  }
  bool Printed(const fs::path& file, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (startup_test::ReadBytes(file).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  TempDir root_;
  fs::path program_;
};

// Without a display.

TEST_F(StartupProgram, WithoutADisplayNoInputEndsWithAMessage) {
  auto startup = Start("", "/dev/null");
  ASSERT_TRUE(EndedCleanly(*startup));
  const std::string out = startup_test::ReadBytes(Out());
  EXPECT_NE(out.find(kKoreanText), std::string::npos) << out;
  EXPECT_NE(out.find(kKoreanOk), std::string::npos) << out;
  EXPECT_NE(startup_test::ReadBytes(Err()).find("closed without starting anything"), std::string::npos);
  EXPECT_FALSE(fs::exists(Record()));
}

TEST_F(StartupProgram, WithoutADisplayTheTerminalAnswers) {
  const struct {
    const char* keys;
    bool starts;
  } cases[] = {{"\n", true}, {"\x1b", false}, {"x\r", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.keys)));
    auto startup = Start("");
    ASSERT_TRUE(Printed(Out(), kKoreanOk));
    startup->Write(c.keys);
    ASSERT_TRUE(EndedCleanly(*startup));
    if (c.starts) EXPECT_TRUE(SiblingStarted());
    else EXPECT_FALSE(fs::exists(Record()));
    fs::remove(Record());
  }
}

// SIGHUP comes when the terminal or the session the program runs in is closed.
TEST_F(StartupProgram, SigtermAndSighupEndTheDialog) {
  for (int number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    fs::remove(Out());  // the prompt looked for below is the new program's
    auto startup = Start("");
    ASSERT_TRUE(Printed(Out(), kKoreanOk));
    startup->Signal(number);
    EXPECT_TRUE(EndedCleanly(*startup)) << WhatItSaid();  // through the message loop, not killed by the signal
    EXPECT_FALSE(fs::exists(Record()));
  }
}

// On an X server of the test's own.

class StartupOnScreen : public StartupProgram {
 protected:
  void SetUp() override {
    StartupProgram::SetUp();
    for (const char* tool : {"Xvfb", "xwd", "xwininfo", "xdotool", "ffmpeg"}) TESTSUPPORT_REQUIRE_TOOL(tool);
    server_ = std::make_unique<testsupport::XServer>("640x480x24", root_.path() / "xvfb.err");
    display_ = server_->display();
    ASSERT_FALSE(display_.empty()) << startup_test::ReadBytes(root_.path() / "xvfb.err");
  }

  int Tool(const std::vector<std::string>& argv) {
    return RunToEnd(argv, {"DISPLAY=" + display_, "ASAN_OPTIONS=detect_leaks=0"}, (root_.path() / "tool.out").string(),
                    (root_.path() / "tool.err").string());
  }
  std::string ToolOutput() { return startup_test::ReadBytes(root_.path() / "tool.out"); }
  // The dialog's _NET_WM_ICON as xprop reads it: width, height, then 0xAARRGGBB pixels row by
  // row; empty while the window has none.
  std::vector<uint32_t> ShownIcon() {
    std::vector<uint32_t> values;
    if (Tool({"xprop", "-name", "Viewer", "-notype", "-f", "_NET_WM_ICON", "32c", "=$0+\n", "_NET_WM_ICON"}) != 0)
      return values;
    const std::string out = ToolOutput();
    const size_t equals = out.find("_NET_WM_ICON=");
    if (equals == std::string::npos) return values;
    std::istringstream numbers(out.substr(equals + 13));
    uint64_t value = 0;
    char comma = 0;
    while (numbers >> value) {
      values.push_back(static_cast<uint32_t>(value));
      numbers >> comma;
    }
    return values;
  }
  std::string ToolErrors() { return startup_test::ReadBytes(root_.path() / "tool.err"); }

  // Gives the dialog the keyboard, then types a key through the server's test extension, as
  // a keyboard would. A key sent as an event addressed to the window would race the dialog:
  // the press closes it, and the release then names a window that is gone.
  bool PressKey(const std::string& key) {
    return Tool({"xdotool", "search", "--onlyvisible", "--name", "^Viewer$", "windowfocus", "--sync"}) == 0 &&
           Tool({"xdotool", "key", "--clearmodifiers", key}) == 0;
  }

  // The dialog's place on the screen, once it is shown.
  bool DialogPlace(RECT* place) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (Tool({"xwininfo", "-name", "Viewer"}) != 0 || ToolOutput().find("IsViewable") == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string info = ToolOutput();
    auto field = [&](const std::string& name) {
      const size_t at = info.find(name + ":");
      return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size() + 1);
    };
    *place = RECT{field("Absolute upper-left X"), field("Absolute upper-left Y"), 0, 0};
    place->right = place->left + field("Width");
    place->bottom = place->top + field("Height");
    return place->right > place->left;
  }
  Image Screenshot() {
    const fs::path xwd = root_.path() / "screen.xwd";
    const fs::path raw = root_.path() / "screen.bgra";
    Image shot;
    if (Tool({"xwd", "-root", "-silent", "-out", xwd.string()}) != 0) return shot;
    if (RunToEnd({"ffmpeg", "-v", "error", "-y", "-i", xwd.string(), "-f", "rawvideo", "-pix_fmt", "bgra",
                  raw.string()},
                 {}, "/dev/null", (root_.path() / "ffmpeg.err").string()) != 0)
      return shot;
    const std::string bytes = startup_test::ReadBytes(raw);
    if (bytes.size() != 640u * 480u * 4u) return shot;
    shot.width = 640;
    shot.height = 480;
    for (size_t i = 0; i < bytes.size(); i += 4)
      shot.rgb.push_back(static_cast<uint8_t>(bytes[i + 2]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                         static_cast<uint8_t>(bytes[i]));
    return shot;
  }
  // The dialog drawn in this process with the same program folder and settings.
  Image DrawnDialog() {
    ScopedEnv data("XDG_DATA_HOME", (root_.path() / "data").string());
    CStartupDlg dialog(startup_test::SystemFolder(program_), startup_test::SystemFolder(root_.path() / "none"));
    Image drawn;
    dialog.SetShownHook([&](HWND window) {
      UpdateWindow(window);
      PixelStoreLock store(window);
      drawn.width = store.Width();
      drawn.height = store.Height();
      drawn.rgb.assign(store.Bits(), store.Bits() + static_cast<size_t>(drawn.width) * drawn.height);
      PostMessageW(window, WM_CLOSE, 0, 0);
    });
    dialog.DoModal();
    return drawn;
  }
  static bool ShowsAt(const Image& shot, const Image& drawn, POINT at) {
    if (shot.rgb.empty() || at.x < 0 || at.y < 0 || at.x + drawn.width > shot.width || at.y + drawn.height > shot.height)
      return false;
    for (int y = 0; y < drawn.height; ++y)
      for (int x = 0; x < drawn.width; ++x)
        if (shot.At(at.x + x, at.y + y) != (drawn.At(x, y) & 0xFFFFFF)) return false;
    return true;
  }

  // The X server ends as a crashed or killed one does, dropping every client.
  void KillServer() { server_->Crash(); }

  std::unique_ptr<testsupport::XServer> server_;
  std::string display_;
};

TEST_F(StartupOnScreen, TheScreenShowsTheDrawnDialogAndEnterStartsTheSibling) {
  const Image drawn = DrawnDialog();
  ASSERT_GT(drawn.width, 0);
  auto startup = Start(display_);
  RECT place{};
  ASSERT_TRUE(DialogPlace(&place)) << WhatItSaid();
  EXPECT_EQ(place.right - place.left, drawn.width);
  EXPECT_EQ(place.bottom - place.top, drawn.height);
  Image shot;
  const auto end = std::chrono::steady_clock::now() + kPatience;
  do {
    shot = Screenshot();
  } while (!ShowsAt(shot, drawn, POINT{place.left, place.top}) && std::chrono::steady_clock::now() < end);
  ASSERT_TRUE(ShowsAt(shot, drawn, POINT{place.left, place.top}));
  // The Hangul line stands in the label's place: not the dialog's face colour there.
  size_t inked = 0;
  for (int y = 33; y < 48; ++y)
    for (int x = 54; x < 299; ++x) inked += shot.At(place.left + x, place.top + y) != 0xF0F0F0;
  EXPECT_GT(inked, 100u);

  ASSERT_TRUE(PressKey("Return")) << ToolErrors();
  EXPECT_TRUE(SiblingStarted());
  EXPECT_TRUE(EndedCleanly(*startup));
}

TEST_F(StartupOnScreen, AClickOnOkStartsTheSibling) {
  auto startup = Start(display_);
  RECT place{};
  ASSERT_TRUE(DialogPlace(&place)) << WhatItSaid();
  // The middle of the OK button (145, 37, 50 x 14 dialog units), pointed at and then clicked.
  const int x = place.left + (145 + 25) * 7 / 4;
  const int y = place.top + (37 + 7) * 15 / 8;
  ASSERT_EQ(Tool({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "sleep", "1", "click", "1"}), 0);
  EXPECT_TRUE(SiblingStarted());
  EXPECT_TRUE(EndedCleanly(*startup));
}

// The program's icon reaches its window on the screen, where window managers and task bars take
// it from.
TEST_F(StartupOnScreen, TheScreenWindowCarriesTheProgramsIcon) {
  TESTSUPPORT_REQUIRE_TOOL("xprop");
  const IconImage* icon = GetIconImage(LoadStartupIcon());
  ASSERT_NE(icon, nullptr);
  std::vector<uint32_t> expected{static_cast<uint32_t>(icon->width), static_cast<uint32_t>(icon->height)};
  expected.insert(expected.end(), icon->pixels.begin(), icon->pixels.end());
  auto startup = Start(display_);
  RECT place{};
  ASSERT_TRUE(DialogPlace(&place)) << WhatItSaid();
  std::vector<uint32_t> shown = ShownIcon();
  for (const auto end = std::chrono::steady_clock::now() + kPatience;
       shown != expected && std::chrono::steady_clock::now() < end; shown = ShownIcon())
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GE(shown.size(), 2u) << "no _NET_WM_ICON: " << ToolOutput();
  EXPECT_EQ(shown[0], expected[0]);
  EXPECT_EQ(shown[1], expected[1]);
  EXPECT_TRUE(shown == expected) << "the icon's pixels differ";
  ASSERT_TRUE(PressKey("Escape")) << ToolErrors();
  EXPECT_TRUE(EndedCleanly(*startup));
}

TEST_F(StartupOnScreen, TheCloseButtonEndsItWithoutStartingAnything) {
  auto startup = Start(display_);
  RECT place{};
  ASSERT_TRUE(DialogPlace(&place)) << WhatItSaid();
  ASSERT_EQ(Tool({X11_CLOSE_WINDOW_PATH, "Viewer"}), 0);
  EXPECT_TRUE(EndedCleanly(*startup));
  EXPECT_FALSE(fs::exists(Record()));
}

TEST_F(StartupOnScreen, EscapeAndSigtermEndItWithoutStartingAnything) {
  auto startup = Start(display_);
  RECT place{};
  ASSERT_TRUE(DialogPlace(&place)) << WhatItSaid();
  ASSERT_TRUE(PressKey("Escape")) << ToolErrors();
  EXPECT_TRUE(EndedCleanly(*startup));
  auto second = Start(display_);
  ASSERT_TRUE(DialogPlace(&place)) << WhatItSaid();
  second->Signal(SIGTERM);
  EXPECT_TRUE(EndedCleanly(*second));
  EXPECT_FALSE(fs::exists(Record()));
}

// The dialog's window destroyed by another client ends it as its close button does; the X
// server gone ends it with a message and status 1. Neither starts anything or aborts.
TEST_F(StartupOnScreen, ADestroyedWindowOrALostDisplayEndsItWithoutStartingAnything) {
  const struct {
    const char* what;
    bool kill_server;  // else the window is destroyed (xdotool windowclose); the last case kills
    int status;
  } cases[] = {{"window destroyed", false, 0}, {"display lost", true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto startup = Start(display_);
    RECT place{};
    ASSERT_TRUE(DialogPlace(&place)) << WhatItSaid();
    if (c.kill_server) KillServer();
    else ASSERT_EQ(Tool({"xdotool", "search", "--onlyvisible", "--name", "^Viewer$", "windowclose"}), 0) << ToolErrors();
    const auto status = startup->Wait(kPatience);
    ASSERT_TRUE(status) << "Startup did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), c.status);
    EXPECT_EQ(startup_test::ReadBytes(Err()).find("connection to the display was lost") != std::string::npos,
              c.kill_server);
    EXPECT_FALSE(fs::exists(Record()));
  }
}

}  // namespace

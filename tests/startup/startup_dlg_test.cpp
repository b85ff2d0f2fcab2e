// The start-up dialog: its texts in the chosen language, OK starting the sibling program, and
// every other way out starting nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win/icon.h"
#include "platform/win/messages.h"
#include "platform/win/pixel_store.h"
#include "platform/win/system_metrics.h"
#include "platform/win/window.h"
#include "startup/dialog_items.h"
#include "startup/startup_dlg.h"
#include "tests/startup/startup_test_support.h"

namespace {

namespace fs = std::filesystem;
using startup_test::ScopedEnv;
using startup_test::TempDir;
using startup_test::WriteBytes;

// The English file uses CRLF line ends and code page 1252. The Korean one uses LF and is written
// re-encoded to CP949, so both line ends and a multi-byte code page get read.
constexpr const char* kEnglish =
    "[GENERAL]\r\nCODEPAGE=1252\r\n[TEXT]\r\nTEXT_RUN_AX=run erase activex program\r\nTEXT_OK=OK\r\n";
constexpr const char* kKorean = "[GENERAL]\nCODEPAGE=949\n[TEXT]\nTEXT_RUN_AX=ActiveX 삭제 프로그램 실행\nTEXT_OK=확인\n";
constexpr const char16_t* kNotLoaded = u"Can't load language file";

// Reads at most 255 characters of a child item's text. If the item is missing, the result is
// empty.
std::u16string ItemText(HWND dialog, int id) {
  WCHAR buffer[256] = {};
  GetWindowTextW(GetDlgItem(dialog, id), buffer, 256);
  return buffer;
}

struct DialogRun {
  INT_PTR result = 0;
  std::u16string text;
  std::u16string okText;
};

class StartupDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder name that a shell would split and expand.
    program_ = root_.path() / "Viewer dir; $(touch pwned) 'q' \"d\"";
    fs::create_directories(program_ / "lang");
    WriteBytes(program_ / "lang" / "english.lan", kEnglish);
    WriteBytes(program_ / "lang" / "korean.lan", startup_test::Encode(kKorean, "CP949"));
    fs::copy_file(STARTUP_STANDIN_PATH, program_ / "Clearkit.exe");
  }

  // Replaces the SETUP row with one carrying the given language. %Q makes any string, including an
  // empty one, a single SQL literal, and the DROP lets repeated calls in a loop start over.
  void SetLanguage(const char* language) {
    const fs::path file = data_.path() / "Viewer" / "olvexa.dll";
    fs::create_directories(file.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* sql = sqlite3_mprintf(
        "DROP TABLE IF EXISTS SETUP; CREATE TABLE SETUP(oem, sub_oem, cap_path, cap_type, backup_path, avi_path,"
        " language, timeformat, osd_name, osd_res, mute, volume);"
        "INSERT INTO SETUP VALUES('A','A','c','JPG','b','a',%Q,0,1,1,0,10);",
        language);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_free(sql);
    sqlite3_close(db);
  }

  // Runs the dialog; `press` acts on it once it is shown.
  DialogRun Run(CStartupDlg& dialog, void (*press)(HWND)) {
    DialogRun run;
    dialog.SetShownHook([&](HWND window) {
      run.text = ItemText(window, CStartupDlg::kTextId);
      run.okText = ItemText(window, IDOK);
      press(window);
    });
    run.result = dialog.DoModal();
    return run;
  }
  DialogRun Run(void (*press)(HWND)) {
    CStartupDlg dialog(startup_test::SystemFolder(program_), startup_test::SystemFolder(program_));
    return Run(dialog, press);
  }

  // What the sibling program recorded, once it has run; nullopt when it does not run.
  std::optional<std::string> Recorded(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!fs::exists(record_)) {
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string content = startup_test::ReadBytes(record_);
    fs::remove(record_);
    return content;
  }
  std::optional<std::string> RecordedSoon() { return Recorded(std::chrono::seconds(20)); }
  // A 300 ms wait. Absence can only be checked over a bounded time, so a sibling that starts later
  // than that would be missed.
  bool NothingStarted() { return !Recorded(std::chrono::milliseconds(300)).has_value(); }

  // These post rather than send, so the hook returns first and the dialog's modal loop handles the
  // message.
  static void PressOk(HWND dialog) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }
  static void Close(HWND dialog) { PostMessageW(dialog, WM_CLOSE, 0, 0); }

  TempDir data_;
  TempDir root_;
  fs::path program_;
  fs::path record_ = root_.path() / "record.txt";
  ScopedEnv dataHome_{"XDG_DATA_HOME", data_.path().string()};
  ScopedEnv recordEnv_{"STARTUP_TEST_RECORD", record_.string()};
};

// With no settings database the texts are English. Closing gives IDCANCEL, and reading the
// settings still creates the database file.
TEST_F(StartupDialogTest, EnglishByDefaultAndClosingStartsNothing) {
  const DialogRun run = Run(Close);
  EXPECT_EQ(run.result, IDCANCEL);
  EXPECT_EQ(run.text, u"run erase activex program");
  EXPECT_EQ(run.okText, u"OK");
  EXPECT_TRUE(NothingStarted());
  EXPECT_TRUE(fs::exists(data_.path() / "Viewer" / "olvexa.dll"));
  EXPECT_FALSE(fs::exists(program_ / "pwned"));
}

// The language must match the file name's case exactly, and an empty language loads nothing. The
// case with korean.lan deleted comes last, because the deletion is never undone.
TEST_F(StartupDialogTest, TextsFollowTheLanguageSetting) {
  const struct {
    const char* language;
    bool koreanFile;
    const char16_t* text;
    const char16_t* okText;
  } cases[] = {
      {"Korean", true, u"ActiveX 삭제 프로그램 실행", u"확인"},
      {"English", true, u"run erase activex program", u"OK"},
      {"korean", true, kNotLoaded, kNotLoaded},  // the name must match exactly
      {"", true, kNotLoaded, kNotLoaded},
      {"Korean", false, u"run erase activex program", u"OK"},  // falls back to English
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + (c.koreanFile ? "" : " without korean.lan"));
    SetLanguage(c.language);
    if (!c.koreanFile) fs::remove(program_ / "lang" / "korean.lan");
    const DialogRun run = Run([](HWND dialog) { PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0); });
    EXPECT_EQ(run.result, IDCANCEL);
    EXPECT_EQ(run.text, c.text);
    EXPECT_EQ(run.okText, c.okText);
  }
  EXPECT_TRUE(NothingStarted());
}

// The expected record is the line "1" followed by the copied program's full path. This shows the
// folder name with spaces and shell characters arrives whole, for each of the three ways of
// pressing OK.
TEST_F(StartupDialogTest, OkStartsTheSiblingWithItsPathIntact) {
  const std::string expected = "1\n" + (program_ / "Clearkit.exe").string() + "\n";
  const struct {
    const char* how;
    void (*press)(HWND);
  } presses[] = {
      {"command", PressOk},
      {"button click", [](HWND dialog) { PostMessageW(GetDlgItem(dialog, IDOK), WM_LBUTTONUP, 0, 0); }},
      {"Enter key", [](HWND dialog) { PostMessageW(dialog, WM_KEYDOWN, VK_RETURN, 0); }},
  };
  for (const auto& press : presses) {
    SCOPED_TRACE(press.how);
    const DialogRun run = Run(press.press);
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(RecordedSoon().value_or("(not started)"), expected);
  }
  EXPECT_FALSE(fs::exists(program_ / "pwned"));
}

// With the sibling missing, OK still ends the dialog with IDOK. Nothing runs and no error shows.
TEST_F(StartupDialogTest, OkWithoutTheSiblingEndsQuietly) {
  fs::remove(program_ / "Clearkit.exe");
  EXPECT_EQ(Run(PressOk).result, IDOK);
  EXPECT_TRUE(NothingStarted());
}

TEST_F(StartupDialogTest, FindsTheSiblingBesideTheRunningProgram) {
  // The test program's folder holds the stand-in, as the program's folder holds the sibling.
  CStartupDlg dialog;
  const DialogRun run = Run(dialog, PressOk);
  EXPECT_EQ(run.result, IDOK);
  EXPECT_EQ(run.text, kNotLoaded);  // no lang folder beside the test program
  EXPECT_EQ(RecordedSoon().value_or("(not started)"), "1\n" + std::string(STARTUP_STANDIN_PATH) + "\n");
}

// WM_PAINT is sent synchronously, so the pixel store already holds the painted face when it is
// locked.
TEST_F(StartupDialogTest, PaintsItsFace) {
  const DialogRun run = Run([](HWND dialog) {
    SendMessageW(dialog, WM_PAINT, 0, 0);
    {
      PixelStoreLock store(dialog);
      ASSERT_TRUE(store.Valid());
      ASSERT_GT(store.Width(), 300);
      EXPECT_EQ(store.Bits()[0], 0xF0F0F0u);
    }
    Close(dialog);
  });
  EXPECT_EQ(run.result, IDCANCEL);
}

// The dialog carries icon 128 as its big and small icon and as the icon dragged while
// minimised; minimised, it paints the icon centred over its face.
TEST_F(StartupDialogTest, CarriesItsIconAndPaintsItCentredWhenMinimised) {
  const DialogRun run = Run([](HWND dialog) {
    const HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(128));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(dialog, WM_GETICON, ICON_BIG, 0)), icon);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0)), icon);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(dialog, WM_QUERYDRAGICON, 0, 0)), icon);

    SendMessageW(dialog, WM_PAINT, 0, 0);
    std::vector<uint32_t> face;
    {
      PixelStoreLock store(dialog);
      ASSERT_TRUE(store.Valid());
      // The whole unminimised face is saved. After the minimised paint, pixels outside the icon
      // can then be compared one by one.
      face.assign(store.Bits(), store.Bits() + static_cast<size_t>(store.StridePixels()) * store.Height());
    }
    SetWindowLongW(dialog, GWL_STYLE, GetWindowLongW(dialog, GWL_STYLE) | static_cast<LONG>(WS_MINIMIZE));
    ASSERT_TRUE(IsIconic(dialog));
    SendMessageW(dialog, WM_PAINT, 0, 0);
    RECT client{};
    ASSERT_TRUE(GetClientRect(dialog, &client));
    // The icon is centred with rounding up. For example, a 301-pixel-wide client and a 32-pixel
    // icon give (301-32+1)/2 = 135.
    const int left = (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int top = (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2;
    {
      PixelStoreLock store(dialog);
      ASSERT_TRUE(store.Valid());
      const POINT origin = store.WindowOrigin();
      // Turns client coordinates into an offset in the pixel store, adding the window's origin in
      // that store and stepping rows by StridePixels.
      const auto index = [&](int x, int y) {
        return static_cast<size_t>(origin.y + y) * static_cast<size_t>(store.StridePixels()) +
               static_cast<size_t>(origin.x + x);
      };
      EXPECT_EQ(store.Bits()[index(left + 16, top + 16)], 0xFFFFFFu) << "the cross at the icon's centre";
      EXPECT_EQ(store.Bits()[index(left + 16, top + 2)], 0x1E64C8u) << "the disc";
      // These points are the icon's top-left corner and the pixels just left of and just right of
      // its 32-pixel width. They lie outside the disc and must keep the face's pixels.
      for (auto [x, y] : {std::pair{left, top}, std::pair{left - 1, top + 16}, std::pair{left + 32, top + 16}})
        EXPECT_EQ(store.Bits()[index(x, y)], face[index(x, y)]) << x << "," << y << ": outside the disc, untouched";
    }
    // The minimised style is cleared again before closing, so the dialog ends in its normal state.
    SetWindowLongW(dialog, GWL_STYLE, GetWindowLongW(dialog, GWL_STYLE) & ~static_cast<LONG>(WS_MINIMIZE));
    Close(dialog);
  });
  EXPECT_EQ(run.result, IDCANCEL);
}

}  // namespace

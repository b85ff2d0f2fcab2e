// The backup manager: when a channel opens, what its files are called and
// announce, what is dropped before that, and how a failed open ends the backup.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <filesystem>

#include "platform/win/win.h"
#include "videoctrl/backup/avimaker.h"
#include "videoctrl/backup/backup_messages.h"
#include "tests/videoctrl/backup_support/avi_test_support.h"
#include "tests/videoctrl/probe/bit_writer.h"
#include "tests/support/scoped_env.h"

namespace {

std::vector<uint8_t> KeyFrame(int width, int height) {
  SpsFields f;
  f.profile_idc = 66;
  f.width_mbs_minus1 = static_cast<uint64_t>(width / 16 - 1);
  f.height_map_units_minus1 = static_cast<uint64_t>(height / 16 - 1);
  std::vector<uint8_t> frame = SpsThenPps(SpsRbsp(f));
  frame.insert(frame.end(), {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21});
  return frame;
}

const std::vector<uint8_t> kPFrame = {0, 0, 0, 1, 0x41, 0x9A, 0x02};

void Feed(CAvimaker& m, int ch, int32_t t, int ms, const std::vector<uint8_t>& data, int audio, int key) {
  EXPECT_EQ(m.WriteFrame(ch, t, ms, data.data(), static_cast<int32_t>(data.size()), audio, key), 0);
}

// Stops the writers once they have handled everything fed so far.
void DrainAndStop(CAvimaker& m) {
  for (int ch = 0; ch < CAvimaker::kChannels; ++ch) DrainWriter(m.Writer(ch));
  m.Stop();
}

TEST(BackupManager, BasePathsFollowTheNamingMode) {
  const char16_t* names[16] = {u"Gate", u"Yard"};
  struct Case {
    const char16_t* folder;
    bool cameraNames;
    int useFileName, dvrch, ch;
    std::u16string base;
  } cases[] = {
      {u"C:\\bk", true, 0, -1, 0, u"C:\\bk\\CH01_Gate."},
      {u"C:\\bk", true, 0, -1, 15, u"C:\\bk\\CH16_."},
      {u"C:\\bk", false, 0, -1, 1, u"C:\\bk\\CH02_."},
      {u"D:\\bk\\event1", true, 1, 3, 3, u"D:\\bk\\event1."},
      {u"D:\\bk\\event1", true, 1, 3, 4, u"D:\\bk\\event1_CH05."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ch);
    CAvimaker m;
    if (c.cameraNames) m.SetCameraNames(names);
    m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, c.folder, c.dvrch, 0, 0);
    m.SetUseFileName(c.useFileName);
    EXPECT_EQ(m.BasePath(c.ch), c.base);
    m.Stop();
  }
  CAvimaker m;
  const std::u16string longFolder(400, u'x');
  m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, longFolder.c_str(), 0, 0, 0);
  m.SetUseFileName(1);
  // The file name with its extension fits the 255 bytes a file system allows.
  EXPECT_EQ(m.BasePath(0), std::u16string(251, u'x') + u".");
  m.Stop();
}

TEST(BackupManager, CameraNamesNameAFileInsideTheFolderThatFitsTheFileSystem) {
  const std::u16string hangul83(83, u'\uAC00');  // 249 bytes in UTF-8
  const std::u16string hangul84(84, u'\uAC00');
  struct Case {
    std::u16string folder, name, base;
  } cases[] = {
      {u"C:\\bk", u"Entrance/Exit", u"C:\\bk\\CH01_Entrance_Exit."},
      {u"C:\\bk", u"x/../../escaped", u"C:\\bk\\CH01_x_______escaped."},
      {u"C:\\bk", u"\\..\\..\\..\\Users\\op\\Videos\\wedding", u"C:\\bk\\CH01___________Users_op_Videos_wedding."},
      {u"C:\\bk", u"tab\there\x7F.", u"C:\\bk\\CH01_tab_here_.."},
      {u"C:\\bk", u"A&B<C>", u"C:\\bk\\CH01_A&B<C>."},
      {u"C:\\bk", u"v1.2", u"C:\\bk\\CH01_v1.2."},
      // "CH01_" (5) + name + ".avi" (4) within 255 bytes: 82 syllables of 3 bytes.
      {u"C:\\bk", hangul83, u"C:\\bk\\CH01_" + std::u16string(82, u'\uAC00') + u"."},
      {u"C:\\bk", hangul84, u"C:\\bk\\CH01_" + std::u16string(82, u'\uAC00') + u"."},
      // A pair of surrogates is never split: 4 bytes each, 61 fit in 246 bytes.
      {u"C:\\bk", [] { std::u16string s; for (int i = 0; i < 70; ++i) s += u"\U0001F600"; return s; }(),
       u"C:\\bk\\CH01_" + [] { std::u16string s; for (int i = 0; i < 61; ++i) s += u"\U0001F600"; return s; }() + u"."},
      // A lone surrogate is written as U+FFFD, 3 bytes: 82 fit, as for the syllables.
      {u"C:\\bk", std::u16string(100, u'\xD800'), u"C:\\bk\\CH01_" + std::u16string(82, u'\xD800') + u"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base.begin(), c.base.end()));
    const char16_t* names[16] = {c.name.c_str()};
    CAvimaker m;
    m.SetCameraNames(names);
    m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, c.folder.c_str(), -1, 0, 0);
    EXPECT_EQ(m.BasePath(0), c.base);
    m.Stop();
  }
}

TEST(BackupManager, EveryChannelNamesAFileOfItsOwnInsideItsDriveWhateverTheFolder) {
  const char16_t* names[16] = {u"Gate", u"Yard"};
  struct Case {
    std::u16string folder;
    std::u16string ch1, ch2;  // what follows the folder (cut to 259 characters)
  } cases[] = {
      {u"", u"C:\\CH01_Gate.", u"C:\\CH02_Yard."},  // the root of a drive, not of the machine
      {std::u16string(250, u'x'), u"\\CH01_Ga.", u"\\CH02_Ya."},
      {std::u16string(253, u'x'), u"\\CH01.", u"\\CH02."},
      {std::u16string(254, u'x'), u"\\CH01.", u"\\CH02."},
      {std::u16string(256, u'x'), u"\\CH01.", u"\\CH02."},
      {std::u16string(258, u'x'), u"\\CH01.", u"\\CH02."},
      {std::u16string(259, u'x'), u"\\CH01.", u"\\CH02."},
      {std::u16string(300, u'x'), u"\\CH01.", u"\\CH02."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.size());
    CAvimaker m;
    m.SetCameraNames(names);
    ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, c.folder.c_str(), -1, 0, 0));
    const std::u16string folder = c.folder.substr(0, 259);
    EXPECT_EQ(m.BasePath(0), folder + c.ch1);
    EXPECT_EQ(m.BasePath(1), folder + c.ch2);
    m.Stop();
  }
}

// Feeds a key frame to channels 0 and 1 of a backup into `folder`; both must
// open their files.
void ExpectTwoChannelsOpen(const std::u16string& folder, const char16_t* const* names) {
  CAvimaker m;
  m.SetCameraNames(names);
  ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, folder.c_str(), -1, 0, 0));
  for (int ch : {0, 1}) {
    Feed(m, ch, 1000, 0, KeyFrame(352, 288), 0, 1);
    Feed(m, ch, 1001, 0, kPFrame, 0, 0);
    EXPECT_TRUE(m.Writer(ch).IsOpen()) << ch;
  }
  DrainAndStop(m);
}

TEST(BackupManager, BackupsIntoAnEmptyOrAVeryLongFolderWriteEveryChannel) {
  TempDir dir;
  testsupport::ScopedEnv drives("VIDRACK_DRIVE_ROOT", (dir.path() / "drives").string());
  // Camera names of this run only, so that nothing another program wrote is touched.
  const std::u16string tag = u"bk" + SystemPathOf(std::to_string(getpid()));
  const std::u16string first = tag + u"a", second = tag + u"b";
  const char16_t* names[16] = {first.c_str(), second.c_str()};
  const std::string narrow(tag.begin(), tag.end());

  ExpectTwoChannelsOpen(u"", names);
  for (const std::string& file : {"CH01_" + narrow + "a.avi", "CH02_" + narrow + "b.avi"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "drives/c" / file)) << file;
    EXPECT_FALSE(std::filesystem::exists("/" + file)) << "written into the root of the machine";
    std::filesystem::remove("/" + file);
    std::filesystem::remove("/" + file.substr(0, file.size() - 3) + "smi");
  }

  // Folders of 254 to 258 characters leave no room for "CHnn" within 259.
  for (size_t length : {254u, 256u, 258u}) {
    SCOPED_TRACE(length);
    const std::filesystem::path base = dir.path() / ("long" + std::to_string(length));
    const size_t pad = length - base.string().size() - 1;
    const std::filesystem::path folder = base / std::string(pad, 'd');
    std::filesystem::create_directories(folder);
    ASSERT_EQ(SystemPathOf(folder).size(), length);
    ExpectTwoChannelsOpen(SystemPathOf(folder), names);
    EXPECT_TRUE(std::filesystem::exists(folder / "CH01.avi"));
    EXPECT_TRUE(std::filesystem::exists(folder / "CH02.avi"));
  }
}

TEST(BackupManager, AChannelOpensOnItsFirstKeyFrameAndKeepsAudioOnlyAfterIt) {
  TempDir dir;
  const char16_t* names[16] = {u"Gate"};
  CAvimaker m;
  EXPECT_EQ(m.WriteFrame(0, 1000, 0, kPFrame.data(), 7, 0, 1), -1) << "not running";
  m.SetCameraNames(names);
  const std::u16string folder = SystemPathOf(dir.path());
  m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, folder.c_str(), -1, 0, 0);
  Feed(m, 0, 999, 0, std::vector<uint8_t>(500, 0x22), 1, 0);  // audio before any video
  Feed(m, 0, 999, 0, kPFrame, 0, 0);                          // video without a key
  EXPECT_FALSE(m.Writer(0).IsOpen());
  Feed(m, 0, 1000, 0, KeyFrame(352, 288), 0, 1);
  ASSERT_TRUE(m.Writer(0).IsOpen());
  std::vector<uint8_t> audio(2000);
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<uint8_t>(i < 960 ? 0x33 : 0x44);
  Feed(m, 0, 1000, 10, audio, 1, 0);  // kept whole, in pieces of 960 bytes
  for (int32_t t = 1000; t < 1004; ++t) Feed(m, 0, t, 500, kPFrame, 0, 0);
  // Frames of hostile shape are ignored.
  EXPECT_EQ(m.WriteFrame(0, 1004, 0, nullptr, 100, 0, 1), 0);
  EXPECT_EQ(m.WriteFrame(0, 1004, 0, kPFrame.data(), -5, 0, 1), 0);
  EXPECT_EQ(m.WriteFrame(-1, 1004, 0, kPFrame.data(), 7, 0, 1), 0);
  EXPECT_EQ(m.WriteFrame(16, 1004, 0, kPFrame.data(), 7, 0, 1), 0);
  DrainAndStop(m);

  ParsedAvi avi(dir.path() / "CH01_Gate.avi");
  EXPECT_EQ(Id(avi.bytes, 0x70), "H264");
  EXPECT_EQ(Le32(avi.bytes, 0x40), 352u);
  EXPECT_EQ(Le32(avi.bytes, 0x44), 288u);
  EXPECT_EQ(Le16(avi.bytes, 0xD4 + 84), 7u) << "mu-law";
  EXPECT_EQ(avi.Count("00db"), 120u) << "the last second is written at the stop";
  ASSERT_EQ(avi.Count("01wb"), 2u);
  // The 2000 bytes at 1000 s 10 ms (byte 160) go in whole; the block of the
  // first three seconds is written after the fourth, the rest at the stop:
  // silence up to the end of the video.
  std::vector<uint8_t> expected(48000, 0x7F);
  std::copy(audio.begin(), audio.end(), expected.begin() + 160);
  EXPECT_EQ(avi.chunks[120].data, expected);
  EXPECT_EQ(avi.chunks[121].data, std::vector<uint8_t>(16000, 0x7F));
  EXPECT_EQ(avi.chunks[0].data, KeyFrame(352, 288));
  EXPECT_EQ(avi.index[0].flags, 0x10u);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "CH01_Gate.smi"));
}

TEST(BackupManager, AFrameWithoutRoomIsReportedAndTheChannelResumesAtItsNextKeyFrame) {
  TempDir dir;
  CAvimaker m;
  const std::u16string folder = SystemPathOf(dir.path());
  m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, folder.c_str(), -1, 0, 0);
  // Holding the feed lock keeps channel 0's writer from taking anything out.
  EnterCriticalSection(m.FeedLock());
  const std::vector<uint8_t> key = KeyFrame(352, 288);
  Feed(m, 0, 1000, 0, key, 0, 1);
  std::vector<uint8_t> big(1300000, 0x11);  // larger than the first frame buffer: it grows
  big[0] = 0x22;
  Feed(m, 0, 1000, 40, big, 0, 0);
  Feed(m, 0, 1000, 80, big, 0, 0);
  const int32_t queued = static_cast<int32_t>(key.size()) + 2 * (1300000 + 36) + 36;
  EXPECT_EQ(m.Writer(0).QueuePendingBytes(), queued);
  // Past 3 MB pending: this frame is refused and reported; the queue keeps the rest.
  EXPECT_EQ(m.WriteFrame(0, 1000, 120, big.data(), 1300000, 0, 0), -1);
  EXPECT_EQ(m.Writer(0).QueuePendingBytes(), queued);
  // Would refer to the lost frame: not written either, and the channel waits for a key frame.
  EXPECT_EQ(m.WriteFrame(0, 1000, 160, kPFrame.data(), 7, 0, 0), -1);
  EXPECT_EQ(m.Writer(0).QueuePendingBytes(), queued);
  Feed(m, 0, 1000, 200, key, 0, 1);
  EXPECT_EQ(m.Writer(0).QueuePendingBytes(), queued + static_cast<int32_t>(key.size()) + 36);
  LeaveCriticalSection(m.FeedLock());
  // A frame larger than a queue entry can ever carry is refused the same way.
  std::vector<uint8_t> huge(static_cast<size_t>(kAviEntryDataMax) + 1, 0x33);
  EXPECT_EQ(m.WriteFrame(0, 1001, 0, huge.data(), kAviEntryDataMax + 1, 0, 0), -1);
  m.Stop();
  ParsedAvi avi(dir.path() / "CH01_.avi");
  ASSERT_EQ(avi.Count("00db"), 30u);
  EXPECT_EQ(avi.chunks[1].data, big) << "a frame over 1 MB is written whole";
  EXPECT_EQ(avi.chunks[2].data, big);
  EXPECT_EQ(avi.chunks[3].data, std::vector<uint8_t>());
  EXPECT_EQ(avi.chunks[6].data, key);
}

TEST(BackupManager, AStopFromAnotherThreadWhileFeedingKeepsEveryFrameTheFeedWasToldWasTaken) {
  TempDir dir;
  CAvimaker m;
  const std::u16string folder = SystemPathOf(dir.path());
  ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, folder.c_str(), -1, 0, 0));
  const std::vector<uint8_t> key = KeyFrame(352, 288);
  std::atomic<int> taken{0};
  // Key frames only, each at a chunk of its own: nothing is left out on purpose.
  std::thread feeder([&] {
    for (int i = 0; i < 100000; ++i) {
      EnterCriticalSection(m.FeedLock());
      const int result = m.WriteFrame(0, 1000 + i / 30, (i % 30 * 1000 + 29) / 30, key.data(),
                                      static_cast<int32_t>(key.size()), 0, 1);
      LeaveCriticalSection(m.FeedLock());
      if (result == 0) taken.fetch_add(1);
      if (result != 0 && !m.IsRunning()) break;
    }
  });
  while (taken.load() < 45) std::this_thread::yield();
  m.Stop();
  feeder.join();
  ParsedAvi avi(dir.path() / "CH01_.avi");
  size_t pictures = 0;
  for (const AviChunk& c : avi.chunks) pictures += c.id == "00db" && c.data == key;
  EXPECT_EQ(pictures, static_cast<size_t>(taken.load()));
}

TEST(BackupManager, DecodeVariantAnnouncesDoubledStandardDefinition) {
  struct Case {
    int width, height;
    const char* fourcc;
    uint32_t announcedHeight;
  } cases[] = {{720, 288, "JPEG", 576}, {704, 240, "JPEG", 480}, {704, 480, "H264", 480}, {352, 288, "H264", 288}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    TempDir dir;
    CAvimaker m;
    const std::u16string folder = SystemPathOf(dir.path());
    m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, folder.c_str(), -1, 0, 1);
    Feed(m, 2, 5000, 0, KeyFrame(c.width, c.height), 0, 1);
    Feed(m, 2, 5001, 0, KeyFrame(c.width, c.height), 0, 1);
    DrainAndStop(m);
    ParsedAvi avi(dir.path() / "CH03_.avi");  // no camera names in this variant
    EXPECT_EQ(Id(avi.bytes, 0x70), c.fourcc);
    EXPECT_EQ(Le32(avi.bytes, 0x44), c.announcedHeight);
    ASSERT_EQ(avi.Count("00db"), 60u);
    const bool decodeOnly = std::string(c.fourcc) == "JPEG";
    EXPECT_EQ(avi.chunks[0].size == 0, decodeOnly) << "the decode variant keeps no frame data";
  }
}

LRESULT QuietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(BackupManager, AFailedOpenIsReportedOnceAndStopsEveryChannel) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = QuietProc;
  wc.lpszClassName = u"BackupTestWindow";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, u"BackupTestWindow", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);

  TempDir dir;
  const char16_t* names[16] = {u"ok"};
  CAvimaker m;
  m.SetCameraNames(names);
  // Channel 6's file exists and another open denies writing to it.
  const std::u16string taken = SystemPathOf(dir.path()) + u"/CH06_.avi";
  HANDLE holder = CreateFileW(taken.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(holder, "precious", 8, &written, nullptr));
  const std::u16string folder = SystemPathOf(dir.path());
  m.Start(window, SYSTEMTIME{}, SYSTEMTIME{}, folder.c_str(), -1, 0, 0);
  Feed(m, 5, 1000, 0, KeyFrame(352, 288), 0, 1);
  Feed(m, 5, 1001, 0, KeyFrame(352, 288), 0, 1);
  Feed(m, 0, 1000, 0, KeyFrame(352, 288), 0, 1);
  EXPECT_FALSE(m.Writer(0).IsOpen());
  EXPECT_TRUE(m.IsRunning());

  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, window, WM_BACKUP_OPEN_FAILED, WM_BACKUP_OPEN_FAILED, PM_REMOVE));
  EXPECT_EQ(msg.message, 1200u);
  EXPECT_EQ(msg.wParam, 0u);
  EXPECT_EQ(msg.lParam, 1);
  EXPECT_FALSE(PeekMessageW(&msg, window, WM_BACKUP_OPEN_FAILED, WM_BACKUP_OPEN_FAILED, PM_REMOVE));
  m.Stop();
  CloseHandle(holder);
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "CH06_.avi"), 8u) << "the other open's file is untouched";
  std::filesystem::remove(dir.path() / "CH06_.avi");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  DestroyWindow(window);
}

TEST(BackupManager, SizeEventRuleReadsThePositionAsSigned) {
  struct Case {
    bool open;
    uint32_t position;
    bool due;
  } cases[] = {{true, 0, false},           {true, 0x40000000, false}, {true, 0x40000001, true},
               {true, 0x7FFFFFFF, true},   {true, 0x80000000, false}, {true, kAviSizeLimit, false},
               {false, 0x50000000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(BackupSizeEventDue(c.open, c.position), c.due);
  }
  CAvimaker m;
  EXPECT_FALSE(m.SizeEventDue(-1));
  EXPECT_FALSE(m.SizeEventDue(16));
  EXPECT_FALSE(m.SizeEventDue(0));
}

}  // namespace

// Chunk writes that the disk refuses: simulated with a file size limit on this
// process, so the failure comes from the operating system as a full disk would.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/win/win.h"
#include "tests/videoctrl/backup_support/avi_test_support.h"
#include "tests/videoctrl/backup_support/file_size_limit.h"
#include "videoctrl/backup/avi_file.h"
#include "videoctrl/backup/backup_messages.h"
#include "videoctrl/backup/sami_writer.h"
#include "videoctrl/common/time_convert.h"

namespace {

LRESULT QuietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(ChannelWriterFailures, ARefusedChunkIsReportedSkippedAndLeavesNoTrace) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = QuietProc;
  wc.lpszClassName = u"BackupWriterTestWindow";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, u"BackupWriterTestWindow", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  TempDir dir;
  const auto path = dir.path() / "w.avi";
  {
    CAVIFile writer;
    writer.SetControlWindow(window);
    ASSERT_EQ(writer.Open(SystemPathOf(dir.path()) + u"/w.", 0, 0, 0), 1);
    ASSERT_EQ(writer.SetVideoFormat(352, 288, 30.0, "H264"), 1);
    ProcessFileSizeLimit limit(kAviHeaderSize + 100);
    ASSERT_TRUE(limit.ok());
    const std::vector<uint8_t> a(50, 0xA1), b(100, 0xB2), c(10, 0xC3);
    EXPECT_EQ(writer.WriteVideoFrame(a.data(), 50, 1), 1);
    EXPECT_EQ(writer.WriteVideoFrame(b.data(), 100, 0), 0) << "passes the disk's limit";
    EXPECT_EQ(writer.WriteVideoFrame(c.data(), 10, 0), 1) << "the next chunk still goes in";
    writer.Close();  // the index no longer fits
  }
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, window, WM_BACKUP_WRITE_FAILED, WM_BACKUP_WRITE_FAILED, PM_REMOVE));
  EXPECT_EQ(msg.message, 1201u);
  EXPECT_EQ(msg.wParam, 0u);
  EXPECT_EQ(msg.lParam, 0);
  EXPECT_FALSE(PeekMessageW(&msg, window, WM_BACKUP_WRITE_FAILED, WM_BACKUP_WRITE_FAILED, PM_REMOVE));

  ParsedAvi avi(path);
  ASSERT_EQ(avi.chunks.size(), 2u);
  EXPECT_EQ(avi.chunks[0].data, std::vector<uint8_t>(50, 0xA1));
  EXPECT_EQ(avi.chunks[1].data, std::vector<uint8_t>(10, 0xC3));
  EXPECT_FALSE(avi.hasIndex);
  EXPECT_EQ(avi.bytes.size(), kAviHeaderSize + 58u + 18u);
  EXPECT_EQ(Le32(avi.bytes, 4), avi.bytes.size() - 8);
  EXPECT_EQ(Le32(avi.bytes, 0x2C), 0x100u) << "no index";
  EXPECT_EQ(Le32(avi.bytes, 0x30), 2u);
  DestroyWindow(window);
}

// One second of frames whose second frame the disk refuses: the frames that
// refer to it are left out up to the next key frame, in their places empty
// chunks, so every second keeps its 30.
TEST(ChannelWriterFailures, FramesReferringToARefusedFrameAreLeftOutUpToTheNextKeyFrame) {
  TempDir dir;
  const std::vector<uint8_t> key = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 1, 0x65, 0x88};
  std::vector<uint8_t> big = {0, 0, 0, 1, 0x41, 0x9A};
  big.resize(4000, 0x5A);
  const std::vector<uint8_t> p1 = {0, 0, 0, 1, 0x41, 0x9B}, p2 = {0, 0, 0, 1, 0x41, 0x9C},
                             p3 = {0, 0, 0, 1, 0x41, 0x9D};
  CAVIFile writer;
  ASSERT_EQ(writer.Open(SystemPathOf(dir.path()) + u"/w.", 0, 0, 0), 1);
  ASSERT_EQ(writer.SetVideoFormat(352, 288, 30.0, "H264"), 1);
  ProcessFileSizeLimit limit(kAviHeaderSize + 3000);
  ASSERT_TRUE(limit.ok());
  writer.StartWriter();
  struct Fed {
    int32_t second;
    int ms;
    const std::vector<uint8_t>* data;
  } fed[] = {{100, 0, &key}, {100, 34, &big}, {100, 67, &p1}, {100, 100, &p2}, {101, 0, &key}, {101, 34, &p3}};
  for (const Fed& f : fed) {
    AviFrameRecord record{};
    record.entry.time = f.second;
    record.entry.size = static_cast<int32_t>(f.data->size());
    UnixTimeToSystemTime(f.second, &record.entry.datetime);
    record.entry.datetime.wMilliseconds = static_cast<WORD>(f.ms);
    record.data = const_cast<uint8_t*>(f.data->data());
    ASSERT_EQ(writer.PushFrame(&record), 1);
  }
  writer.Close();
  EXPECT_EQ(writer.FramesDropped(), 3);

  ParsedAvi avi(dir.path() / "w.avi");
  ASSERT_EQ(avi.Count("00db"), 60u);
  std::vector<std::vector<uint8_t>> pictures;
  for (const AviChunk& c : avi.chunks)
    if (!c.data.empty()) pictures.push_back(c.data);
  EXPECT_EQ(pictures, (std::vector<std::vector<uint8_t>>{key, key, p3}));
  EXPECT_EQ(avi.chunks[30].data, key);
}

// A full disk takes part of a caption and then nothing: the part is taken back, so once the disk
// takes data again the next caption follows the last whole one, and no torn caption runs into
// it (players would show the torn text over the whole outage).
TEST(ChannelWriterFailures, ACaptionTheDiskTookOnlyInPartIsTakenBack) {
  constexpr int32_t kFirst = 1700000000;
  const std::vector<uint8_t> key = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 1, 0x65, 0x88};
  TempDir dir;
  CAVIFile writer;
  ASSERT_EQ(writer.Open(SystemPathOf(dir.path()) + u"/c.", 0, 1, 0), 1);
  ASSERT_EQ(writer.SetVideoFormat(352, 288, 30.0, "H264"), 1);
  const auto feedSecond = [&](int32_t second) {
    AviFrameRecord record{};
    record.entry.time = second;
    record.entry.key = 1;
    record.entry.size = static_cast<int32_t>(key.size());
    UnixTimeToSystemTime(second, &record.entry.datetime);
    record.data = const_cast<uint8_t*>(key.data());
    ASSERT_EQ(writer.PushFrame(&record), 1);
  };
  // The disk has room for the captions of the first two seconds and half of the third's.
  const auto samiPath = dir.path() / "c.smi";
  const auto header = static_cast<rlim_t>(std::filesystem::file_size(samiPath));
  const auto caption = static_cast<rlim_t>(SamiCaption(0, kFirst, 0).size());
  std::optional<ProcessFileSizeLimit> full;
  full.emplace(header + 2 * caption + caption / 2);
  ASSERT_TRUE(full->ok());
  writer.StartWriter();
  for (int32_t second = kFirst; second < kFirst + 4; ++second) feedSecond(second);
  DrainWriter(writer);
  full.reset();  // the disk takes data again
  for (int32_t second = kFirst + 4; second < kFirst + 6; ++second) feedSecond(second);
  DrainWriter(writer);
  writer.Close();

  const std::string text = ReadFileText(samiPath);
  const size_t body = text.find("<BODY>\r\n");
  const size_t end = text.rfind("</BODY>\r\n");
  ASSERT_NE(body, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::regex wholeCaption("<SYNC Start=[0-9]+000><P>[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\r");
  std::vector<std::string> times;
  std::string lines = text.substr(body + 8, end - body - 8);
  for (size_t at = 0; at < lines.size();) {
    const size_t next = lines.find('\n', at);
    ASSERT_NE(next, std::string::npos) << "a caption without its line end: " << lines.substr(at);
    const std::string line = lines.substr(at, next - at);
    EXPECT_TRUE(std::regex_match(line, wholeCaption)) << line;
    times.push_back(line.substr(line.find("<P>") + 3, 19));
    at = next + 1;
  }
  // 2023-11-14 22:13:20 is kFirst. The caption the disk cut is gone; those before it and those
  // written once the disk takes data again are whole.
  const auto has = [&](const char* time) { return std::find(times.begin(), times.end(), time) != times.end(); };
  EXPECT_FALSE(has("2023-11-14 22:13:22"));
  for (const char* time : {"2023-11-14 22:13:20", "2023-11-14 22:13:21", "2023-11-14 22:13:24", "2023-11-14 22:13:25"})
    EXPECT_TRUE(has(time)) << time;
}

}  // namespace

// A channel writer fed through its queue: how frames become the 30 chunks of each
// second, where audio and captions go, and what Close leaves on disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "videoctrl/backup/avi_file.h"
#include "tests/videoctrl/backup_support/avi_test_support.h"
#include "videoctrl/common/time_convert.h"

namespace {

class WriterFixture : public ::testing::Test {
 protected:
  std::u16string Base() const { return SystemPathOf(dir_.path()) + u"/CH01_cam."; }
  std::filesystem::path AviPath() const { return dir_.path() / "CH01_cam.avi"; }
  std::filesystem::path SamiPath() const { return dir_.path() / "CH01_cam.smi"; }

  void OpenAndStart(int samiOrder = 0) {
    ASSERT_EQ(writer_.Open(Base(), 0, 1, samiOrder), 1);
    ASSERT_EQ(writer_.SetVideoFormat(352, 288, 30.0, "H264"), 1);
    ASSERT_EQ(writer_.SetAudioFormat(1, 16000, 8, 7, 128), 1);
    writer_.StartWriter();
  }

  // Pushes one video frame and waits until the writer has handled it.
  void Video(int32_t seconds, int ms, std::vector<uint8_t> data, int key = 0) {
    AviFrameRecord record{};
    record.entry.time = seconds;
    record.entry.key = key;
    record.entry.size = static_cast<int32_t>(data.size());
    UnixTimeToSystemTime(seconds, &record.entry.datetime);
    record.entry.datetime.wMilliseconds = static_cast<WORD>(ms);
    record.data = data.data();
    ASSERT_EQ(writer_.PushFrame(&record), 1);
    DrainWriter(writer_);
  }

  void Audio(int32_t seconds, int ms, std::vector<uint8_t> data) {
    SYSTEMTIME when{};
    UnixTimeToSystemTime(seconds + ms / 1000, &when);
    when.wMilliseconds = static_cast<WORD>(ms % 1000);
    ASSERT_EQ(writer_.PushAudio(data.data(), static_cast<int32_t>(data.size()), when), 1);
    DrainWriter(writer_);
  }

  static std::vector<uint8_t> Tagged(int second, int ms) {
    return {0xAA, static_cast<uint8_t>(second), static_cast<uint8_t>(ms), static_cast<uint8_t>(ms >> 8), 0x55};
  }

  TempDir dir_;
  CAVIFile writer_;
};

TEST_F(WriterFixture, SecondsBecomeThirtyChunksWithFramesAtTheirMilliseconds) {
  OpenAndStart();
  for (int ms : {0, 40, 80, 120}) Video(100, ms, Tagged(100, ms), 1);
  // Audio placed by its time: 50 pieces of 960 bytes from 100 s 0 ms on.
  for (int i = 0; i < 50; ++i) Audio(100, i * 60, std::vector<uint8_t>(960, 0x11));
  for (int ms : {10, 20}) Video(101, ms, Tagged(101, ms));
  for (int k = 0; k < 35; ++k) Video(105, k * 28, Tagged(105, k * 28));  // 102..104 without pictures
  Video(106, 500, Tagged(106, 500));  // refers to a frame left out: waits for a key frame
  Video(106, 600, Tagged(106, 600), 1);
  // 700 ms back, into the second before: alone, it goes right behind the frame
  // before it; the frame after it runs back with it, so the clock stepped back
  // and the file's seconds follow it back (105 again), and on (106 again).
  Video(105, 900, Tagged(105, 900));
  Video(105, 933, Tagged(105, 933));
  Video(106, 600, {0xAA, 'r', 'e', 's', 't'}, 1);
  Video(107, 0, Tagged(107, 0));  // the last second is written at the close
  writer_.Close();

  ParsedAvi avi(AviPath());
  ASSERT_EQ(avi.Count("00db"), 240u);
  ASSERT_EQ(avi.Count("01wb"), 3u);
  ASSERT_EQ(avi.chunks.size(), 243u);
  std::vector<std::vector<uint8_t>> expected(240);
  expected[0] = Tagged(100, 0);
  expected[1] = Tagged(100, 40);
  expected[2] = Tagged(100, 80);
  expected[3] = Tagged(100, 120);
  expected[30] = Tagged(101, 10);
  expected[31] = Tagged(101, 20);
  // Second 102 had sound and no pictures: its second holds empty chunks.
  for (int k = 0; k < 30; ++k) expected[90 + k] = Tagged(105, k * 28);  // the first 30 of 35
  expected[120 + 18] = Tagged(106, 600);
  expected[120 + 19] = Tagged(105, 900);
  expected[150 + 27] = Tagged(105, 933);
  expected[180 + 18] = {0xAA, 'r', 'e', 's', 't'};
  expected[210] = Tagged(107, 0);
  // 5 beyond the 30 chunks (none stamped late enough to take one of the next
  // second's first chunks), and the one after them.
  EXPECT_EQ(writer_.FramesDropped(), 6);
  EXPECT_EQ(writer_.AudioBytesDropped(), 0);
  size_t video = 0;
  for (size_t i = 0; i < avi.chunks.size(); ++i) {
    SCOPED_TRACE(i);
    const AviChunk& c = avi.chunks[i];
    if (i == 120) {  // the first three seconds of audio, once the fourth second is written
      // The pieces stamped in seconds 100, 101 and 102 (the last runs 40 ms past
      // it): second 102 has its second in the file for them.
      EXPECT_EQ(c.id, "01wb");
      EXPECT_EQ(c.data, std::vector<uint8_t>(48000, 0x11));
      continue;
    }
    if (i == 211) {  // the next three seconds, once the seventh is written: silence
      EXPECT_EQ(c.id, "01wb");
      EXPECT_EQ(c.data, std::vector<uint8_t>(48000, 0x7F));
      continue;
    }
    if (i == 242) {  // at the close: silence up to the end of the eight seconds of video
      EXPECT_EQ(c.id, "01wb");
      EXPECT_EQ(c.data, std::vector<uint8_t>(32000, 0x7F));
      continue;
    }
    EXPECT_EQ(c.id, "00db");
    EXPECT_EQ(c.data, expected[video]);
    ++video;
  }
  ASSERT_EQ(avi.index.size(), avi.chunks.size());
  for (size_t i = 0; i < avi.index.size(); ++i) {
    EXPECT_EQ(avi.index[i].position, avi.chunks[i].position);
    EXPECT_EQ(avi.index[i].size, avi.chunks[i].size);
  }
  EXPECT_EQ(Le32(avi.bytes, 0x30), 240u);
  EXPECT_EQ(Le32(avi.bytes, 0xD4 + 52), 128000u);

  const std::string sami = ReadFileText(SamiPath());
  for (const char* line :
       {"<SYNC Start=0000><P>1970-01-01 00:01:40\r\n", "<SYNC Start=1000><P>1970-01-01 00:01:41\r\n",
        "<SYNC Start=2000><P>1970-01-01 00:01:42\r\n", "<SYNC Start=3000><P>1970-01-01 00:01:45\r\n",
        "<SYNC Start=4000><P>1970-01-01 00:01:46\r\n", "<SYNC Start=5000><P>1970-01-01 00:01:45\r\n",
        "<SYNC Start=6000><P>1970-01-01 00:01:46\r\n", "<SYNC Start=7000><P>1970-01-01 00:01:47\r\n"})
    EXPECT_NE(sami.find(line), std::string::npos) << line;
  EXPECT_EQ(sami.find("<SYNC Start=8000>"), std::string::npos);
  EXPECT_EQ(sami.substr(sami.size() - 18), "</BODY>\r\n</SAMI>\r\n");
}

TEST_F(WriterFixture, IndexKeyFlagFollowsTheStartCodeNotTheHost) {
  OpenAndStart();
  struct Case {
    std::vector<uint8_t> data;
    int hostKey;
    uint32_t flags;
  } cases[] = {
      {{0, 0, 0, 1, 0x67, 1}, 0, 0x10}, {{0, 0, 0, 1, 0x65, 1}, 1, 0},  {{0, 0, 1, 0xB0, 1}, 0, 0x10},
      {{0, 0, 1, 0xB6, 1}, 1, 0},       {{9, 9, 9, 9}, 1, 0x10},        {{9, 9, 9, 9}, 0, 0},
  };
  int ms = 0;
  for (const Case& c : cases) Video(200, ms++ * 34, c.data, c.hostKey);
  Video(201, 0, {1, 2, 3});
  writer_.Close();
  ParsedAvi avi(AviPath());
  ASSERT_GE(avi.index.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(avi.chunks[i].data, cases[i].data);
    EXPECT_EQ(avi.index[i].flags, cases[i].flags);
  }
}

TEST_F(WriterFixture, ExtremeTimesAndMillisecondsStayWithinTheSecond) {
  OpenAndStart();
  Video(-2000000000, 0, Tagged(1, 0), 1);
  Video(2000000000, 65535, Tagged(2, 0), 1);  // beyond the second: its last chunk
  Video(2000000001, 0, Tagged(3, 0));
  writer_.Close();
  ParsedAvi avi(AviPath());
  ASSERT_EQ(avi.Count("00db"), 90u);
  for (size_t i = 0; i < 90; ++i) {
    const std::vector<uint8_t> expected = i == 0    ? Tagged(1, 0)
                                          : i == 59 ? Tagged(2, 0)
                                          : i == 60 ? Tagged(3, 0)
                                                    : std::vector<uint8_t>();
    EXPECT_EQ(avi.chunks[i].data, expected) << i;
  }
  EXPECT_EQ(writer_.FramesDropped(), 0);
  EXPECT_NE(ReadFileText(SamiPath()).find("<SYNC Start=1000><P>2033-05-18 03:33:20\r\n"), std::string::npos);
}

TEST_F(WriterFixture, FilesWithoutAVideoChunkAreDeletedAtClose) {
  OpenAndStart();
  EXPECT_TRUE(std::filesystem::exists(AviPath()));
  EXPECT_TRUE(std::filesystem::exists(SamiPath()));
  writer_.Close();
  EXPECT_FALSE(std::filesystem::exists(AviPath()));
  EXPECT_FALSE(std::filesystem::exists(SamiPath()));
}

TEST_F(WriterFixture, AWriterClosedAfterItsFirstFrameKeepsThatSecond) {
  OpenAndStart();
  Video(300, 500, Tagged(300, 500), 1);
  writer_.Close();
  ParsedAvi avi(AviPath());
  ASSERT_EQ(avi.Count("00db"), 30u);
  EXPECT_EQ(avi.chunks[15].data, Tagged(300, 500));
  EXPECT_EQ(avi.index[15].flags, 0x10u);
  EXPECT_NE(ReadFileText(SamiPath()).find("<SYNC Start=0000><P>1970-01-01 00:05:00\r\n"), std::string::npos);
}

TEST_F(WriterFixture, AWriterThatWasNeverStartedClosesWithoutHanging) {
  ASSERT_EQ(writer_.Open(Base(), 0, 0, 0), 1);
  EXPECT_FALSE(std::filesystem::exists(SamiPath())) << "no subtitles asked for";
  writer_.Close();
  EXPECT_FALSE(writer_.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(AviPath()));
  // And it can be opened again.
  OpenAndStart();
  Video(400, 0, Tagged(400, 0), 1);
  Video(401, 0, Tagged(401, 0));
  writer_.Close();
  EXPECT_EQ(ParsedAvi(AviPath()).Count("00db"), 60u);
}

TEST_F(WriterFixture, OpenFailsCleanlyInAMissingFolder) {
  EXPECT_EQ(writer_.Open(SystemPathOf(dir_.path()) + u"/missing/CH01_cam.", 0, 1, 0), 0);
  EXPECT_FALSE(writer_.IsOpen());
  EXPECT_EQ(writer_.SetVideoFormat(352, 288, 30.0, "H264"), 0);
  EXPECT_EQ(writer_.WriteVideoFrame(nullptr, 0, 0), 0);
}

TEST_F(WriterFixture, FieldDoublingDoublesTheAnnouncedHeight) {
  writer_.SetFieldDoubling(1);
  ASSERT_EQ(writer_.Open(Base(), 0, 0, 0), 1);
  ASSERT_EQ(writer_.SetVideoFormat(720, 288, 30.0, "JPEG"), 1);
  ASSERT_EQ(writer_.SetAudioFormat(1, 16000, 8, 7, 128), 1);
  writer_.StartWriter();
  Video(500, 0, {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E});  // a set the decoder cannot use: nothing is written for it
  Video(501, 0, {1});
  writer_.Close();
  ParsedAvi avi(AviPath());
  EXPECT_EQ(Id(avi.bytes, 0x70), "JPEG");
  EXPECT_EQ(Le32(avi.bytes, 0x44), 576u);
  EXPECT_EQ(Le32(avi.bytes, 0xC0), 720u * 576u * 3u);
  ASSERT_EQ(avi.Count("00db"), 60u);
  for (const AviChunk& c : avi.chunks) {
    if (c.id == "00db") {
      EXPECT_EQ(c.size, 0u);
    }
  }
  ASSERT_EQ(avi.Count("01wb"), 1u);
  EXPECT_EQ(avi.chunks.back().data, std::vector<uint8_t>(32000, 0x7F)) << "silence as long as the video";
}

}  // namespace

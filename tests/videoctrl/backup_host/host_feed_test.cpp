// The backup fed as a host feeds it: whole recordings of x264 streams with mu-law
// audio, fed paced or all at once, with the frame rates, frame sizes, audio
// pieces, stream shapes and camera names recorders send. Every file is judged by
// ffprobe, mediainfo and ffmpeg: 30 frames a second for as long as was fed, no
// message from any of them, the video copied out equal to the frames that were
// kept and the audio equal to what was fed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/win.h"
#include "videoctrl/backup/avimaker.h"
#include "videoctrl/backup/backup_frame_kind.h"
#include "videoctrl/backup/backup_messages.h"
#include "tests/videoctrl/backup_support/avi_test_support.h"
#include "tests/videoctrl/backup_support/backup_judge.h"
#include "tests/videoctrl/backup_support/control_window.h"
#include "tests/videoctrl/backup_support/file_size_limit.h"
#include "tests/videoctrl/backup_support/h264_clips.h"

namespace {

constexpr int32_t kT0 = 1700000000;  // 2023-11-14 22:13:20 UTC
constexpr int kAudioBytesPerSecond = 16000;

constexpr uint8_t kSilence = 0x7F;

// Where a frame of a stream at `fps` goes on the host's clock.
struct Stamp {
  int32_t seconds;
  int32_t ms;
};
Stamp FrameStamp(int index, int fps) {
  return {kT0 + index / fps, ((index % fps) * 1000 + fps - 1) / fps};
}
Stamp AudioStamp(int64_t byteOffset) {
  return {kT0 + static_cast<int32_t>(byteOffset / kAudioBytesPerSecond),
          static_cast<int32_t>(byteOffset % kAudioBytesPerSecond / 16)};
}

// mu-law bytes that differ from byte to byte, so any shift or cut shows.
std::vector<uint8_t> Sound(size_t bytes) {
  std::vector<uint8_t> s(bytes);
  for (size_t i = 0; i < bytes; ++i) s[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
  return s;
}

std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class BackupHostFeed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Clips are kept in the build tree: each case runs as a program of its own.
    const std::string f = std::string(PROJECT_BINARY_DIR) + "/backup_clips";
    clip30_ = MakeClip(f, "c30", "176x144", 30, 300, 30);
    clipAud_ = MakeClip(f, "aud", "176x144", 30, 90, 30, "--aud");
    clip60_ = MakeClip(f, "c60", "176x144", 60, 300, 120);
  }
  void SetUp() override {
    ASSERT_TRUE(testsupport::have_tool("ffprobe") && testsupport::have_tool("mediainfo") &&
                testsupport::have_tool("x264"))
        << "run scripts/setup";
    ASSERT_EQ(clip30_.size(), 300u);
    ASSERT_EQ(clip60_.size(), 300u);
    saved_ = std::filesystem::current_path();
    // The backup folder is named relative to the working folder, so SAMI titles
    // are the same from run to run.
    std::filesystem::current_path(dir_.path());
    std::filesystem::create_directory("bk");
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

  // Feeds `frames` of a clip at `fps` to channel ch and, with `audioPiece` > 0,
  // audio in pieces of that size for the same time, each piece `audioLagMs`
  // after the video of its time. Returns the WriteFrame results of the video.
  std::vector<int> FeedRecording(CAvimaker& m, int ch, const std::vector<ClipFrame>& frames, int fps,
                                 int audioPiece = 0, int audioLagMs = 0, bool paced = false, int64_t audioStart = 0) {
    std::vector<int> results;
    const int64_t totalAudio = static_cast<int64_t>(frames.size()) * kAudioBytesPerSecond / fps;
    std::vector<uint8_t> sound = Sound(static_cast<size_t>(totalAudio));
    std::fill(sound.begin(), sound.begin() + audioStart, kSilence);  // silence where nothing is fed
    int64_t audioFed = audioStart;
    auto feedAudioUpTo = [&](int64_t byteLimit) {
      while (audioPiece > 0 && audioFed < std::min(byteLimit, totalAudio)) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(audioPiece, totalAudio - audioFed));
        const Stamp s = AudioStamp(audioFed);
        EnterCriticalSection(m.FeedLock());
        EXPECT_EQ(m.WriteFrame(ch, s.seconds, s.ms, sound.data() + audioFed, n, 1, 0), 0);
        LeaveCriticalSection(m.FeedLock());
        audioFed += n;
      }
    };
    for (size_t i = 0; i < frames.size(); ++i) {
      const Stamp s = FrameStamp(static_cast<int>(i), fps);
      EnterCriticalSection(m.FeedLock());
      results.push_back(m.WriteFrame(ch, s.seconds, s.ms, frames[i].data.data(),
                                     static_cast<int32_t>(frames[i].data.size()), 0, frames[i].key));
      LeaveCriticalSection(m.FeedLock());
      // Audio up to this frame's time, less the lag.
      const int64_t videoMs = static_cast<int64_t>(i) * 1000 / fps;
      feedAudioUpTo((videoMs - audioLagMs) * kAudioBytesPerSecond / 1000 + 1);
      if (paced && (i + 1) % static_cast<size_t>(fps) == 0) DrainWriter(m.Writer(ch));
    }
    feedAudioUpTo(totalAudio);
    fedAudio_ = sound;
    return results;
  }

  // Feeds `frames` to channel ch stamped by `videoStamp` (frame index) and
  // `sound` in 960-byte pieces stamped by `audioStamp` (byte offset), the sound
  // of each frame's time right after it. Returns the WriteFrame results of the video.
  std::vector<int> FeedStamped(CAvimaker& m, int ch, const std::vector<ClipFrame>& frames,
                               const std::function<Stamp(int)>& videoStamp, const std::vector<uint8_t>& sound,
                               const std::function<Stamp(int64_t)>& audioStamp) {
    std::vector<int> results;
    size_t audioFed = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      const Stamp s = videoStamp(static_cast<int>(i));
      EnterCriticalSection(m.FeedLock());
      results.push_back(m.WriteFrame(ch, s.seconds, s.ms, frames[i].data.data(),
                                     static_cast<int32_t>(frames[i].data.size()), 0, frames[i].key));
      const size_t audioUpTo = std::min(sound.size(), (i + 1) * kAudioBytesPerSecond / 30);
      for (; audioFed < audioUpTo; audioFed += 960) {
        const Stamp a = audioStamp(static_cast<int64_t>(audioFed));
        const int32_t n = static_cast<int32_t>(std::min<size_t>(960, sound.size() - audioFed));
        EXPECT_EQ(m.WriteFrame(ch, a.seconds, a.ms, sound.data() + audioFed, n, 1, 0), 0);
      }
      LeaveCriticalSection(m.FeedLock());
    }
    return results;
  }

  // The checks of a produced file: no message from any tool, 30 frames a second
  // for `seconds`, `pictures` of them decoded (the others are empty chunks).
  void ExpectCleanFile(const AviVerdict& v, int seconds, int pictures = -1) {
    EXPECT_EQ(v.probeMessages, "");
    EXPECT_EQ(v.decodeMessages, "");
    if (pictures < 0) pictures = 30 * seconds;
    ASSERT_TRUE(v.video.count("nb_frames"));
    EXPECT_EQ(v.video.at("nb_frames"), std::to_string(30 * seconds));
    EXPECT_EQ(v.video.at("nb_read_frames"), std::to_string(pictures));
    EXPECT_DOUBLE_EQ(std::stod(v.video.at("duration")), seconds);
    EXPECT_EQ(v.mediaInfo.substr(0, v.mediaInfo.rfind('|') + 1), "AVI|30.000|" + std::to_string(30 * seconds) + "|");
  }

  static std::vector<ClipFrame> clip30_, clipAud_, clip60_;
  TempDir dir_;
  std::filesystem::path saved_;
  std::vector<uint8_t> fedAudio_;
};

std::vector<ClipFrame> BackupHostFeed::clip30_, BackupHostFeed::clipAud_, BackupHostFeed::clip60_;

std::vector<std::vector<uint8_t>> Datas(const std::vector<ClipFrame>& frames, size_t count) {
  std::vector<std::vector<uint8_t>> out;
  for (size_t i = 0; i < count && i < frames.size(); ++i) out.push_back(frames[i].data);
  return out;
}

TEST_F(BackupHostFeed, PacedRecordingsKeepEverySecondOfVideoAndSound) {
  for (int seconds : {10, 8}) {
    SCOPED_TRACE(seconds);
    const char16_t* names[16] = {u"Gate"};
    CAvimaker m;
    m.SetCameraNames(names);
    ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
    const std::vector<ClipFrame> frames(clip30_.begin(), clip30_.begin() + 30 * seconds);
    for (int r : FeedRecording(m, 0, frames, 30, 960, 0, true)) EXPECT_EQ(r, 0);
    m.Stop();
    const AviVerdict v = JudgeAvi(Path("bk/CH01_Gate.avi"), dir_.path().string());
    ExpectCleanFile(v, seconds);
    EXPECT_EQ(v.videoBytes, Concat(Datas(frames, frames.size())));
    EXPECT_EQ(v.audioBytes, fedAudio_);
    EXPECT_EQ(ReadFileText(Path("bk/CH01_Gate.smi")),
              ReadFileText(std::string(BACKUP_GOLDEN_DIR) + "/gate_" + std::to_string(seconds) + "s.smi"));
  }
}


TEST_F(BackupHostFeed, ARecordingFedAtOnceAndStoppedAtOnceIsWhole) {
  const char16_t* names[16] = {u"Gate"};
  CAvimaker m;
  m.SetCameraNames(names);
  ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
  for (int r : FeedRecording(m, 0, clip30_, 30, 960)) EXPECT_EQ(r, 0);
  m.Stop();  // nothing drained before: the stop writes what is queued
  const AviVerdict v = JudgeAvi(Path("bk/CH01_Gate.avi"), dir_.path().string());
  ExpectCleanFile(v, 10);
  EXPECT_EQ(v.videoBytes, Concat(Datas(clip30_, clip30_.size())));
  EXPECT_EQ(v.audioBytes, fedAudio_);
  EXPECT_EQ(ReadFileText(Path("bk/CH01_Gate.smi")), ReadFileText(std::string(BACKUP_GOLDEN_DIR) + "/gate_10s.smi"));
}

// A host that dies leaves the file as it stands: while the writer still runs,
// the file reads as an AVI of the seconds written so far and their sound.
TEST_F(BackupHostFeed, AFileStillBeingWrittenReadsAsTheSecondsWrittenSoFar) {
  CAvimaker m;
  ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
  // Seven seconds and the first frame of the eighth, which has the seventh written.
  const std::vector<ClipFrame> frames(clip30_.begin(), clip30_.begin() + 7 * 30 + 1);
  const std::vector<uint8_t> sound = Sound(7 * kAudioBytesPerSecond);
  for (int r : FeedStamped(
           m, 0, frames, [](int i) { return FrameStamp(i, 30); }, sound,
           [](int64_t offset) { return AudioStamp(offset); }))
    EXPECT_EQ(r, 0);
  DrainWriter(m.Writer(0));
  ASSERT_EQ(m.Writer(0).VideoChunksWritten(), 7 * 30);
  std::filesystem::copy_file(Path("bk/CH01_.avi"), Path("cut.avi"));
  const AviVerdict v = JudgeAvi(Path("cut.avi"), dir_.path().string());
  m.Stop();
  ExpectCleanFile(v, 7);
  EXPECT_EQ(v.videoBytes, Concat(Datas(frames, 7 * 30)));
  ASSERT_TRUE(v.audio.count("codec_type"));
  // The sound goes out in blocks of three seconds, each once the second after it
  // is written: two blocks by the end of the seventh second.
  EXPECT_EQ(v.audioBytes, std::vector<uint8_t>(sound.begin(), sound.begin() + 6 * kAudioBytesPerSecond));
}

TEST_F(BackupHostFeed, SixteenChannelsFedAtOnceAndStoppedAtOnceAreAllWhole) {
  std::vector<std::u16string> names;
  for (int ch = 0; ch < 16; ++ch) names.push_back(u"cam" + std::u16string(1, static_cast<char16_t>(u'a' + ch)));
  const char16_t* pointers[16];
  for (int ch = 0; ch < 16; ++ch) pointers[ch] = names[static_cast<size_t>(ch)].c_str();
  CAvimaker m;
  m.SetCameraNames(pointers);
  ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
  const std::vector<ClipFrame> frames(clip30_.begin(), clip30_.begin() + 90);
  const std::vector<uint8_t> sound = Sound(3 * kAudioBytesPerSecond);
  for (size_t i = 0; i < frames.size(); ++i) {
    for (int ch = 0; ch < 16; ++ch) {
      const Stamp s = FrameStamp(static_cast<int>(i), 30);
      EnterCriticalSection(m.FeedLock());
      EXPECT_EQ(m.WriteFrame(ch, s.seconds, s.ms, frames[i].data.data(), static_cast<int32_t>(frames[i].data.size()),
                             0, 1), 0);
      if (i % 2 == 1) {  // 1066 bytes for two frames: pieces of uneven size
        const int64_t from = static_cast<int64_t>(i - 1) * kAudioBytesPerSecond / 30;
        const int64_t to = static_cast<int64_t>(i + 1) * kAudioBytesPerSecond / 30;
        const Stamp a = AudioStamp(from);
        EXPECT_EQ(m.WriteFrame(ch, a.seconds, a.ms, sound.data() + from, static_cast<int32_t>(to - from), 1, 0), 0);
      }
      LeaveCriticalSection(m.FeedLock());
    }
  }
  m.Stop();
  std::vector<std::string> files;
  for (int ch = 0; ch < 16; ++ch)
    files.push_back(Path("bk/CH" + std::string(ch < 9 ? "0" : "") + std::to_string(ch + 1) + "_cam" +
                         std::string(1, static_cast<char>('a' + ch)) + ".avi"));
  const std::vector<AviVerdict> verdicts = JudgeAvis(files, dir_.path().string());
  for (int ch = 0; ch < 16; ++ch) {
    SCOPED_TRACE(ch);
    const AviVerdict& v = verdicts[static_cast<size_t>(ch)];
    ExpectCleanFile(v, 3);
    EXPECT_EQ(v.videoBytes, Concat(Datas(frames, frames.size())));
    EXPECT_EQ(v.audioBytes, sound);
  }
}

TEST_F(BackupHostFeed, AboveThirtyFramesASecondOnlyDecodableFramesAreKept) {
  CAvimaker m;
  ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
  const std::vector<int> results = FeedRecording(m, 0, clip60_, 60, 960);
  m.Stop();
  // Each second holds its first 30 frames; the rest are left out and so is every
  // frame after them up to the next key frame (one every two seconds). The host
  // is told of each frame left out.
  std::vector<std::vector<uint8_t>> kept;
  for (size_t i = 0; i < clip60_.size(); ++i) {
    const bool keep = i % 120 < 30;
    EXPECT_EQ(results[i], keep ? 0 : -1) << i;
    if (keep) kept.push_back(clip60_[i].data);
  }
  EXPECT_EQ(m.Writer(0).FramesDropped(), static_cast<int64_t>(clip60_.size() - kept.size()));
  const AviVerdict v = JudgeAvi(Path("bk/CH01_.avi"), dir_.path().string());
  ExpectCleanFile(v, 5, static_cast<int>(kept.size()));
  EXPECT_EQ(v.videoBytes, Concat(kept));
  EXPECT_EQ(v.audioBytes, fedAudio_);
}

// The video chunks a backup should hold when the frames answered 0 are written
// and no other, by the placement rule: a second for every second the rule
// begins (skipped seconds give none, a clock stepping back gives its seconds
// again), each second's frames in feeding order at the chunks Place gives
// them, frames spilling past a second at the start of the next, empty chunks
// elsewhere. The rule's verdicts are the answers the host was given.
std::vector<std::vector<uint8_t>> ChunksOfFramesAnsweredZero(const std::vector<ClipFrame>& frames,
                                                             const std::vector<Stamp>& stamps,
                                                             const std::vector<int>& results) {
  constexpr int kChunks = kBackupChunksPerSecond;
  std::vector<std::vector<uint8_t>> chunks;
  std::vector<size_t> collected;
  std::vector<SecondPositions::Wish> wishes;
  const auto flush = [&] {
    size_t count = 0;
    while (count < wishes.size() && wishes[count].earliest < kChunks) ++count;
    std::vector<int> at(count);
    SecondPositions::Place(wishes.data(), static_cast<int>(count), at.data());
    const size_t first = chunks.size();
    chunks.resize(first + kChunks);
    for (size_t k = 0; k < count; ++k) chunks[first + static_cast<size_t>(at[k])] = frames[collected[k]].data;
    collected.erase(collected.begin(), collected.begin() + static_cast<long>(count));
    wishes.erase(wishes.begin(), wishes.begin() + static_cast<long>(count));
    for (SecondPositions::Wish& w : wishes) w = {w.chunk - kChunks, w.earliest - kChunks, w.latest - kChunks};
  };
  SecondPositions rule;
  for (size_t i = 0; i < frames.size(); ++i) {
    const BackupFrameKind kind = ClassifyBackupFrame(frames[i].data.data(),
                                                     static_cast<int32_t>(frames[i].data.size()), frames[i].key);
    const SecondPositions::Outcome o =
        rule.Take(stamps[i].seconds, static_cast<uint16_t>(stamps[i].ms), kind.startsRun, kind.reference);
    EXPECT_EQ(results[i], o.written ? 0 : -1) << "frame " << i;
    if (o.beginsSecond && i > 0) flush();
    if (!o.written) continue;
    collected.push_back(i);
    wishes.push_back(o.wish);
  }
  do flush();  // the last second, then any spilling past it
  while (!wishes.empty());
  return chunks;
}

// How hosts stamp frame i of a 30 fps recording.
Stamp AtThirty(int i) { return {kT0 + i / 30, FrameStamp(i % 30, 30).ms}; }
Stamp RunningBack(int i) { return {kT0 + i / 30, 999 - i % 30 * 999 / 29}; }
Stamp HalfASecondOff(int i) { return {kT0 + i / 30, (i * 33 + 500) % 1000}; }
Stamp FifteenHalfASecondOff(int i) { return {kT0 + i / 15, (i % 15 * 1000 / 15 + 500) % 1000}; }
Stamp WholeSeconds(int i) { return {kT0 + i / 30, 0}; }
Stamp Tenths(int i) { return {kT0 + i / 30, i % 30 / 3 * 100}; }
Stamp NeighboursSwapped(int i) { return {kT0 + i / 30, FrameStamp(i % 30 ^ 1, 30).ms}; }
int Jitter(int i) { return (i * 7919) % 31 - 15; }  // -15..15 ms, spread evenly
Stamp JitterInTheSecond(int i) { return {kT0 + i / 30, std::clamp(AtThirty(i).ms + Jitter(i), 0, 999)}; }
Stamp JitterAcrossSeconds(int i) {
  const int t = 1000 + i * 1000 / 30 + Jitter(i);  // from a second before the first, never negative
  return {kT0 - 1 + t / 1000, t % 1000};
}
Stamp ThirtySix(int i) { return {kT0 + i / 36, i % 36 * 1000 / 36}; }
Stamp StepBack(int i) { return {AtThirty(i).seconds - (i >= 100 && i < 105 ? 1 : 0), AtThirty(i).ms}; }

TEST_F(BackupHostFeed, EveryFrameAnsweredZeroIsInTheFileInFeedingOrderWhateverItsStamps) {
  struct Case {
    const char* what;
    Stamp (*stamp)(int);
    int written;  // of the 300 frames, a key frame every 30
  } cases[] = {
      {"30 a second at their milliseconds", AtThirty, 300},
      {"milliseconds running back through each second", RunningBack, 300},
      {"milliseconds half a second off the seconds", HalfASecondOff, 300},
      {"15 a second, half a second off", FifteenHalfASecondOff, 300},
      {"a clock of whole seconds: every frame at 0 ms", WholeSeconds, 300},
      {"a clock of tenths: three frames share each stamp", Tenths, 300},
      {"neighbours swapped", NeighboursSwapped, 300},
      {"milliseconds jittering within their second", JitterInTheSecond, 300},
      // A key frame stamped early becomes the 31st frame of the second before:
      // it takes the first chunk of the next second, whose own frames are one fewer.
      {"jitter across the seconds", JitterAcrossSeconds, 300},
      // The first 30 of each second, and the next whose stamps leave them a
      // chunk within 100 ms in the next second; then from the next key frame on.
      {"36 a second", ThirtySix, 198},
      // Frames 100 to 104 stamped a second back: the file's seconds follow the
      // clock back, and on again.
      {"a clock that steps back for a moment", StepBack, 300},
  };
  std::vector<std::string> files;
  std::vector<std::vector<std::vector<uint8_t>>> writtenFrames;
  std::vector<int> fileSeconds;
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.what);
    CAvimaker m;
    ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
    std::vector<Stamp> stamps;
    for (int i = 0; i < static_cast<int>(clip30_.size()); ++i) stamps.push_back(c.stamp(i));
    const std::vector<int> results = FeedStamped(
        m, 0, clip30_, [&](int i) { return stamps[static_cast<size_t>(i)]; }, {}, AudioStamp);
    m.Stop();
    std::vector<std::vector<uint8_t>> written;
    int refused = 0;
    for (size_t i = 0; i < clip30_.size(); ++i) {
      EXPECT_TRUE(results[i] == 0 || results[i] == -1) << i;
      if (results[i] == 0) written.push_back(clip30_[i].data);
      refused += results[i] == -1;
    }
    EXPECT_EQ(static_cast<int>(written.size()), c.written);
    EXPECT_EQ(m.Writer(0).FramesDropped(), refused) << "the writer left out just the frames answered -1";

    // The file holds the frames answered 0 at their chunks, and nothing else.
    const std::vector<std::vector<uint8_t>> expected = ChunksOfFramesAnsweredZero(clip30_, stamps, results);
    files.push_back(Path("case" + std::to_string(n) + ".avi"));
    std::filesystem::rename(Path("bk/CH01_.avi"), files.back());
    ParsedAvi avi(files.back());
    std::vector<std::vector<uint8_t>> chunks;
    for (const AviChunk& chunk : avi.chunks)
      if (chunk.id == "00db") chunks.push_back(chunk.data);
    ASSERT_EQ(chunks.size(), expected.size());
    for (size_t k = 0; k < chunks.size(); ++k) EXPECT_EQ(chunks[k], expected[k]) << "chunk " << k;
    writtenFrames.push_back(written);
    fileSeconds.push_back(static_cast<int>(expected.size() / 30));
  }
  const std::vector<AviVerdict> verdicts = JudgeAvis(files, dir_.path().string());
  for (size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(cases[n].what);
    ExpectCleanFile(verdicts[n], fileSeconds[n], cases[n].written);
    EXPECT_EQ(verdicts[n].videoBytes, Concat(writtenFrames[n]));
  }
}

TEST_F(BackupHostFeed, SoundWhoseStampsRepeatIsKeptWholeInFeedingOrder) {
  struct Case {
    const char* what;
    std::function<Stamp(int64_t)> stamp;  // of the piece at this byte offset
  } cases[] = {
      {"a clock of whole seconds", [](int64_t offset) { return Stamp{AudioStamp(offset).seconds, 0}; }},
      {"two pieces share each stamp", [](int64_t offset) { return AudioStamp(offset - offset % 1920); }},
  };
  const std::vector<ClipFrame> frames(clip30_.begin(), clip30_.begin() + 150);
  const std::vector<uint8_t> sound = Sound(5 * kAudioBytesPerSecond);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CAvimaker m;
    ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
    for (int r : FeedStamped(m, 0, frames, [](int i) { return FrameStamp(i, 30); }, sound, c.stamp)) EXPECT_EQ(r, 0);
    m.Stop();
    const AviVerdict v = JudgeAvi(Path("bk/CH01_.avi"), dir_.path().string());
    ExpectCleanFile(v, 5);
    EXPECT_EQ(v.audioBytes, sound);
    EXPECT_EQ(m.Writer(0).AudioBytesDropped(), 0);
  }
}

TEST_F(BackupHostFeed, EveryChannelsSoundLastsAsLongAsItsVideo) {
  const std::vector<ClipFrame> frames(clip30_.begin(), clip30_.begin() + 150);
  for (size_t soundBytes : {size_t{0}, size_t{32000}, size_t{72000}}) {
    SCOPED_TRACE(soundBytes);
    const std::vector<uint8_t> sound = Sound(soundBytes);
    CAvimaker m;
    ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
    for (int r : FeedStamped(m, 0, frames, [](int i) { return FrameStamp(i, 30); }, sound,
                             [](int64_t offset) { return AudioStamp(offset); }))
      EXPECT_EQ(r, 0);
    m.Stop();
    const AviVerdict v = JudgeAvi(Path("bk/CH01_.avi"), dir_.path().string());
    ExpectCleanFile(v, 5);
    std::vector<uint8_t> expected = sound;
    expected.resize(5 * kAudioBytesPerSecond, kSilence);
    EXPECT_EQ(v.audioBytes, expected) << "the sound fed, then silence to the end of the video";
  }
}

TEST_F(BackupHostFeed, KeyFramesWithLongSequenceParameterSetsOpenTheChannel) {
  const std::string clips = std::string(PROJECT_BINARY_DIR) + "/backup_clips";
  std::vector<ClipFrame> scaling;
  for (size_t i = 0; i < 60; ++i) scaling.push_back({WithExplicitFlatScalingLists(clip30_[i].data), clip30_[i].key});
  ASSERT_GT(scaling[0].data.size(), clip30_[0].data.size() + 30) << "the lists are in the set";
  struct Case {
    const char* what;
    std::vector<ClipFrame> frames;
  } cases[] = {
      {"scaling matrices before the size", scaling},
      {"timing, colour and HRD in the VUI",
       MakeClip(clips, "hrd", "176x144", 30, 60, 30,
                "--nal-hrd vbr --vbv-maxrate 800 --vbv-bufsize 800 --colorprim bt709 --transfer bt709 "
                "--colormatrix bt709")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.frames.size(), 60u);
    CAvimaker m;
    ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
    for (int r : FeedRecording(m, 0, c.frames, 30, 960)) EXPECT_EQ(r, 0);
    m.Stop();
    ASSERT_TRUE(std::filesystem::exists(Path("bk/CH01_.avi")));
    ParsedAvi avi(Path("bk/CH01_.avi"));
    EXPECT_EQ(Le32(avi.bytes, 0x40), 176u);
    EXPECT_EQ(Le32(avi.bytes, 0x44), 144u);
    const AviVerdict v = JudgeAvi(Path("bk/CH01_.avi"), dir_.path().string());
    ExpectCleanFile(v, 2);
    EXPECT_EQ(v.videoBytes, Concat(Datas(c.frames, c.frames.size())));
    EXPECT_EQ(v.audioBytes, fedAudio_);
  }
}

TEST_F(BackupHostFeed, FramesOfSeveralMegabytesAreWrittenWhole) {
  CAvimaker m;
  ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
  std::vector<ClipFrame> frames;
  for (size_t i = 0; i < 12; ++i)
    frames.push_back({PaddedTo(clip30_[i].data, 1300000 + i * 90000), clip30_[i].key});  // 1.3 to 2.3 MB
  std::vector<std::vector<uint8_t>> fed;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Stamp s = FrameStamp(static_cast<int>(i), 30);
    EXPECT_EQ(m.WriteFrame(1, s.seconds, s.ms, frames[i].data.data(), static_cast<int32_t>(frames[i].data.size()), 0,
                           frames[i].key), 0);
    fed.push_back(frames[i].data);
    DrainWriter(m.Writer(1));  // paced: one such frame fits the queue at a time
  }
  m.Stop();
  const AviVerdict v = JudgeAvi(Path("bk/CH02_.avi"), dir_.path().string());
  ExpectCleanFile(v, 1, 12);
  EXPECT_EQ(v.videoBytes, Concat(fed));
}

TEST_F(BackupHostFeed, AudioPushesOfAnySizeAreKeptWhole) {
  for (int piece : {1024, 1600, 2000, 333}) {
    SCOPED_TRACE(piece);
    CAvimaker m;
    ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
    const std::vector<ClipFrame> frames(clip30_.begin(), clip30_.begin() + 120);
    for (int r : FeedRecording(m, 0, frames, 30, piece)) EXPECT_EQ(r, 0);
    m.Stop();
    const AviVerdict v = JudgeAvi(Path("bk/CH01_.avi"), dir_.path().string());
    ExpectCleanFile(v, 4);
    EXPECT_EQ(v.videoBytes, Concat(Datas(frames, frames.size())));
    EXPECT_EQ(v.audioBytes, fedAudio_);
    EXPECT_EQ(m.Writer(0).AudioBytesDropped(), 0);
  }
}

TEST_F(BackupHostFeed, AudioIsPlacedByItsTimeNotByItsArrival) {
  struct Case {
    int lagMs;
    int64_t startByte;
  } cases[] = {{200, 0}, {900, 0}, {0, 8000}, {200, 8000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lagMs << " ms late, from byte " << c.startByte);
    CAvimaker m;
    ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
    const std::vector<ClipFrame> frames(clip30_.begin(), clip30_.begin() + 150);
    for (int r : FeedRecording(m, 0, frames, 30, 960, c.lagMs, false, c.startByte)) EXPECT_EQ(r, 0);
    m.Stop();
    const AviVerdict v = JudgeAvi(Path("bk/CH01_.avi"), dir_.path().string());
    ExpectCleanFile(v, 5);
    EXPECT_EQ(v.audioBytes, fedAudio_) << "silence before the first piece, then the sound at its time";
  }
}

TEST_F(BackupHostFeed, ASoundPieceStampedSecondsAheadMovesOnlyTheSoundItsPlaceMeets) {
  // Piece 50 (3.0 s) stamped ahead by a clock that steps forward and back.
  // Piece 51 goes on from piece 49, as a piece stamped late would; piece 52,
  // also 60 ms ahead of its stamp, shows sound missing: silence goes before it,
  // and the sound is at its time again. Piece 50 waits for the pictures of the
  // second it names and then meets the piece fed just before that second,
  // which holds the start of its place: it goes right behind that piece, and
  // from the next piece on the sound goes right behind it, 60 ms after its
  // stamps. A second later, when the sound has lain more than 40 ms late for a
  // whole second, the excess, 20 ms, is left out at the head of a piece and
  // counted.
  struct Case {
    int aheadSeconds;
    size_t badPieceAt;
    size_t firstMovedPiece;
    size_t movedBy;
  } cases[] = {{5, 128640, 134, 960}, {1, 64320, 67, 960}};
  constexpr size_t kPiece = 960, kBadPiece = 50;
  constexpr size_t kCutBytes = 20 * 16;
  constexpr size_t kPiecesInASecond = 16;  // of the late run, before its cut piece
  const std::vector<uint8_t> sound = Sound(10 * kAudioBytesPerSecond);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.aheadSeconds << " s ahead");
    CAvimaker m;
    ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
    const auto audioStamp = [&](int64_t offset) {
      Stamp s = AudioStamp(offset);
      if (offset == static_cast<int64_t>(kBadPiece * kPiece)) s.seconds += c.aheadSeconds;
      return s;
    };
    for (int r : FeedStamped(
             m, 0, clip30_, [](int i) { return FrameStamp(i, 30); }, sound, audioStamp))
      EXPECT_EQ(r, 0);
    m.Stop();
    const auto piece = [&](size_t k) { return sound.begin() + static_cast<long>(std::min(k * kPiece, sound.size())); };
    const size_t cutPiece = c.firstMovedPiece + kPiecesInASecond;
    std::vector<uint8_t> expected(sound.size() + c.movedBy - kCutBytes, kSilence);
    auto at = [&](size_t byte) { return expected.begin() + static_cast<long>(byte); };
    std::copy(piece(0), piece(kBadPiece), at(0));
    std::copy(piece(kBadPiece), piece(kBadPiece + 1), at(c.badPieceAt));
    std::copy(piece(kBadPiece + 1), piece(kBadPiece + 2), at(kBadPiece * kPiece));
    std::copy(piece(kBadPiece + 2), piece(c.firstMovedPiece), at((kBadPiece + 2) * kPiece));
    std::copy(piece(c.firstMovedPiece), piece(cutPiece), at(c.firstMovedPiece * kPiece + c.movedBy));
    std::copy(piece(cutPiece) + kCutBytes, piece(cutPiece + 1), at(cutPiece * kPiece + c.movedBy));
    std::copy(piece(cutPiece + 1), sound.end(), at((cutPiece + 1) * kPiece + c.movedBy - kCutBytes));
    const AviVerdict v = JudgeAvi(Path("bk/CH01_.avi"), dir_.path().string());
    ExpectCleanFile(v, 10);
    EXPECT_EQ(v.videoBytes, Concat(Datas(clip30_, clip30_.size())));
    EXPECT_EQ(v.audioBytes.size(), expected.size());
    EXPECT_EQ(v.audioBytes, expected);
    EXPECT_EQ(m.Writer(0).AudioBytesDropped(), kCutBytes) << "only the excess is left out";
  }
}

TEST_F(BackupHostFeed, ADiskFullForSomeSecondsLeavesTheSoundAndPicturesAfterItAtTheirTime) {
  BackupControlWindow window;
  CAvimaker m;
  ASSERT_TRUE(m.Start(window.get(), SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
  const std::vector<uint8_t> sound = Sound(10 * kAudioBytesPerSecond);
  // Frames [from, to) with their sound, then a wait for the writer to have written all it can.
  const auto feed = [&](size_t from, size_t to) {
    const int64_t soundFrom = static_cast<int64_t>(from) * kAudioBytesPerSecond / 30;
    const int64_t soundTo = static_cast<int64_t>(to) * kAudioBytesPerSecond / 30;
    const std::vector<ClipFrame> frames(clip30_.begin() + static_cast<long>(from),
                                        clip30_.begin() + static_cast<long>(to));
    const std::vector<uint8_t> part(sound.begin() + soundFrom, sound.begin() + soundTo);
    for (int r : FeedStamped(
             m, 0, frames, [&](int i) { return FrameStamp(i + static_cast<int>(from), 30); }, part,
             [&](int64_t offset) { return AudioStamp(offset + soundFrom); }))
      EXPECT_EQ(r, 0);
    DrainWriter(m.Writer(0));
  };
  // A second is written when the first frame of the next arrives, and the sound
  // of three seconds after the second that follows them: the writes of seconds 4
  // to 6 and of the sound of seconds 3 to 5 fail.
  feed(0, 150);
  {
    ProcessFileSizeLimit full(std::filesystem::file_size("bk/CH01_.avi"));
    ASSERT_TRUE(full.ok());
    feed(150, 240);
  }
  EXPECT_GT(window.Count(WM_BACKUP_WRITE_FAILED), 0);
  feed(240, 300);
  m.Stop();
  EXPECT_EQ(m.Writer(0).FramesDropped(), 90);
  EXPECT_EQ(m.Writer(0).AudioBytesDropped(), 48000);
  std::vector<std::vector<uint8_t>> kept = Datas(clip30_, 120);
  for (size_t i = 210; i < clip30_.size(); ++i) kept.push_back(clip30_[i].data);  // from the next key frame on
  std::vector<uint8_t> expected = sound;
  std::fill(expected.begin() + 48000, expected.begin() + 96000, kSilence);
  const AviVerdict v = JudgeAvi(Path("bk/CH01_.avi"), dir_.path().string());
  ExpectCleanFile(v, 10, static_cast<int>(kept.size()));
  EXPECT_EQ(v.videoBytes, Concat(kept));
  EXPECT_EQ(v.audioBytes, expected) << "silence where the refused block was, every other second at its time";
  ParsedAvi avi(Path("bk/CH01_.avi"));
  EXPECT_EQ(avi.Count("00db"), 300u);
  EXPECT_EQ(avi.Count("01wb"), 4u) << "two blocks, the silence of the refused one between them, the last second";
}

// The captions of a SAMI file: each one's start in ms and the host second it shows.
std::vector<std::pair<int, int32_t>> Captions(const std::string& sami) {
  std::vector<std::pair<int, int32_t>> captions;
  for (size_t at = sami.find("<SYNC Start="); at != std::string::npos; at = sami.find("<SYNC Start=", at + 1)) {
    int start = -1;
    std::tm t{};
    if (std::sscanf(sami.c_str() + at, "<SYNC Start=%d><P>%d-%d-%d %d:%d:%d", &start, &t.tm_year, &t.tm_mon, &t.tm_mday,
                    &t.tm_hour, &t.tm_min, &t.tm_sec) != 7)
      continue;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    captions.emplace_back(start, static_cast<int32_t>(timegm(&t)));
  }
  return captions;
}

TEST_F(BackupHostFeed, ADiskOutageBeyondTheFillerCapIsAGapWithPicturesAndSoundTogetherAfterIt) {
  // An hour without a disk: the file keeps the places of 2000 seconds refused
  // (60,000 empty chunks, as many as well-kept AVI muxers write) and the other
  // 1600 are a gap in its time. For speed the host sends three frames a second
  // and no sound during the outage; the sound of its last second comes with the
  // sound after it.
  // The disk is a file size limit on the process, so the subtitle file must stay
  // below the size the AVI file has when the outage starts: eight seconds before it.
  constexpr int kFedBefore = 8, kOutage = 3600, kKept = 2000, kAfter = 5;
  constexpr int kWrittenBefore = kFedBefore - 1;         // the last second fed is still being collected
  constexpr int32_t kBack = kT0 + kFedBefore + kOutage;  // the first host second after the outage
  BackupControlWindow window;
  CAvimaker m;
  ASSERT_TRUE(m.Start(window.get(), SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
  const std::vector<uint8_t> before = Sound(kFedBefore * kAudioBytesPerSecond);
  const std::vector<ClipFrame> first(clip30_.begin(), clip30_.begin() + 30 * kFedBefore);
  const auto firstStamp = [](int i) { return FrameStamp(i, 30); };
  for (int r : FeedStamped(m, 0, first, firstStamp, before, AudioStamp)) EXPECT_EQ(r, 0);
  DrainWriter(m.Writer(0));
  {
    ProcessFileSizeLimit full(std::filesystem::file_size("bk/CH01_.avi"));
    ASSERT_TRUE(full.ok());
    const std::vector<ClipFrame> three(clip30_.begin(), clip30_.begin() + 3);  // a key frame and two after it
    for (int k = 0; k < kOutage; ++k) {
      const int32_t second = kT0 + kFedBefore + k;
      const auto outageStamp = [=](int i) { return Stamp{second, i * 34}; };
      for (int r : FeedStamped(m, 0, three, outageStamp, {}, AudioStamp)) EXPECT_EQ(r, 0);
      if (k % 100 == 99) DrainWriter(m.Writer(0));  // the queue holds a few hundred seconds of these
    }
    DrainWriter(m.Writer(0));
  }
  EXPECT_GT(window.Count(WM_BACKUP_WRITE_FAILED), 0);
  // The sound of the outage's last second, then five seconds of pictures and sound.
  const std::vector<uint8_t> after = Sound((1 + kAfter) * kAudioBytesPerSecond);
  const auto afterStamp = [](int64_t offset) {
    return Stamp{kBack - 1 + static_cast<int32_t>(offset / kAudioBytesPerSecond),
                 static_cast<int32_t>(offset % kAudioBytesPerSecond / 16)};
  };
  EnterCriticalSection(m.FeedLock());
  for (int64_t offset = 0; offset < kAudioBytesPerSecond; offset += 960) {
    const Stamp a = afterStamp(offset);
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(960, kAudioBytesPerSecond - offset));
    EXPECT_EQ(m.WriteFrame(0, a.seconds, a.ms, after.data() + offset, n, 1, 0), 0);
  }
  LeaveCriticalSection(m.FeedLock());
  const std::vector<ClipFrame> afterFrames(clip30_.begin(), clip30_.begin() + 30 * kAfter);
  const auto afterFrameStamp = [](int i) { return Stamp{kBack + i / 30, FrameStamp(i, 30).ms}; };
  const auto afterFramesSoundStamp = [&](int64_t offset) { return afterStamp(offset + kAudioBytesPerSecond); };
  const std::vector<uint8_t> afterFramesSound(after.begin() + kAudioBytesPerSecond, after.end());
  for (int r : FeedStamped(m, 0, afterFrames, afterFrameStamp, afterFramesSound, afterFramesSoundStamp))
    EXPECT_EQ(r, 0);
  m.Stop();

  // Refused: the last second fed before, and every outage second's three frames but the last one's.
  EXPECT_EQ(m.Writer(0).FramesDropped(), 30 + 3 * (kOutage - 1));
  EXPECT_EQ(m.Writer(0).AudioBytesDropped(), 48000 * (kOutage / 3)) << "the blocks of the seconds refused";
  constexpr int kSeconds = kWrittenBefore + kKept + 1 + kAfter;  // the outage's last second is written
  std::vector<std::vector<uint8_t>> kept = Datas(clip30_, 30 * kWrittenBefore);
  for (size_t i = 0; i < 3; ++i) kept.push_back(clip30_[i].data);
  for (const ClipFrame& f : afterFrames) kept.push_back(f.data);
  const AviVerdict v = JudgeAvi(Path("bk/CH01_.avi"), dir_.path().string());
  ExpectCleanFile(v, kSeconds, static_cast<int>(kept.size()));
  EXPECT_EQ(v.videoBytes, Concat(kept));
  // The sound up to the first block refused, silence, and the sound fed from the
  // outage's last second on under that second's pictures.
  std::vector<uint8_t> expected(static_cast<size_t>(kSeconds) * kAudioBytesPerSecond, kSilence);
  std::copy(before.begin(), before.begin() + 2 * 48000, expected.begin());
  std::copy(after.begin(), after.end(), expected.begin() + (kWrittenBefore + kKept) * kAudioBytesPerSecond);
  EXPECT_EQ(v.audioBytes.size(), expected.size());
  EXPECT_TRUE(v.audioBytes == expected) << "the sound after the gap at the time of its pictures";
  // The captions follow the file's seconds: the host seconds whose places were
  // kept, then those after the gap.
  const std::vector<std::pair<int, int32_t>> captions = Captions(ReadFileText(Path("bk/CH01_.smi")));
  ASSERT_EQ(captions.size(), static_cast<size_t>(kSeconds));
  for (int n = 0; n < kSeconds; ++n) {
    const int32_t host = n < kWrittenBefore + kKept ? kT0 + n : kBack - 1 + (n - kWrittenBefore - kKept);
    ASSERT_EQ(captions[static_cast<size_t>(n)], std::make_pair(n * 1000, host)) << "file second " << n;
  }
}

// The frames of a stream rewritten as some recorders send them.
std::vector<ClipFrame> Reshaped(const std::vector<ClipFrame>& frames, int shape) {
  std::vector<ClipFrame> out;
  for (const ClipFrame& f : frames) {
    std::vector<uint8_t> d = f.data;
    if (shape == 1) d = ThreeByteStartCodes(d);
    if (shape == 2 || shape == 3) {
      for (size_t i = 0; i + 3 < d.size(); ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && (d[i + 3] & 0x1F) == 7)
          d[i + 3] = shape == 2 ? 0x27 : 0x47;
    }
    out.push_back({d, f.key});
  }
  return out;
}

TEST_F(BackupHostFeed, KeyFramesAreFoundBehindDelimitersWithShortStartCodesAndAnyReferenceIdc) {
  struct Case {
    const char* what;
    bool delimiters;
    int shape;
  } cases[] = {{"access unit delimiters", true, 0},
               {"3-byte start codes", false, 1},
               {"both", true, 1},
               {"SPS nal_ref_idc 1", false, 2},
               {"SPS nal_ref_idc 2", false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ClipFrame> source = c.delimiters ? clipAud_
                                                       : std::vector<ClipFrame>(clip30_.begin(), clip30_.begin() + 90);
    const std::vector<ClipFrame> frames = Reshaped(source, c.shape);
    CAvimaker m;
    ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
    for (int r : FeedRecording(m, 0, frames, 30, 960)) EXPECT_EQ(r, 0);
    m.Stop();
    ASSERT_TRUE(std::filesystem::exists(Path("bk/CH01_.avi")));
    const AviVerdict v = JudgeAvi(Path("bk/CH01_.avi"), dir_.path().string());
    ExpectCleanFile(v, 3);
    EXPECT_EQ(v.video.at("codec_tag_string"), "H264");
    EXPECT_EQ(v.videoBytes, Concat(Datas(frames, frames.size())));
    ParsedAvi avi(Path("bk/CH01_.avi"));
    for (size_t i = 0; i < 90; ++i) EXPECT_EQ(avi.index[i].flags, i % 30 == 0 ? 0x10u : 0u) << i;
  }
}

TEST_F(BackupHostFeed, AFeedFasterThanTheWriterIsToldWhichFramesWereLeftOut) {
  CAvimaker m;
  ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
  // Frames the size of high-definition pictures; the writer of channel 0 cannot
  // take anything while the feed lock is held through the first second.
  std::vector<ClipFrame> frames;
  for (size_t i = 0; i < 60; ++i) frames.push_back({PaddedTo(clip30_[i].data, 400000), clip30_[i].key});
  std::vector<int> results;
  EnterCriticalSection(m.FeedLock());
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i == 30) {  // the host gives the writer time again
      LeaveCriticalSection(m.FeedLock());
      DrainWriter(m.Writer(0));
    }
    const Stamp s = FrameStamp(static_cast<int>(i), 30);
    results.push_back(m.WriteFrame(0, s.seconds, s.ms, frames[i].data.data(),
                                   static_cast<int32_t>(frames[i].data.size()), 0, frames[i].key));
    if (i >= 30) DrainWriter(m.Writer(0));
  }
  m.Stop();
  // A refused frame is reported, and so are the frames after it up to the next
  // key frame, which would refer to it.
  std::vector<std::vector<uint8_t>> kept;
  int refused = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (results[i] == -1) {
      ++refused;
      continue;
    }
    EXPECT_EQ(results[i], 0);
    kept.push_back(frames[i].data);
  }
  EXPECT_EQ(refused, 23) << "from the eighth frame, which passes 3 MB pending, to the key frame of the next second";
  EXPECT_EQ(results[7], -1);
  EXPECT_EQ(results[30], 0);
  EXPECT_EQ(kept.size(), 37u);
  const AviVerdict v = JudgeAvi(Path("bk/CH01_.avi"), dir_.path().string());
  ExpectCleanFile(v, 2, static_cast<int>(kept.size()));
  EXPECT_EQ(v.videoBytes, Concat(kept));
}

TEST_F(BackupHostFeed, CameraNamesNeverLeaveTheBackupFolderNorStopOtherChannels) {
  const std::string root = Path("drives");
  setenv("VIDRACK_DRIVE_ROOT", root.c_str(), 1);
  std::filesystem::create_directories(root + "/c/bk/CH02_x");
  std::filesystem::create_directories(root + "/c/Users/op/Videos");
  {
    std::ofstream("drives/c/Users/op/Videos/wedding.avi") << "the wedding";
  }
  const std::u16string hangul83(83, u'\uD55C'), hangul90(90, u'\uAE00');
  const char16_t* names[16] = {u"Entrance/Exit", u"x/../../escaped", u"\\..\\..\\..\\Users\\op\\Videos\\wedding",
                               hangul83.c_str(), hangul90.c_str()};
  CAvimaker m;
  m.SetCameraNames(names);
  ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, u"C:\\bk", -1, 0, 0));
  const std::vector<ClipFrame> frames(clip30_.begin(), clip30_.begin() + 60);
  for (int ch = 0; ch < 6; ++ch)
    for (int r : FeedRecording(m, ch, frames, 30, 960)) EXPECT_EQ(r, 0);
  m.Stop();
  unsetenv("VIDRACK_DRIVE_ROOT");

  auto utf8 = [](const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {  // the names here are all in the basic plane
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return out;
  };
  const std::string files[] = {"CH01_Entrance_Exit", "CH02_x_______escaped", "CH03___________Users_op_Videos_wedding",
                               "CH04_" + utf8(std::u16string(82, u'\uD55C')), "CH05_" + utf8(std::u16string(82, u'\uAE00')),
                               "CH06_"};
  std::vector<std::string> paths;
  for (const std::string& f : files) {
    ASSERT_TRUE(std::filesystem::exists(root + "/c/bk/" + f + ".avi")) << f;
    EXPECT_TRUE(std::filesystem::exists(root + "/c/bk/" + f + ".smi")) << f;
    paths.push_back(root + "/c/bk/" + f + ".avi");
  }
  const std::vector<AviVerdict> verdicts = JudgeAvis(paths, dir_.path().string());
  for (const AviVerdict& v : verdicts) {
    SCOPED_TRACE(&v - verdicts.data());
    ExpectCleanFile(v, 2);
    EXPECT_EQ(v.videoBytes, Concat(Datas(frames, frames.size())));
  }
  EXPECT_EQ(ReadFileText(root + "/c/Users/op/Videos/wedding.avi"), "the wedding");
  EXPECT_FALSE(std::filesystem::exists(root + "/c/Users/op/Videos/wedding.smi"));
  EXPECT_FALSE(std::filesystem::exists(root + "/c/escaped.avi"));
  EXPECT_TRUE(std::filesystem::is_empty(root + "/c/bk/CH02_x"));
}

TEST_F(BackupHostFeed, TheSubtitleTitleIsEscaped) {
  const char16_t* names[16] = {u"A&B<C>"};
  CAvimaker m;
  m.SetCameraNames(names);
  ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
  const std::vector<ClipFrame> frames(clip30_.begin(), clip30_.begin() + 90);
  for (int r : FeedRecording(m, 0, frames, 30, 960)) EXPECT_EQ(r, 0);
  m.Stop();
  EXPECT_EQ(ReadFileText(Path("bk/CH01_A&B<C>.smi")),
            ReadFileText(std::string(BACKUP_GOLDEN_DIR) + "/escaped_title_3s.smi"));
  ExpectCleanFile(JudgeAvi(Path("bk/CH01_A&B<C>.avi"), dir_.path().string()), 3);
}

TEST_F(BackupHostFeed, ASecondBackupIntoTheSameFileIsRefusedAndReported) {
  BackupControlWindow first, second;
  CAvimaker a, b;
  ASSERT_TRUE(a.Start(first.get(), SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
  ASSERT_TRUE(b.Start(second.get(), SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
  const std::vector<ClipFrame> frames(clip30_.begin(), clip30_.begin() + 60);
  for (size_t i = 0; i < frames.size(); ++i) {
    const Stamp s = FrameStamp(static_cast<int>(i), 30);
    for (CAvimaker* m : {&a, &b}) {
      EnterCriticalSection(m->FeedLock());
      EXPECT_EQ(m->WriteFrame(0, s.seconds, s.ms, frames[i].data.data(), static_cast<int32_t>(frames[i].data.size()),
                              0, frames[i].key), 0);
      LeaveCriticalSection(m->FeedLock());
    }
  }
  EXPECT_TRUE(a.Writer(0).IsOpen());
  EXPECT_FALSE(b.Writer(0).IsOpen());
  a.Stop();
  b.Stop();
  EXPECT_EQ(first.Count(WM_BACKUP_OPEN_FAILED), 0);
  EXPECT_EQ(second.Count(WM_BACKUP_OPEN_FAILED), 1);
  const AviVerdict v = JudgeAvi(Path("bk/CH01_.avi"), dir_.path().string());
  ExpectCleanFile(v, 2);
  EXPECT_EQ(v.videoBytes, Concat(Datas(frames, frames.size())));
}

TEST_F(BackupHostFeed, AFolderRemovedWhileRecordingIsReportedAsAWriteFailure) {
  BackupControlWindow window;
  CAvimaker m;
  ASSERT_TRUE(m.Start(window.get(), SYSTEMTIME{}, SYSTEMTIME{}, u"bk", -1, 0, 0));
  const std::vector<ClipFrame> head(clip30_.begin(), clip30_.begin() + 61);
  for (int r : FeedRecording(m, 0, head, 30, 0, 0, true)) EXPECT_EQ(r, 0);
  DrainWriter(m.Writer(0));
  EXPECT_EQ(window.Count(WM_BACKUP_WRITE_FAILED), 0);
  std::filesystem::remove_all("bk");
  for (size_t i = 61; i < 120; ++i) {
    const Stamp s = FrameStamp(static_cast<int>(i), 30);
    EnterCriticalSection(m.FeedLock());
    m.WriteFrame(0, s.seconds, s.ms, clip30_[i].data.data(), static_cast<int32_t>(clip30_[i].data.size()), 0,
                 clip30_[i].key);
    LeaveCriticalSection(m.FeedLock());
  }
  m.Stop();
  EXPECT_EQ(window.Count(WM_BACKUP_WRITE_FAILED), 1) << "reported once; nothing more is written";
}

}  // namespace

// The backup fed as a host feeds it, by the clocks real recorders have: stamps
// that jitter across the seconds' boundaries, a camera slower than 30 a second,
// a clock that steps back, a sound device running fast or slow, sound read in
// bursts, stamped late now and then or fed late. Video and sound are fed in the
// order the host has them, each stamped by the host's clock; every picture
// answered 0 must be in the file, in feeding order, within 100 ms of its stamp
// (the first after a step back right behind the one before it).
// Sound is judged by recording time: every millisecond of it against the
// pictures taken at the same moment (recording_time.h), whatever its stamp
// said; what is not there is counted left out. The files are judged by
// ffprobe, mediainfo and ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/win.h"
#include "tests/videoctrl/backup_support/avi_test_support.h"
#include "tests/videoctrl/backup_support/backup_judge.h"
#include "tests/videoctrl/backup_support/h264_clips.h"
#include "tests/videoctrl/backup_support/recording_time.h"
#include "tests/videoctrl/backup_support/tagged_media.h"
#include "videoctrl/backup/avimaker.h"
#include "videoctrl/backup/backup_frame_kind.h"
#include "videoctrl/backup/second_positions.h"

namespace {

constexpr int32_t kT0 = 1700000000;  // 2023-11-14 22:13:20 UTC
constexpr int kBytesPerSecond = 16000;
constexpr int kBytesPerMs = kBytesPerSecond / 1000;
constexpr int32_t kPiece = 960;  // what a host pushes at a time: 60 ms
constexpr int kChunksPerSecond = 30;
// A picture lands no further than 3 chunks, 100 ms, from its stamp.
constexpr int kMostChunksOff = 3;
// A stamp more than this before the one fed before it is a clock stepping back.
constexpr int kStepBackMs = 100;

struct Stamp {
  int32_t seconds;
  int32_t ms;
};

// The host's clock at a true time (ms since the recording began).
using Clock = std::function<Stamp(double trueMs)>;

Stamp At(int64_t ms) {
  const int64_t seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  return {static_cast<int32_t>(kT0 + seconds), static_cast<int32_t>(ms - seconds * 1000)};
}

// -n..n ms, the same from run to run.
int Jitter(int64_t k, int n) {
  uint64_t x = static_cast<uint64_t>(k) + 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return static_cast<int>((x ^ (x >> 31)) % static_cast<uint64_t>(2 * n + 1)) - n;
}

struct Fed {
  std::vector<Stamp> frames;
  std::vector<int> answers;
  std::vector<std::vector<uint8_t>> pictures;  // as fed: the clip's frames, each carrying its number
  std::vector<Stamp> pieces;
  recording::Moments moments;  // when each picture and each piece of sound was taken
};

// How a host has its sound: a device running at `rate` times 16000 bytes a
// second, read `burst` pieces of 960 bytes at a time once the last of them is
// taken and pushed `apartUs` apart (on the host's clock, by which each push is
// stamped from the time the burst's first piece was taken), and fed `lagMs`
// after that. `stampOffMs` moves single stamps.
struct SoundHost {
  double rate = 1;
  Clock clock;
  int burst = 1;
  int apartUs = 0;
  double lagMs = 0;
  std::function<int64_t(int64_t piece)> stampOffMs = [](int64_t) { return 0; };
};

// Feeds `count` pictures of the clip taken at `fps` (the clip again and again,
// each picture tagged with its number) stamped by `videoClock`, and the sound
// of the same time as `sound` has it, in the order the host has them (a
// picture first on a tie).
Fed FeedByClock(CAvimaker& m, const std::vector<ClipFrame>& clip, int count, double fps, const Clock& videoClock,
                const SoundHost& sound) {
  Fed fed;
  const double pieceMs = kPiece * 1000.0 / (kBytesPerSecond * sound.rate);
  const double endMs = count * 1000.0 / fps;
  const auto takenMs = [&](int64_t k) { return static_cast<double>(k) * pieceMs; };
  const auto pushedMs = [&](int64_t k) {
    const int64_t first = k - k % sound.burst;
    return takenMs(first + sound.burst - 1) + static_cast<double>((k - first) * sound.apartUs) / 1000 + sound.lagMs;
  };
  const auto stampOf = [&](int64_t k) {
    const int64_t first = k - k % sound.burst;
    const Stamp s = sound.clock(takenMs(first));
    const int64_t ms = (static_cast<int64_t>(s.seconds) - kT0) * 1000 + s.ms + sound.stampOffMs(k) +
                       (k - first) * sound.apartUs / 1000;
    return At(ms);
  };
  fed.moments.cellMs = 1 / sound.rate;
  int frame = 0;
  int64_t piece = 0;
  while (frame < count || takenMs(piece) < endMs) {
    const double frameAt = frame < count ? frame * 1000.0 / fps : 1e300;
    const double pieceAt = takenMs(piece) < endMs ? pushedMs(piece) : 1e300;
    EnterCriticalSection(m.FeedLock());
    if (frameAt <= pieceAt) {
      const Stamp s = videoClock(frameAt);
      const ClipFrame& source = clip[static_cast<size_t>(frame) % clip.size()];
      fed.pictures.push_back(tagged::TaggedPicture(source.data, static_cast<uint32_t>(frame)));
      const std::vector<uint8_t>& data = fed.pictures.back();
      fed.frames.push_back(s);
      fed.moments.pictureMs.push_back(frameAt);
      fed.answers.push_back(
          m.WriteFrame(0, s.seconds, s.ms, data.data(), static_cast<int32_t>(data.size()), 0, source.key));
      ++frame;
    } else {
      const Stamp s = stampOf(piece);
      const std::vector<uint8_t> bytes = tagged::PieceSound(static_cast<uint32_t>(piece));
      EXPECT_EQ(m.WriteFrame(0, s.seconds, s.ms, bytes.data(), kPiece, 1, 0), 0);
      fed.pieces.push_back(s);
      fed.moments.pieceMs.push_back(takenMs(piece));
      ++piece;
    }
    LeaveCriticalSection(m.FeedLock());
  }
  return fed;
}

// The host seconds the file's seconds hold, as its captions list them.
std::vector<int32_t> Captions(const std::filesystem::path& sami) {
  const std::string text = ReadFileText(sami);
  std::vector<int32_t> seconds;
  for (size_t at = text.find("<SYNC Start="); at != std::string::npos; at = text.find("<SYNC Start=", at + 1)) {
    int start = 0;
    std::tm t{};
    if (std::sscanf(text.c_str() + at, "<SYNC Start=%d><P>%d-%d-%d %d:%d:%d", &start, &t.tm_year, &t.tm_mon,
                    &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec) != 7)
      continue;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    EXPECT_EQ(start, static_cast<int>(seconds.size()) * 1000);
    seconds.push_back(static_cast<int32_t>(timegm(&t)));
  }
  return seconds;
}

int64_t Ms(const Stamp& s) { return static_cast<int64_t>(s.seconds) * 1000 + s.ms; }

// The file second each frame's stamp names, walking the captions in feeding
// order: a frame opens the next second when that one holds its host second and
// its clock moved on, or back by more than jitter; a frame stamped a little
// before the second being collected names the one before.
std::vector<int> FileSecondOfFrames(const std::vector<int32_t>& captions, const std::vector<Stamp>& frames) {
  std::vector<int> out;
  int current = -1;
  int64_t last = 0;
  for (const Stamp& s : frames) {
    const int64_t stamp = static_cast<int64_t>(s.seconds) * 1000 + s.ms;
    if (current + 1 < static_cast<int>(captions.size()) && captions[static_cast<size_t>(current + 1)] == s.seconds &&
        (current < 0 || s.seconds != captions[static_cast<size_t>(current)] ||
         stamp < last - kStepBackMs))
      ++current;
    out.push_back(current >= 0 ? current + (s.seconds - captions[static_cast<size_t>(current)]) : current);
    last = stamp;
  }
  return out;
}

class BackupHostClocks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clip_ = MakeClip(std::string(PROJECT_BINARY_DIR) + "/backup_clips", "c30", "176x144", 30, 300, 30);
  }
  void SetUp() override {
    ASSERT_TRUE(testsupport::have_tool("ffprobe") && testsupport::have_tool("mediainfo") &&
                testsupport::have_tool("x264"))
        << "run scripts/setup";
    ASSERT_EQ(clip_.size(), 300u);
  }
  std::filesystem::path Base(const std::string& name) const { return dir_.path() / name; }

  // One recording of `count` pictures fed by these clocks into a file named `name`.
  Fed Record(const std::string& name, int count, double fps, const Clock& videoClock, const SoundHost& sound,
             int64_t* framesDropped, int64_t* audioDropped) {
    CAvimaker m;
    EXPECT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, SystemPathOf(Base(name)).c_str(), 0, 0, 0));
    m.SetUseFileName(1);
    Fed fed = FeedByClock(m, clip_, count, fps, videoClock, sound);
    m.Stop();
    *framesDropped = m.Writer(0).FramesDropped();
    *audioDropped = m.Writer(0).AudioBytesDropped();
    return fed;
  }

  // The file holds every frame answered 0, in feeding order, each within 100 ms
  // of its stamp; the tools read it without a word. Returns its seconds.
  int ExpectPicturesNearTheirStamps(const std::string& name, const Fed& fed, const AviVerdict& v) {
    const std::vector<int32_t> captions = Captions(Base(name + ".smi"));
    const std::vector<int> second = FileSecondOfFrames(captions, fed.frames);
    const ParsedAvi avi(Base(name + ".avi"));
    std::vector<size_t> chunks;  // of the pictures, in file order
    std::vector<uint8_t> pictures;
    size_t videoChunks = 0;
    for (const AviChunk& c : avi.chunks) {
      if (c.id != "00db") continue;
      if (!c.data.empty()) {
        chunks.push_back(videoChunks);
        pictures.insert(pictures.end(), c.data.begin(), c.data.end());
      }
      ++videoChunks;
    }
    std::vector<uint8_t> answeredZero;
    size_t found = 0;
    for (size_t i = 0; i < fed.frames.size(); ++i) {
      if (fed.answers[i] != 0) continue;
      answeredZero.insert(answeredZero.end(), fed.pictures[i].begin(), fed.pictures[i].end());
      if (found >= chunks.size()) continue;
      if (i > 0 && found > 0 && Ms(fed.frames[i]) < Ms(fed.frames[i - 1]) - kStepBackMs) {
        // The first frame after a step back: alone it could be an outlier, so it
        // lies right behind the frame fed before it; the frame after it begins
        // the file's next second.
        EXPECT_EQ(chunks[found], chunks[found - 1] + 1) << name << ": frame " << i << " right behind the one before";
        ++found;
        continue;
      }
      const int stamped =
          second[i] * kChunksPerSecond + SecondPositions::ChunkOf(static_cast<uint16_t>(fed.frames[i].ms));
      EXPECT_LE(std::abs(static_cast<int>(chunks[found++]) - stamped), kMostChunksOff)
          << name << ": frame " << i << " stamped " << fed.frames[i].seconds - kT0 << "." << fed.frames[i].ms;
    }
    EXPECT_EQ(pictures, answeredZero) << name << ": the pictures answered 0, in feeding order";
    EXPECT_EQ(videoChunks, captions.size() * kChunksPerSecond) << name;
    EXPECT_EQ(v.probeMessages, "") << name;
    EXPECT_EQ(v.decodeMessages, "") << name;
    EXPECT_EQ(v.videoBytes, answeredZero) << name;
    EXPECT_EQ(v.video.count("nb_read_frames") ? v.video.at("nb_read_frames") : "",
              std::to_string(std::count(fed.answers.begin(), fed.answers.end(), 0)))
        << name;
    EXPECT_EQ(v.mediaInfo.substr(0, v.mediaInfo.rfind('|') + 1), "AVI|30.000|" + std::to_string(videoChunks) + "|")
        << name;
    return static_cast<int>(captions.size());
  }

  std::vector<uint8_t> Track(const std::string& name) const {
    const ParsedAvi avi(Base(name + ".avi"));
    std::vector<uint8_t> track;
    for (const AviChunk& c : avi.chunks)
      if (c.id == "01wb") track.insert(track.end(), c.data.begin(), c.data.end());
    return track;
  }

  // Sound judged by recording time: where every millisecond of it lies against
  // the pictures taken at its moment. The track lasts as long as the video, and
  // what is not there is counted left out.
  recording::SoundVerdict JudgeSound(const std::string& name, const Fed& fed, int64_t audioDropped) {
    const recording::FileContents file = recording::ReadBackupFile(Base(name + ".avi").string());
    EXPECT_TRUE(file.ok) << name;
    EXPECT_GE(file.track.size(), file.chunkPicture.size() / kChunksPerSecond * kBytesPerSecond)
        << name << ": as long as the video";
    const recording::SoundVerdict v = recording::JudgeSound(file, fed.moments);
    EXPECT_LE(v.bytesLost, audioDropped) << name << ": what is missing is counted";
    std::printf("%s: %lld bytes of %lld lost, %lld ms of sound 45 ms or more from its pictures, %.0f ms at worst\n",
                name.c_str(), static_cast<long long>(v.bytesLost), static_cast<long long>(v.bytesFed),
                static_cast<long long>(v.msOff), v.worstOffMs);
    return v;
  }

  static std::vector<ClipFrame> clip_;
  TempDir dir_;
};
std::vector<ClipFrame> BackupHostClocks::clip_;

Stamp Exact(double trueMs) { return At(static_cast<int64_t>(std::floor(trueMs))); }

// A host that stamps 30 a second by a counter (0, 33, 67, ... ms) with a few
// milliseconds of jitter puts a second's first picture into the second before
// now and then; a picture may even come stamped just before the second begun.
TEST_F(BackupHostClocks, PicturesStampedAcrossTheSecondsBoundariesAreAllKeptNearTheirStamps) {
  const auto counter = [](int jitter) {
    return [jitter](double trueMs) {
      const int64_t i = std::llround(trueMs * 30 / 1000);
      return At(i / 30 * 1000 + std::llround(static_cast<double>(i % 30) * 1000 / 30) + Jitter(i, jitter));
    };
  };
  const auto realTime = [](int jitter) {
    return [jitter](double trueMs) {
      const auto ms = static_cast<int64_t>(std::floor(trueMs));
      return At(ms + Jitter(ms, jitter));
    };
  };
  // The last picture of each second stamped just after the next begins, the
  // first of the next just before it.
  const Clock swapped = [](double trueMs) {
    const int64_t i = std::llround(trueMs * 30 / 1000);
    const int64_t ms = i / 30 * 1000 + (i % 30) * 1000 / 30;
    return At(i % 30 == 29 ? ms + 38 : i % 30 == 0 && i > 0 ? ms - 5 : ms);
  };
  struct Case {
    const char* name;
    double fps;
    Clock clock;
  } cases[] = {{"jitter2", 30, counter(2)},
               {"jitter5", 30, counter(5)},
               {"jitter10", 30, counter(10)},
               {"fps2997", 29.97, realTime(2)},
               {"swapped", 30, swapped}};
  std::vector<std::string> files;
  std::vector<Fed> feds;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t framesDropped = 0, audioDropped = 0;
    feds.push_back(Record(c.name, 300, c.fps, c.clock, {.clock = Exact}, &framesDropped, &audioDropped));
    for (size_t i = 0; i < feds.back().answers.size(); ++i) EXPECT_EQ(feds.back().answers[i], 0) << "frame " << i;
    EXPECT_EQ(framesDropped, 0);
    const recording::SoundVerdict sound = JudgeSound(c.name, feds.back(), audioDropped);
    EXPECT_EQ(sound.bytesLost, 0);
    EXPECT_EQ(sound.msOff, 0);
    files.push_back(Base(std::string(c.name) + ".avi").string());
  }
  const std::vector<AviVerdict> verdicts = JudgeAvis(files, dir_.path().string());
  for (size_t n = 0; n < std::size(cases); ++n) ExpectPicturesNearTheirStamps(cases[n].name, feds[n], verdicts[n]);
}

// A host's clock set back by time synchronisation, or a host on local time at
// the end of daylight saving: the file's seconds follow the clock back, and
// the pictures and sound fed after the step stay together.
TEST_F(BackupHostClocks, AClockSteppingBackKeepsThePicturesAndSoundFedAfterItTogether) {
  const double stepAt = 100 * 1000.0 / 30;  // at the 101st picture, a third into a second
  // Four seconds before the step (the fourth cut short), seven after it.
  struct Case {
    const char* name;
    int64_t backMs;
  } cases[] = {{"back300ms", 300}, {"back1s", 1000}, {"back2s", 2000}, {"back1h", 3600000}};
  std::vector<std::string> files;
  std::vector<Fed> feds;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Clock clock = [&](double trueMs) {
      return At(static_cast<int64_t>(std::floor(trueMs)) - (trueMs >= stepAt ? c.backMs : 0));
    };
    int64_t framesDropped = 0, audioDropped = 0;
    feds.push_back(Record(c.name, 300, 30, clock, {.clock = clock}, &framesDropped, &audioDropped));
    for (size_t i = 0; i < feds.back().answers.size(); ++i) EXPECT_EQ(feds.back().answers[i], 0) << "frame " << i;
    EXPECT_EQ(framesDropped, 0);
    const recording::SoundVerdict sound = JudgeSound(c.name, feds.back(), audioDropped);
    EXPECT_EQ(sound.bytesLost, 0);
    // Only the end of the piece taken across the step, which goes with the pictures before it.
    EXPECT_LT(sound.msOff, kPiece / kBytesPerMs);
    EXPECT_EQ(audioDropped, 0);
    files.push_back(Base(std::string(c.name) + ".avi").string());
  }
  const std::vector<AviVerdict> verdicts = JudgeAvis(files, dir_.path().string());
  for (size_t n = 0; n < std::size(cases); ++n)
    EXPECT_EQ(ExpectPicturesNearTheirStamps(cases[n].name, feds[n], verdicts[n]), 11);
}

// A sound device a little off its 16000 bytes a second, each push stamped as
// it arrives: the sound keeps within 100 ms of its pictures, leaving out what a
// fast device brings too much.
TEST_F(BackupHostClocks, SoundFromADeviceOffItsRateStaysWithin100MillisecondsOfItsPictures) {
  const Clock steppingBack = [](double trueMs) {
    return At(static_cast<int64_t>(std::floor(trueMs)) - (trueMs >= 5000 ? 1000 : 0));
  };
  struct Case {
    const char* name;
    double rate;
    Clock clock;
  } cases[] = {{"fast2", 1.02, Exact}, {"slow2", 0.98, Exact}, {"fast2back", 1.02, steppingBack}};
  std::vector<std::string> files;
  std::vector<Fed> feds;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t framesDropped = 0, audioDropped = 0;
    feds.push_back(Record(c.name, 300, 30, c.clock, {.rate = c.rate, .clock = c.clock}, &framesDropped, &audioDropped));
    files.push_back(Base(std::string(c.name) + ".avi").string());
    EXPECT_EQ(framesDropped, 0);
    const recording::SoundVerdict sound = JudgeSound(c.name, feds.back(), audioDropped);
    EXPECT_LE(sound.worstOffMs, 100);
    const int64_t missing = sound.bytesLost;
    const double excess = (c.rate - 1) * kBytesPerSecond * 10;
    if (c.rate > 1) {
      EXPECT_GT(missing, 0) << "a fast device brings more than its time holds";
      EXPECT_LE(static_cast<double>(audioDropped), excess + kPiece) << "no more is left out than it brings too much";
    } else {
      EXPECT_EQ(audioDropped, 0);
    }
  }
  const std::vector<AviVerdict> verdicts = JudgeAvis(files, dir_.path().string());
  for (size_t n = 0; n < std::size(cases); ++n) {
    ExpectPicturesNearTheirStamps(cases[n].name, feds[n], verdicts[n]);
    EXPECT_EQ(verdicts[n].audioBytes, Track(cases[n].name)) << cases[n].name;
  }
}

// 20 s fed as a host feeds it, judged by recording time.
constexpr int kPictures20s = 600;

// A host that reads 180, 300 or 480 ms of sound at once and pushes it as 3, 5
// or 8 pieces a millisecond or 200 us apart, each stamped by its clock from
// when the burst's sound began: the stamps say where the run of sound lies,
// not where each piece starts. All of it is kept, continuous, with its pictures.
TEST_F(BackupHostClocks, SoundReadInBurstsIsKeptWholeWithItsPictures) {
  struct Case {
    const char* name;
    int burst;
    int apartUs;
  } cases[] = {{"burst3x1ms", 3, 1000},  {"burst5x1ms", 5, 1000},  {"burst8x1ms", 8, 1000},
               {"burst3x200us", 3, 200}, {"burst5x200us", 5, 200}, {"burst8x200us", 8, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t framesDropped = 0, audioDropped = 0;
    const Fed fed = Record(c.name, kPictures20s, 30, Exact, {.clock = Exact, .burst = c.burst, .apartUs = c.apartUs},
                           &framesDropped, &audioDropped);
    EXPECT_EQ(framesDropped, 0);
    const recording::SoundVerdict sound = JudgeSound(c.name, fed, audioDropped);
    EXPECT_EQ(sound.bytesLost, 0);
    EXPECT_EQ(audioDropped, 0);
    EXPECT_EQ(sound.msOff, 0);
  }
}

// One piece stamped late, 10 s into the recording (the host's thread held up
// once): the sound after it stays with its pictures, none of it is lost.
TEST_F(BackupHostClocks, OnePieceStampedLateLeavesNoSoundLate) {
  constexpr int64_t kLatePiece = 167;
  for (const int64_t lateMs : {45, 60, 100}) {
    const std::string name = "late" + std::to_string(lateMs) + "ms";
    SCOPED_TRACE(name);
    SoundHost sound{.clock = Exact};
    sound.stampOffMs = [lateMs](int64_t piece) { return piece == kLatePiece ? lateMs : 0; };
    int64_t framesDropped = 0, audioDropped = 0;
    const Fed fed = Record(name, kPictures20s, 30, Exact, sound, &framesDropped, &audioDropped);
    const recording::SoundVerdict v = JudgeSound(name, fed, audioDropped);
    EXPECT_EQ(v.bytesLost, 0);
    EXPECT_EQ(audioDropped, 0);
    EXPECT_LE(v.msOff, kPiece / kBytesPerMs) << "at most the piece itself";
  }
}

// The clock steps back (time synchronisation) 10.437 s into the recording
// while the host holds its sound 150 or 300 ms before it feeds it: the sound
// stamped before the step comes after the pictures stamped after it, and
// still goes with the pictures of its own moment; the sound after the step
// goes with its own.
TEST_F(BackupHostClocks, SoundFedLateAroundAStepBackGoesWithThePicturesOfItsOwnMoment) {
  constexpr double kStepAt = 10437;
  struct Case {
    const char* name;
    int64_t backMs;
    double lagMs;
  } cases[] = {{"back1s_lag150", 1000, 150},
               {"back1s_lag300", 1000, 300},
               {"back300ms_lag150", 300, 150},
               {"back300ms_lag300", 300, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Clock clock = [&c](double trueMs) {
      return At(static_cast<int64_t>(std::floor(trueMs)) - (trueMs >= kStepAt ? c.backMs : 0));
    };
    int64_t framesDropped = 0, audioDropped = 0;
    const Fed fed =
        Record(c.name, kPictures20s, 30, clock, {.clock = clock, .lagMs = c.lagMs}, &framesDropped, &audioDropped);
    const recording::SoundVerdict v = JudgeSound(c.name, fed, audioDropped);
    EXPECT_EQ(v.bytesLost, 0);
    // Only the end of the piece taken across the step, which goes with the pictures before it.
    EXPECT_LT(v.msOff, kPiece / kBytesPerMs);
  }
}

// Recordings judged by recording time: every picture carries its number and
// every millisecond of sound its piece and place (tagged_media.h), so each is
// traced from the file back to the moment it was taken.
struct TaggedFeed {
  recording::Moments moments;  // recording time of each picture and piece of sound fed
  std::vector<int> answers;
};

// Feeds `seconds` of pictures at `pictureMs` times and sound in 60 ms pieces,
// in the order of their recording times, each stamped by `clock`.
TaggedFeed FeedTagged(CAvimaker& m, const std::vector<ClipFrame>& clip, const std::vector<double>& pictureMs,
                      int seconds, const Clock& clock) {
  TaggedFeed fed;
  fed.moments.pictureMs = pictureMs;
  // Sound fed before the first picture is left out on purpose.
  fed.moments.firstPieceKept = static_cast<size_t>(std::ceil(pictureMs.front() / 60.0));
  size_t n = 0;
  for (uint32_t piece = 0; n < pictureMs.size() || piece * 60 < static_cast<uint32_t>(seconds) * 1000;) {
    const double pieceAt = piece * 60.0;
    EnterCriticalSection(m.FeedLock());
    if (n < pictureMs.size() && pictureMs[n] <= pieceAt) {
      const Stamp s = clock(pictureMs[n]);
      const ClipFrame& source = clip[n % clip.size()];
      const std::vector<uint8_t> data = tagged::TaggedPicture(source.data, static_cast<uint32_t>(n));
      fed.answers.push_back(m.WriteFrame(0, s.seconds, s.ms, data.data(), static_cast<int32_t>(data.size()), 0, 0));
      ++n;
    } else {
      const Stamp s = clock(pieceAt);
      const std::vector<uint8_t> sound = tagged::PieceSound(piece);
      EXPECT_EQ(m.WriteFrame(0, s.seconds, s.ms, sound.data(), tagged::kPieceBytes, 1, 0), 0);
      fed.moments.pieceMs.push_back(pieceAt);
      ++piece;
    }
    LeaveCriticalSection(m.FeedLock());
  }
  return fed;
}

// What the file made of a tagged feed, by recording time.
struct RecordingVerdict {
  size_t fileSeconds = 0;
  size_t picturesLost = 0;    // fed, not in the file
  size_t referencedLost = 0;  // of them, pictures others refer to
  recording::SoundVerdict sound;
};

RecordingVerdict JudgeByRecordingTime(const std::filesystem::path& avi, const TaggedFeed& fed,
                                      const std::vector<ClipFrame>& clip) {
  RecordingVerdict v;
  const recording::FileContents file = recording::ReadBackupFile(avi.string());
  EXPECT_TRUE(file.ok) << avi;
  v.fileSeconds = file.chunkPicture.size() / kChunksPerSecond;
  std::vector<bool> inFile(fed.moments.pictureMs.size(), false);
  for (const int64_t tag : file.chunkPicture)
    if (tag >= 0 && static_cast<size_t>(tag) < inFile.size()) inFile[static_cast<size_t>(tag)] = true;
  for (size_t i = 0; i < inFile.size(); ++i) {
    if (inFile[i]) continue;
    ++v.picturesLost;
    v.referencedLost += ClassifyBackupFrame(clip[i % clip.size()].data.data(),
                                            static_cast<int32_t>(clip[i % clip.size()].data.size()), false)
                            .reference;
  }
  v.sound = recording::JudgeSound(file, fed.moments);
  return v;
}

std::vector<double> PicturesEvery(double ms, int seconds, double phaseMs = 0) {
  std::vector<double> times;
  for (int k = 0; phaseMs + k * ms < seconds * 1000.0; ++k) times.push_back(std::floor(phaseMs + k * ms));
  return times;
}

// One picture stamped far off its time is an outlier, not a clock step: the file
// gets no repeated second and the sound stays with its pictures. A clock that
// does step back is followed wherever the step lands, even just before the
// first stamp of the second being collected.
TEST_F(BackupHostClocks, OneOddStampIsAnOutlierAndAStepBackIsTakenWhereverItLands) {
  constexpr int kSeconds = 20;
  const auto oneOff = [](double atMs, int64_t byMs) {
    return Clock([atMs, byMs](double trueMs) {
      return At(static_cast<int64_t>(std::floor(trueMs)) + (trueMs == atMs ? byMs : 0));
    });
  };
  const Clock stepBack520 = [](double trueMs) {
    return At(static_cast<int64_t>(std::floor(trueMs)) - (trueMs >= 10520 ? 520 : 0));
  };
  struct Case {
    const char* name;
    double phaseMs;  // of the pictures after whole seconds
    Clock clock;
    size_t fileSeconds;
  } cases[] = {
      {"early150", 0, oneOff(std::floor(300 * 1000.0 / 30), -150), 20},
      {"late300", 0, oneOff(std::floor(310 * 1000.0 / 30), 300), 20},
      {"early150intoTheSecondBefore", 0, oneOff(std::floor(301 * 1000.0 / 30), -150), 20},
      // The pictures of second 10 begin at 10.030; after the step the next lands at 10.010.
      {"back520beforeTheSecondsFirstStamp", 30, stepBack520, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAvimaker m;
    ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, SystemPathOf(Base(c.name)).c_str(), 0, 0, 0));
    m.SetUseFileName(1);
    const TaggedFeed fed = FeedTagged(m, clip_, PicturesEvery(1000.0 / 30, kSeconds, c.phaseMs), kSeconds, c.clock);
    m.Stop();
    EXPECT_EQ(std::count(fed.answers.begin(), fed.answers.end(), 0), static_cast<long>(fed.answers.size()));
    const RecordingVerdict v = JudgeByRecordingTime(Base(std::string(c.name) + ".avi"), fed, clip_);
    EXPECT_EQ(v.fileSeconds, c.fileSeconds);
    EXPECT_EQ(v.picturesLost, 0u);
    EXPECT_EQ(v.sound.bytesLost, 0);
    EXPECT_LE(v.sound.worstOffMs, 100) << "sound against the pictures taken at its moment";
    std::printf("%s: %zu s, %zu pictures lost, sound at most %.0f ms from its pictures\n", c.name, v.fileSeconds,
                v.picturesLost, v.sound.worstOffMs);
  }
}

// Fewer than one picture a second with sound fed throughout: every second in
// which sound came has its second in the file, so the file lasts as long as it
// was fed and keeps all the sound, at its time.
TEST_F(BackupHostClocks, UnderOnePictureASecondTheFileLastsAsLongAsTheSoundFed) {
  constexpr int kSeconds = 20;
  const Clock exact = [](double trueMs) { return At(static_cast<int64_t>(std::floor(trueMs))); };
  for (const double every : {2000.0, 3500.0}) {
    SCOPED_TRACE(every);
    const std::string name = "every" + std::to_string(static_cast<int>(every));
    CAvimaker m;
    ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, SystemPathOf(Base(name)).c_str(), 0, 0, 0));
    m.SetUseFileName(1);
    const TaggedFeed fed = FeedTagged(m, clip_, PicturesEvery(every, kSeconds), kSeconds, exact);
    m.Stop();
    const RecordingVerdict v = JudgeByRecordingTime(Base(name + ".avi"), fed, clip_);
    EXPECT_EQ(v.fileSeconds, static_cast<size_t>(kSeconds));
    EXPECT_EQ(m.Writer(0).AudioBytesDropped(), 0);
    EXPECT_EQ(v.sound.bytesLost, 0);
    EXPECT_EQ(v.picturesLost, 0u);
    EXPECT_LE(v.sound.worstOffMs, 40);
    EXPECT_EQ(Captions(Base(name + ".smi")).size(), static_cast<size_t>(kSeconds));
  }
}

// A camera a little faster than 30 a second whose stream has pictures nothing
// refers to: those go first, so it loses no more than its surplus and never a
// picture others refer to.
TEST_F(BackupHostClocks, AFasterCameraLosesOnlyItsSurplusOfPicturesNothingRefersTo) {
  constexpr int kSeconds = 20;
  const std::vector<ClipFrame> withB = MakeClip(std::string(PROJECT_BINARY_DIR) + "/backup_clips", "c30b", "176x144",
                                                30, 300, 30, " --bframes 1 --b-adapt 0 --b-pyramid none");
  ASSERT_EQ(withB.size(), 300u);
  const Clock exact = [](double trueMs) { return At(static_cast<int64_t>(std::floor(trueMs))); };
  for (const double fps : {30.5, 31.0}) {
    SCOPED_TRACE(fps);
    const std::string name = "fps" + std::to_string(static_cast<int>(fps * 10));
    CAvimaker m;
    ASSERT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, SystemPathOf(Base(name)).c_str(), 0, 0, 0));
    m.SetUseFileName(1);
    const TaggedFeed fed = FeedTagged(m, withB, PicturesEvery(1000.0 / fps, kSeconds), kSeconds, exact);
    m.Stop();
    const RecordingVerdict v = JudgeByRecordingTime(Base(name + ".avi"), fed, withB);
    const auto surplus = static_cast<size_t>(std::lround((fps - 30) * kSeconds));
    EXPECT_EQ(v.referencedLost, 0u);
    EXPECT_LE(v.picturesLost, surplus);
    EXPECT_EQ(static_cast<size_t>(std::count(fed.answers.begin(), fed.answers.end(), -1)), v.picturesLost)
        << "each picture left out was answered -1 as it was fed";
  }
}

}  // namespace

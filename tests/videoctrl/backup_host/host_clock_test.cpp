// The backup fed as a host feeds it, by the clocks real recorders have: stamps
// that jitter across the seconds' boundaries, a camera slower than 30 a second,
// a clock that steps back, a sound device running fast or slow. Video and sound
// are fed in the order of their true times, each stamped by the host's clock;
// every picture answered 0 must be in the file, in feeding order, within
// 100 ms of its stamp (the first after a step back right behind the one
// before it), and every piece of sound within 100 ms of its stamp (or
// counted left out). The files are judged by ffprobe, mediainfo and ffmpeg.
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

// Sound whose every 960 bytes differ from every other piece's.
std::vector<uint8_t> PieceSound(int64_t piece) {
  std::vector<uint8_t> bytes(kPiece);
  uint64_t x = static_cast<uint64_t>(piece) * 0x9E3779B97F4A7C15ULL + 1;
  for (uint8_t& b : bytes) {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    b = static_cast<uint8_t>((x * 0x2545F4914F6CDD1DULL) >> 56);
  }
  return bytes;
}

struct Fed {
  std::vector<Stamp> frames;
  std::vector<int> answers;
  std::vector<Stamp> pieces;
  std::vector<size_t> framesBefore;  // per piece: frames fed before it
};

// Feeds `frames` taken at `fps` and a sound device running at `soundRate`
// times 16000 bytes a second, in 960-byte pushes, in the order of their true
// times (a frame first on a tie), each stamped by `videoClock` or `soundClock`.
Fed FeedByClock(CAvimaker& m, const std::vector<ClipFrame>& frames, double fps, const Clock& videoClock,
                double soundRate, const Clock& soundClock) {
  Fed fed;
  const double pieceMs = kPiece * 1000.0 / (kBytesPerSecond * soundRate);
  const double endMs = static_cast<double>(frames.size()) * 1000.0 / fps;
  size_t frame = 0;
  int64_t piece = 0;
  while (frame < frames.size() || static_cast<double>(piece) * pieceMs < endMs) {
    const double frameAt = frame < frames.size() ? static_cast<double>(frame) * 1000.0 / fps : 1e300;
    const double pieceAt = static_cast<double>(piece) * pieceMs;
    EnterCriticalSection(m.FeedLock());
    if (frameAt <= pieceAt) {
      const Stamp s = videoClock(frameAt);
      fed.frames.push_back(s);
      fed.answers.push_back(m.WriteFrame(0, s.seconds, s.ms, frames[frame].data.data(),
                                         static_cast<int32_t>(frames[frame].data.size()), 0, frames[frame].key));
      ++frame;
    } else {
      const Stamp s = soundClock(pieceAt);
      const std::vector<uint8_t> sound = PieceSound(piece);
      EXPECT_EQ(m.WriteFrame(0, s.seconds, s.ms, sound.data(), kPiece, 1, 0), 0);
      fed.pieces.push_back(s);
      fed.framesBefore.push_back(frame);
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

// Where each piece of sound landed in the track: the offset its first byte
// would have, from its last 64 bytes (a piece may lose its head, never its
// tail), and how many of its bytes are there; -1 and 0 when it is not there.
struct Landed {
  int64_t at = -1;
  int32_t bytes = 0;
};
std::vector<Landed> FindPieces(const std::vector<uint8_t>& track, size_t pieces) {
  std::vector<Landed> out(pieces);
  size_t from = 0;
  for (size_t k = 0; k < pieces; ++k) {
    const std::vector<uint8_t> sound = PieceSound(static_cast<int64_t>(k));
    const auto tail = sound.end() - 64;
    auto it = std::search(track.begin() + static_cast<long>(from), track.end(), tail, sound.end());
    if (it == track.end()) it = std::search(track.begin(), track.end(), tail, sound.end());
    if (it == track.end()) continue;
    const auto end = static_cast<int64_t>(it - track.begin()) + 64;
    int32_t n = 64;
    while (n < kPiece && end - n - 1 >= 0 && track[static_cast<size_t>(end - n - 1)] == sound[static_cast<size_t>(kPiece - n - 1)]) ++n;
    out[k] = {end - kPiece, n};
    from = static_cast<size_t>(end);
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

  // One recording of the clip fed by these clocks into a file named `name`.
  Fed Record(const std::string& name, double fps, const Clock& videoClock, double soundRate, const Clock& soundClock,
             int64_t* framesDropped, int64_t* audioDropped) {
    CAvimaker m;
    EXPECT_TRUE(m.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, SystemPathOf(Base(name)).c_str(), 0, 0, 0));
    m.SetUseFileName(1);
    Fed fed = FeedByClock(m, clip_, fps, videoClock, soundRate, soundClock);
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
      answeredZero.insert(answeredZero.end(), clip_[i].data.begin(), clip_[i].data.end());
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

  // Every piece of sound lies within 100 ms after (or 40 ms before, joined to
  // the piece before it) its stamped place: the file second its stamp names
  // when it was fed. What is not there is counted left out. Returns the
  // bytes missing.
  int64_t ExpectSoundNearItsStamps(const std::string& name, const Fed& fed, int64_t audioDropped) {
    const std::vector<int32_t> captions = Captions(Base(name + ".smi"));
    const std::vector<int> second = FileSecondOfFrames(captions, fed.frames);
    const std::vector<uint8_t> track = Track(name);
    EXPECT_GE(track.size(), captions.size() * kBytesPerSecond) << name << ": as long as the video";
    const std::vector<Landed> landed = FindPieces(track, fed.pieces.size());
    int64_t missing = 0, worst = 0;
    for (size_t k = 0; k < fed.pieces.size(); ++k) {
      missing += kPiece - landed[k].bytes;
      if (landed[k].at == -1 && landed[k].bytes == 0) continue;
      const size_t frame = fed.framesBefore[k];
      if (frame == 0) {
        ADD_FAILURE() << name << ": piece " << k << " kept before the first picture";
        continue;
      }
      const Stamp& by = fed.frames[frame - 1];  // the same clock stamped the frame fed before it
      const int64_t fileSecond = second[frame - 1] + (static_cast<int64_t>(fed.pieces[k].seconds) - by.seconds);
      const int64_t place = fileSecond * kBytesPerSecond + static_cast<int64_t>(fed.pieces[k].ms) * kBytesPerMs;
      const int64_t late = landed[k].at - place;
      worst = std::max<int64_t>(worst, std::llabs(late));
      EXPECT_TRUE(late >= -40 * kBytesPerMs && late <= 100 * kBytesPerMs)
          << name << ": piece " << k << " stamped " << fed.pieces[k].seconds - kT0 << "." << fed.pieces[k].ms
          << " lands " << late / kBytesPerMs << " ms from its place";
    }
    EXPECT_LE(missing, audioDropped) << name << ": what is missing is counted";
    std::printf("%s: sound at most %lld ms from its stamps, %lld bytes left out\n", name.c_str(),
                static_cast<long long>(worst / kBytesPerMs), static_cast<long long>(missing));
    return missing;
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
    feds.push_back(Record(c.name, c.fps, c.clock, 1.0, Exact, &framesDropped, &audioDropped));
    for (size_t i = 0; i < feds.back().answers.size(); ++i) EXPECT_EQ(feds.back().answers[i], 0) << "frame " << i;
    EXPECT_EQ(framesDropped, 0);
    EXPECT_EQ(ExpectSoundNearItsStamps(c.name, feds.back(), audioDropped), 0);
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
    feds.push_back(Record(c.name, 30, clock, 1.0, clock, &framesDropped, &audioDropped));
    for (size_t i = 0; i < feds.back().answers.size(); ++i) EXPECT_EQ(feds.back().answers[i], 0) << "frame " << i;
    EXPECT_EQ(framesDropped, 0);
    EXPECT_EQ(ExpectSoundNearItsStamps(c.name, feds.back(), audioDropped), 0);
    EXPECT_EQ(audioDropped, 0);
    files.push_back(Base(std::string(c.name) + ".avi").string());
  }
  const std::vector<AviVerdict> verdicts = JudgeAvis(files, dir_.path().string());
  for (size_t n = 0; n < std::size(cases); ++n)
    EXPECT_EQ(ExpectPicturesNearTheirStamps(cases[n].name, feds[n], verdicts[n]), 11);
}

// A sound device a little off its 16000 bytes a second, each push stamped as
// it arrives: the sound keeps to its stamps, leaving out what a fast device
// brings too much.
TEST_F(BackupHostClocks, SoundFromADeviceOffItsRateStaysWithin100MillisecondsOfItsStamps) {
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
    feds.push_back(Record(c.name, 30, c.clock, c.rate, c.clock, &framesDropped, &audioDropped));
    const Fed& fed = feds.back();
    files.push_back(Base(std::string(c.name) + ".avi").string());
    EXPECT_EQ(framesDropped, 0);
    const int64_t missing = ExpectSoundNearItsStamps(c.name, fed, audioDropped);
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

// Recordings judged by recording time: every picture carries its number and
// every millisecond of sound its piece and place (tagged_media.h), so each is
// traced from the file back to the moment it was taken.
struct TaggedFeed {
  std::vector<double> pictureMs;  // recording time of each picture fed
  std::vector<int> answers;
};

// Feeds `seconds` of pictures at `pictureMs` times and sound in 60 ms pieces,
// in the order of their recording times, each stamped by `clock`.
TaggedFeed FeedTagged(CAvimaker& m, const std::vector<ClipFrame>& clip, const std::vector<double>& pictureMs,
                      int seconds, const Clock& clock) {
  TaggedFeed fed;
  fed.pictureMs = pictureMs;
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
      ++piece;
    }
    LeaveCriticalSection(m.FeedLock());
  }
  return fed;
}

// What the file made of a tagged feed, by recording time.
struct RecordingVerdict {
  size_t fileSeconds = 0;
  size_t picturesLost = 0;            // fed, not in the file
  size_t referencedLost = 0;          // of them, pictures others refer to
  size_t soundMsMissing = 0;          // fed, not in the file
  double worstSoundFromPictures = 0;  // ms: a millisecond of sound against the picture taken nearest it
};

RecordingVerdict JudgeByRecordingTime(const std::filesystem::path& avi, const TaggedFeed& fed,
                                      const std::vector<ClipFrame>& clip, int seconds) {
  RecordingVerdict v;
  const ParsedAvi parsed(avi);
  std::vector<double> fileMsOf(fed.pictureMs.size(), -1);  // of each picture, in the file
  std::vector<uint8_t> track;
  size_t videoChunks = 0;
  for (const AviChunk& c : parsed.chunks) {
    if (c.id == "01wb") track.insert(track.end(), c.data.begin(), c.data.end());
    if (c.id != "00db") continue;
    const int64_t tag = c.data.empty() ? -1 : tagged::PictureTag(c.data.data(), c.data.size());
    if (tag >= 0 && static_cast<size_t>(tag) < fileMsOf.size())
      fileMsOf[static_cast<size_t>(tag)] = static_cast<double>(videoChunks) * 1000.0 / kChunksPerSecond;
    ++videoChunks;
  }
  v.fileSeconds = videoChunks / kChunksPerSecond;
  for (size_t i = 0; i < fileMsOf.size(); ++i) {
    if (fileMsOf[i] >= 0) continue;
    ++v.picturesLost;
    v.referencedLost += ClassifyBackupFrame(clip[i % clip.size()].data.data(),
                                            static_cast<int32_t>(clip[i % clip.size()].data.size()), false)
                            .reference;
  }
  // Each millisecond of sound against the pictures taken just before and just
  // after it: it should lie as far from its recording time in the file as one
  // of them (where the clock stepped back, those two lie apart).
  std::vector<double> offsets;  // of the pictures in the file, by recording time
  std::vector<double> times;
  for (size_t i = 0; i < fileMsOf.size(); ++i) {
    if (fileMsOf[i] < 0) continue;
    offsets.push_back(fileMsOf[i] - fed.pictureMs[i]);
    times.push_back(fed.pictureMs[i]);
  }
  std::vector<bool> found(static_cast<size_t>(seconds) * 1000, false);
  for (size_t at = 0; at + tagged::kCellBytes <= track.size(); at += tagged::kCellBytes) {
    uint32_t piece = 0;
    int cell = 0;
    if (!tagged::ReadCell(track.data() + at, &piece, &cell)) continue;
    const size_t ms = static_cast<size_t>(piece) * tagged::kCellsPerPiece + static_cast<size_t>(cell);
    if (ms < found.size()) found[ms] = true;
    if (times.empty()) continue;
    const size_t after =
        static_cast<size_t>(std::lower_bound(times.begin(), times.end(), static_cast<double>(ms)) - times.begin());
    const double soundOff = static_cast<double>(at) / kBytesPerMs - static_cast<double>(ms);
    double off = 1e9;
    if (after < times.size()) off = std::fabs(soundOff - offsets[after]);
    if (after > 0) off = std::min(off, std::fabs(soundOff - offsets[after - 1]));
    v.worstSoundFromPictures = std::max(v.worstSoundFromPictures, off);
  }
  // Sound fed before the first picture is left out on purpose.
  const auto firstPiece = static_cast<size_t>(std::ceil(fed.pictureMs.front() / 60.0)) * 60;
  v.soundMsMissing = static_cast<size_t>(std::count(found.begin() + static_cast<long>(firstPiece), found.end(), false));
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
    const RecordingVerdict v = JudgeByRecordingTime(Base(std::string(c.name) + ".avi"), fed, clip_, kSeconds);
    EXPECT_EQ(v.fileSeconds, c.fileSeconds);
    EXPECT_EQ(v.picturesLost, 0u);
    EXPECT_EQ(v.soundMsMissing, 0u);
    EXPECT_LE(v.worstSoundFromPictures, 100) << "sound against the pictures taken at its moment";
    std::printf("%s: %zu s, %zu pictures lost, sound at most %.0f ms from its pictures\n", c.name, v.fileSeconds,
                v.picturesLost, v.worstSoundFromPictures);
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
    const RecordingVerdict v = JudgeByRecordingTime(Base(name + ".avi"), fed, clip_, kSeconds);
    EXPECT_EQ(v.fileSeconds, static_cast<size_t>(kSeconds));
    EXPECT_EQ(m.Writer(0).AudioBytesDropped(), 0);
    EXPECT_EQ(v.soundMsMissing, 0u);
    EXPECT_EQ(v.picturesLost, 0u);
    EXPECT_LE(v.worstSoundFromPictures, 40);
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
    const RecordingVerdict v = JudgeByRecordingTime(Base(name + ".avi"), fed, withB, kSeconds);
    const auto surplus = static_cast<size_t>(std::lround((fps - 30) * kSeconds));
    EXPECT_EQ(v.referencedLost, 0u);
    EXPECT_LE(v.picturesLost, surplus);
    EXPECT_EQ(static_cast<size_t>(std::count(fed.answers.begin(), fed.answers.end(), -1)), v.picturesLost)
        << "each picture left out was answered -1 as it was fed";
  }
}

}  // namespace

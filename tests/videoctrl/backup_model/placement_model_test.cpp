// Random recordings fed to the backup as a host feeds it, each checked against
// the rules of where pictures and sound belong in the files: host clocks that
// repeat, run back, jitter, carry an offset between seconds and milliseconds,
// step forward and back, stamp whole seconds or send their sound late, and a
// disk that refuses writes for a while at random moments.
//
// Every picture carries its feeding number in an SEI message and every 16 bytes
// of sound (1 ms) name their piece and place in it, so each picture and each
// millisecond of sound found in a file is traced back to the call that fed it.
// A small model of the rules, built from what was fed and answered, says what
// each file may hold:
//  - every picture answered 0 is in the file, in feeding order, in the second
//    of its stamp or in the next one's first chunks, no more than 3 chunks
//    (100 ms) past the chunk of its stamp (the file's seconds are the stamped
//    seconds in feeding order, as its captions list them: no second without
//    frames takes room, a clock stepping back gives its seconds again; a
//    frame stamped a little before the second being written names the second
//    before), at the chunk of its milliseconds when those rise through a
//    second that no other second's frames share; every second is 30 chunks; a
//    picture the file does not hold was answered -1, or lost to a refused write
//    that was reported and counted in FramesDropped. A refusal (-1) needs a
//    reason: no chunk left for it within those bounds, all frames answered 0
//    before it packed as early as their seconds allow, or a refused frame it
//    refers to;
//  - every byte of sound is at its stamped place (within 40 ms, where it is
//    joined to the sound before it; a piece whose stamp repeats the one before
//    it is stamped right behind that one's place), or right behind the sound
//    that holds that place but no more than 100 ms after it, or counted in
//    AudioBytesDropped; so no second holds sound stamped for another unless
//    stamps collide. A piece's stamped place is the most recent second of its
//    host second when it was fed, or the next to come when its second is
//    ahead. Sound stamped in time is never dropped unless the disk refused its
//    block or other sound holds its place;
//  - the sound lasts as long as the video;
//  - ffprobe, mediainfo and ffmpeg read every file without a word, count its
//    frames and copy out exactly the pictures and sound found in it.
//
// A failing seed is printed with what broke; BACKUP_MODEL_SEED=<n> runs that one
// seed again (BACKUP_MODEL_SEEDS=<count> runs more, BACKUP_MODEL_VERBOSE=1 prints
// every seed's plan).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/win.h"
#include "tests/videoctrl/backup_support/avi_test_support.h"
#include "tests/videoctrl/backup_support/backup_judge.h"
#include "tests/videoctrl/backup_support/control_window.h"
#include "tests/videoctrl/backup_support/h264_clips.h"
#include "videoctrl/backup/avimaker.h"
#include "videoctrl/backup/backup_messages.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Seconds of recording per seed; the sanitizer trees run shorter ones.
constexpr int kRecordingSeconds = kSanitized ? 7 : 12;
constexpr int kDefaultSeeds = kSanitized ? 3 : 6;

constexpr int64_t kT0Ms = 1700000000LL * 1000;  // 2023-11-14 22:13:20 UTC
constexpr int kBytesPerSecond = 16000;
constexpr int kBytesPerMs = kBytesPerSecond / 1000;
constexpr int kPieceBytes = 960;  // what a host pushes at a time: 60 ms
constexpr int kPieceMs = kPieceBytes / kBytesPerMs;
constexpr int kCellBytes = kBytesPerMs;  // each millisecond of sound names its origin
constexpr int kCellsPerPiece = kPieceBytes / kCellBytes;
constexpr uint8_t kSilence = 0x7F;
// Sound that follows the sound before it within this much is joined to it, so
// stamps rounded to milliseconds and a little jitter leave no gaps or overlaps.
constexpr int64_t kJoinToleranceBytes = 40 * kBytesPerMs;
// No sound lands further than this behind its stamped place.
constexpr int64_t kMostLateBytes = 100 * kBytesPerMs;
constexpr int kChunksPerSecond = 30;
// A picture may go this many chunks past the chunk of its stamp, into the next second.
constexpr int kSpillChunks = 3;
// A stamp more than this before the one fed before it is a clock stepping back.
constexpr int64_t kStepBackMs = 100;

// ---------------------------------------------------------------------------
// What is fed: pictures tagged with their number, sound that names its origin.

constexpr uint8_t kTagUuid[16] = {0x6d, 0x6f, 0x64, 0x65, 0x6c, 0x2d, 0x70, 0x69,
                                  0x63, 0x74, 0x75, 0x72, 0x65, 0x2d, 0x69, 0x64};

// The frame with a user-data SEI message carrying `tag` in front of its first
// slice. Its bytes never form a start code or need escaping.
std::vector<uint8_t> Tagged(const std::vector<uint8_t>& frame, uint32_t tag) {
  std::vector<uint8_t> sei = {0, 0, 0, 1, 0x06, 0x05, 20};
  sei.insert(sei.end(), std::begin(kTagUuid), std::end(kTagUuid));
  for (int i = 0; i < 4; ++i) sei.push_back(static_cast<uint8_t>(0x80 | (tag >> (7 * i) & 0x7F)));
  sei.push_back(0x80);  // rbsp trailing bits
  size_t at = frame.size();
  for (size_t start : NalStarts(frame)) {
    size_t header = start;
    while (frame[header] == 0) ++header;
    const int type = frame[header + 1] & 0x1F;
    if (type == 1 || type == 5) {
      at = start;
      break;
    }
  }
  std::vector<uint8_t> out(frame.begin(), frame.begin() + static_cast<long>(at));
  out.insert(out.end(), sei.begin(), sei.end());
  out.insert(out.end(), frame.begin() + static_cast<long>(at), frame.end());
  return out;
}

// The tag of a picture found in a file, -1 when it carries none.
int64_t TagOf(const std::vector<uint8_t>& data) {
  const auto it = std::search(data.begin(), data.end(), std::begin(kTagUuid), std::end(kTagUuid));
  if (data.end() - it < 16 + 4) return -1;
  uint32_t tag = 0;
  for (int i = 0; i < 4; ++i) tag |= static_cast<uint32_t>(it[16 + i] & 0x7F) << (7 * i);
  return tag;
}

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// One millisecond of sound: the piece's number, the cell's place in the piece
// and 11 bytes that check both.
void FillCell(uint32_t piece, int cell, uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(piece >> (8 * i));
  out[4] = static_cast<uint8_t>(cell);
  const uint64_t h = Mix(uint64_t{piece} * 64 + static_cast<uint64_t>(cell));
  const uint64_t h2 = Mix(h);
  for (int i = 0; i < 8; ++i) out[5 + i] = static_cast<uint8_t>(h >> (8 * i));
  for (int i = 0; i < 3; ++i) out[13 + i] = static_cast<uint8_t>(h2 >> (8 * i));
}

bool ReadCell(const uint8_t* bytes, uint32_t* piece, int* cell) {
  uint32_t p = 0;
  for (int i = 0; i < 4; ++i) p |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  if (bytes[4] >= kCellsPerPiece) return false;
  uint8_t expected[kCellBytes];
  FillCell(p, bytes[4], expected);
  if (std::memcmp(expected, bytes, kCellBytes) != 0) return false;
  *piece = p;
  *cell = bytes[4];
  return true;
}

std::vector<uint8_t> PieceSound(uint32_t piece) {
  std::vector<uint8_t> sound(kPieceBytes);
  for (int c = 0; c < kCellsPerPiece; ++c) FillCell(piece, c, sound.data() + c * kCellBytes);
  return sound;
}

// ---------------------------------------------------------------------------
// The host's clock and how it stamps.

struct Stamp {
  int32_t seconds;
  int32_t ms;
};

enum class StampStyle { kExact, kWholeSeconds, kTenths, kMillisecondsRunBack, kMillisecondsOffset };
const char* StyleName(StampStyle s) {
  switch (s) {
    case StampStyle::kExact: return "exact";
    case StampStyle::kWholeSeconds: return "whole seconds";
    case StampStyle::kTenths: return "tenths";
    case StampStyle::kMillisecondsRunBack: return "milliseconds running back";
    case StampStyle::kMillisecondsOffset: return "milliseconds offset";
  }
  return "?";
}

struct StampPlan {
  StampStyle style = StampStyle::kExact;
  int offsetMs = 0;  // kMillisecondsOffset: the milliseconds run this far ahead of the seconds
  int jitterMs = 0;
};

struct ClockStep {
  int64_t atMs;  // recording time
  int64_t byMs;
};

struct ChannelPlan {
  int64_t startMs = 0;  // the clock at the start, after kT0Ms
  std::vector<ClockStep> steps;
  int fps = 30;
  StampPlan video, audio;
  bool sound = true;
  int audioLagMs = 0;  // sound is fed this long after its time

  std::string Describe() const {
    std::ostringstream s;
    s << fps << " fps, video " << StyleName(video.style) << " (offset " << video.offsetMs << ", jitter "
      << video.jitterMs << "), ";
    if (sound)
      s << "sound " << StyleName(audio.style) << " (offset " << audio.offsetMs << ", jitter " << audio.jitterMs << ", "
        << audioLagMs << " ms late), ";
    else s << "no sound, ";
    s << "clock steps:";
    for (const ClockStep& step : steps) s << " " << step.byMs << " ms at " << step.atMs;
    return s.str();
  }
};

Stamp StampAt(const ChannelPlan& plan, const StampPlan& stamps, int64_t atMs, std::mt19937& rng) {
  int64_t clock = kT0Ms + plan.startMs + atMs;
  for (const ClockStep& step : plan.steps)
    if (step.atMs <= atMs) clock += step.byMs;
  if (stamps.jitterMs > 0) clock += std::uniform_int_distribution<int>(-stamps.jitterMs, stamps.jitterMs)(rng);
  const int64_t seconds = clock / 1000;
  int ms = static_cast<int>(clock - seconds * 1000);
  switch (stamps.style) {
    case StampStyle::kExact: break;
    case StampStyle::kWholeSeconds: ms = 0; break;
    case StampStyle::kTenths: ms -= ms % 100; break;
    case StampStyle::kMillisecondsRunBack: ms = 999 - ms; break;
    case StampStyle::kMillisecondsOffset: ms = (ms + stamps.offsetMs) % 1000; break;
  }
  return {static_cast<int32_t>(seconds), ms};
}

template <typename T>
T Pick(std::mt19937& rng, std::initializer_list<T> choices) {
  const auto n = static_cast<int>(choices.size());
  return choices.begin()[std::uniform_int_distribution<int>(0, n - 1)(rng)];
}

StampPlan RandomStamps(std::mt19937& rng) {
  StampPlan p;
  p.style = Pick(rng, {StampStyle::kExact, StampStyle::kExact, StampStyle::kWholeSeconds, StampStyle::kTenths,
                       StampStyle::kMillisecondsRunBack, StampStyle::kMillisecondsOffset});
  p.offsetMs = std::uniform_int_distribution<int>(1, 999)(rng);
  p.jitterMs = Pick(rng, {0, 0, 5, 15, 25});
  return p;
}

ChannelPlan RandomChannel(std::mt19937& rng) {
  ChannelPlan p;
  p.startMs = std::uniform_int_distribution<int>(0, 999)(rng);
  p.fps = Pick(rng, {30, 30, 30, 25});
  p.video = RandomStamps(rng);
  p.audio = RandomStamps(rng);
  p.sound = std::uniform_int_distribution<int>(0, 9)(rng) != 0;
  p.audioLagMs = Pick(rng, {0, 0, 30, 200, 600, 900});
  const int steps = Pick(rng, {0, 1, 1, 2, 3});
  for (int i = 0; i < steps; ++i) {
    const int64_t at = std::uniform_int_distribution<int64_t>(500, kRecordingSeconds * 1000 - 500)(rng);
    const int64_t by = Pick<int64_t>(rng, {-3000, -1500, -700, -300, 250, 800, 1000, 2000, 5000});
    p.steps.push_back({at, by});
  }
  return p;
}

// ---------------------------------------------------------------------------
// The run: what was fed, what was answered, when the disk refused.

struct FedFrame {
  int ch;
  Stamp stamp;
  bool key;
  size_t event;
  int answer;
  std::vector<uint8_t> data;
};

struct FedPiece {
  int ch;
  Stamp stamp;
  size_t event;
  int answer;
  size_t framesBefore;  // frames of its channel fed before it
};

struct FailureWindow {
  size_t open, close;  // events fed while the disk refused: [open, close)
};

struct Event {
  int64_t atMs;
  int ch;
  bool audio;
  int64_t n;  // frame or piece number within its channel
};

// A disk that refuses to grow any file of this process beyond its current
// size, as a full disk does, until restored.
class RefusingDisk {
 public:
  RefusingDisk() {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
  }
  ~RefusingDisk() { Restore(); }
  bool Refuse(rlim_t below) {
    rlimit limit = saved_;
    limit.rlim_cur = below;
    refusing_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    return refusing_;
  }
  void Restore() {
    if (refusing_) setrlimit(RLIMIT_FSIZE, &saved_);
    refusing_ = false;
  }

 private:
  rlimit saved_{};
  bool refusing_ = false;
};

// ---------------------------------------------------------------------------
// The model: what the rules allow each channel's file to hold.

struct Findings {
  std::map<std::string, int> counts;
  std::vector<std::string> details;
  void Add(const std::string& rule, const std::string& detail) {
    if (counts[rule]++ < 4) details.push_back(rule + ": " + detail);
  }
  bool empty() const { return counts.empty(); }
};

std::string StampText(const Stamp& s) {
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%03d", static_cast<long long>(s.seconds - kT0Ms / 1000), s.ms);
  return text;
}

std::string FileTimeText(int64_t byte) {
  const int64_t ms = byte / kBytesPerMs;
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%03lld s", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  return text;
}

// The seconds of a file as its subtitle captions name them, in order: the host
// second each file second holds. The rules leave one thing open that the
// captions settle: whether a second whose every frame was refused still takes
// its 30 chunks. Everything else about them is checked against what was fed.
std::vector<int32_t> ReadCaptions(const std::filesystem::path& sami, Findings& f) {
  const std::string text = ReadFileText(sami);
  std::vector<int32_t> seconds;
  for (size_t at = text.find("<SYNC Start="); at != std::string::npos; at = text.find("<SYNC Start=", at + 1)) {
    int start = 0;
    std::tm t{};
    if (std::sscanf(text.c_str() + at, "<SYNC Start=%d><P>%d-%d-%d %d:%d:%d", &start, &t.tm_year, &t.tm_mon, &t.tm_mday,
                    &t.tm_hour, &t.tm_min, &t.tm_sec) != 7) {
      f.Add("captions", "unreadable caption at " + std::to_string(at));
      continue;
    }
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    const auto second = static_cast<int32_t>(timegm(&t));
    if (start != static_cast<int>(seconds.size()) * 1000)
      f.Add("captions", "caption " + std::to_string(seconds.size()) + " starts at " + std::to_string(start) +
                            " ms for host second " + std::to_string(second - kT0Ms / 1000));
    seconds.push_back(second);
  }
  return seconds;
}

// The video side of the model for one channel, from the frames fed to it in order.
struct VideoModel {
  std::vector<int32_t> captions;  // the host second each file second holds
  // Per frame of the channel (its position in `frames`).
  std::vector<int> fileSecond;     // the file second its stamp names (-1: none)
  std::vector<int> stampChunk;     // the file chunk its stamp names
  std::vector<bool> mayBeWritten;  // answered 0
  std::vector<int> keySecond;      // file second of the last key frame accepted up to it
  std::vector<int> secondsAfter;   // file seconds begun once this many frames were fed (size frames + 1)
  std::vector<size_t> flushEvent;        // per file second: the event that ended it (SIZE_MAX: the stop)
  std::vector<bool> risingMilliseconds;  // per file second: its frames' chunks rise, and only its own frames are in it
  int seconds = 0;
};

int ChunkOfMs(int ms) { return ms * 3 / 100; }

VideoModel ModelVideo(const std::vector<const FedFrame*>& frames, const std::vector<int32_t>& captions, Findings& f) {
  VideoModel m;
  m.captions = captions;
  m.seconds = static_cast<int>(captions.size());
  m.fileSecond.assign(frames.size(), -1);
  m.stampChunk.assign(frames.size(), -1);
  m.mayBeWritten.assign(frames.size(), false);
  m.keySecond.assign(frames.size(), -1);
  m.secondsAfter.assign(frames.size() + 1, 0);
  m.flushEvent.assign(captions.size(), SIZE_MAX);
  m.risingMilliseconds.assign(captions.size(), true);
  std::vector<int> lastChunk(captions.size(), -1);
  std::vector<bool> fed(captions.size(), false);
  bool refusedSinceKey = false;
  int current = -1, keySecond = -1;  // the file second being collected
  int64_t nextChunk = 0;  // the earliest free for the next frame: those answered 0 packed as early as allowed
  int64_t lastStamp = 0;
  int64_t lowest = 0, highest = 0;  // stamps of the frames of the second being collected, in its host second
  const auto markShared = [&](int second) {
    if (second >= 0 && second < m.seconds) m.risingMilliseconds[static_cast<size_t>(second)] = false;
  };
  for (size_t i = 0; i < frames.size(); ++i) {
    const FedFrame& fr = *frames[i];
    m.secondsAfter[i] = current + 1;
    // The next file second opens when it holds the frame's host second and the
    // clock moved there: on, or back by more than jitter over the stretch of
    // the second its frames covered already.
    const int64_t stamp = static_cast<int64_t>(fr.stamp.seconds) * 1000 + fr.stamp.ms;
    const bool opens = current + 1 < m.seconds && captions[static_cast<size_t>(current + 1)] == fr.stamp.seconds &&
                       (current < 0 || fr.stamp.seconds != captions[static_cast<size_t>(current)] ||
                        (stamp < lastStamp - kStepBackMs && stamp >= lowest && stamp <= highest));
    lastStamp = stamp;
    if (opens) {
      if (current >= 0) m.flushEvent[static_cast<size_t>(current)] = fr.event;
      ++current;
      fed[static_cast<size_t>(current)] = true;
      nextChunk = std::max<int64_t>(nextChunk, static_cast<int64_t>(current) * kChunksPerSecond);
      lowest = INT64_MAX;
      highest = INT64_MIN;
    }
    if (current >= 0 && fr.stamp.seconds == captions[static_cast<size_t>(current)]) {
      lowest = std::min(lowest, stamp);
      highest = std::max(highest, stamp);
    }
    // Its own second, or the one before when it is stamped a little before the second being collected.
    int second = -1;
    if (current >= 0 && fr.stamp.seconds == captions[static_cast<size_t>(current)]) second = current;
    if (current >= 1 && static_cast<int64_t>(fr.stamp.seconds) + 1 == captions[static_cast<size_t>(current)])
      second = current - 1;
    const int chunk = ChunkOfMs(fr.stamp.ms);
    const int64_t stampChunk = static_cast<int64_t>(second) * kChunksPerSecond + chunk;
    const int64_t latest = second < 0         ? -1
                           : second == current ? static_cast<int64_t>(second) * kChunksPerSecond +
                                                     std::max(kChunksPerSecond - 1, chunk + kSpillChunks)
                                               : stampChunk + kSpillChunks;
    if (fr.answer == 0) {
      m.mayBeWritten[i] = true;
      m.fileSecond[i] = second;
      m.stampChunk[i] = static_cast<int>(stampChunk);
      if (second < 0) {
        f.Add("second missing", "frame " + std::to_string(i) + " stamped " + StampText(fr.stamp) +
                                    " answered 0, but no second of the file holds its stamp");
      } else if (nextChunk > latest) {
        f.Add("answered 0 without a chunk", "frame " + std::to_string(i) + " stamped " + StampText(fr.stamp) +
                                                " has no chunk left within 100 ms of its stamp");
      }
      if (second >= 0 && second != current) {
        markShared(current);  // a frame from before takes a chunk of the second being collected
      } else if (nextChunk >= static_cast<int64_t>(current + 1) * kChunksPerSecond) {
        markShared(current + 1);  // it spills into the next second
      } else if (current >= 0) {
        if (chunk <= lastChunk[static_cast<size_t>(current)]) markShared(current);
        lastChunk[static_cast<size_t>(current)] = chunk;
      }
      ++nextChunk;
      if (fr.key) {
        keySecond = current;
        refusedSinceKey = false;
      }
      m.keySecond[i] = keySecond;
    } else if (fr.answer == -1) {
      const bool noChunk = nextChunk > latest;
      const bool refersToRefused = refusedSinceKey && !fr.key;
      if (!(noChunk || refersToRefused))
        f.Add("refused with room", "frame " + std::to_string(i) + " stamped " + StampText(fr.stamp) +
                                       " answered -1 with chunk " + std::to_string(nextChunk) +
                                       " free within its bound and nothing refused before it");
      refusedSinceKey = true;
    } else {
      f.Add("answer", "frame " + std::to_string(i) + " answered " + std::to_string(fr.answer));
    }
  }
  m.secondsAfter[frames.size()] = current + 1;
  // Frames packed past the last second have one more second.
  if (current >= 0 && current + 1 < m.seconds && nextChunk > static_cast<int64_t>(current + 1) * kChunksPerSecond &&
      static_cast<int64_t>(captions[static_cast<size_t>(current + 1)]) == captions[static_cast<size_t>(current)] + 1LL)
    fed[static_cast<size_t>(current + 1)] = true;
  for (size_t k = 0; k < captions.size(); ++k)
    if (!fed[k])
      f.Add("captions", "file second " + std::to_string(k) + " names host second " +
                            std::to_string(captions[k] - kT0Ms / 1000) + ", in which no frame was fed");
  return m;
}

bool OpenDuring(const std::vector<FailureWindow>& windows, size_t from, size_t to) {
  for (const FailureWindow& w : windows)
    if (w.open <= to && w.close > from) return true;
  return false;
}

struct ChannelResult {
  std::vector<std::vector<uint8_t>> pictures;  // in file order
  std::vector<uint8_t> sound;                  // the audio track
  int seconds = 0;
};

ChannelResult CheckVideo(const ParsedAvi& avi, const std::vector<const FedFrame*>& frames,
                         const std::vector<size_t>& frameIds, const VideoModel& m,
                         const std::vector<FailureWindow>& windows, int64_t framesDropped, int writeFailures,
                         Findings& f) {
  ChannelResult r;
  r.seconds = m.seconds;
  std::map<size_t, size_t> positionOfId;  // feeding number -> index in `frames`
  for (size_t i = 0; i < frameIds.size(); ++i) positionOfId[frameIds[i]] = i;

  size_t videoChunks = 0;
  int64_t lastFound = -1;
  std::vector<int> chunkOf(frames.size(), -1);
  for (const AviChunk& c : avi.chunks) {
    if (c.id != "00db") continue;
    const size_t chunk = videoChunks++;
    if (c.data.empty()) continue;
    r.pictures.push_back(c.data);
    const int64_t tag = TagOf(c.data);
    const auto it = tag < 0 ? positionOfId.end() : positionOfId.find(static_cast<size_t>(tag));
    if (it == positionOfId.end()) {
      f.Add("unknown picture", "chunk " + std::to_string(chunk) + " holds no picture fed to this channel");
      continue;
    }
    const size_t i = it->second;
    const FedFrame& fr = *frames[i];
    if (static_cast<int64_t>(i) <= lastFound) {
      f.Add("feeding order", "frame " + std::to_string(i) + " found after frame " + std::to_string(lastFound));
      continue;
    }
    lastFound = static_cast<int64_t>(i);
    chunkOf[i] = static_cast<int>(chunk);
    if (c.data != fr.data) f.Add("picture bytes", "frame " + std::to_string(i) + " changed");
    if (!m.mayBeWritten[i]) {
      f.Add("answered -1 but written", "frame " + std::to_string(i) + " stamped " + StampText(fr.stamp));
      continue;
    }
    const int second = m.fileSecond[i];
    const bool inItsSecond = static_cast<int>(chunk) / kChunksPerSecond == second;
    const bool spilled = static_cast<int>(chunk) / kChunksPerSecond == second + 1 &&
                         static_cast<int>(chunk) <= m.stampChunk[i] + kSpillChunks;
    if (second >= 0 && !inItsSecond && !spilled) {
      f.Add("picture in another second", "frame " + std::to_string(i) + " stamped " + StampText(fr.stamp) +
                                             " belongs to file second " + std::to_string(second) + ", found in " +
                                             std::to_string(chunk / kChunksPerSecond) + " at chunk " +
                                             std::to_string(chunk % kChunksPerSecond));
    } else if (inItsSecond && m.risingMilliseconds[static_cast<size_t>(second)] &&
               static_cast<int>(chunk) % kChunksPerSecond != ChunkOfMs(fr.stamp.ms)) {
      f.Add("chunk of its milliseconds", "frame " + std::to_string(i) + " stamped " + StampText(fr.stamp) +
                                             " in chunk " + std::to_string(chunk % kChunksPerSecond) +
                                             " of its second, not " + std::to_string(ChunkOfMs(fr.stamp.ms)));
    }
  }
  if (videoChunks != static_cast<size_t>(kChunksPerSecond) * static_cast<size_t>(m.seconds))
    f.Add("30 chunks a second",
          std::to_string(videoChunks) + " video chunks for " + std::to_string(m.seconds) + " seconds in the captions");

  int64_t lost = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (!m.mayBeWritten[i] || chunkOf[i] >= 0) continue;
    ++lost;
    const FedFrame& fr = *frames[i];
    const int second = m.fileSecond[i];
    // A frame is lost to the disk only when its second (or the next, which a
    // frame spilling over is written with), or a second between its key frame
    // and it, was written while the disk refused.
    const size_t from = m.keySecond[i] >= 0 ? m.flushEvent[static_cast<size_t>(m.keySecond[i])] : 0;
    const size_t to = second >= 0 && second + 1 < m.seconds ? m.flushEvent[static_cast<size_t>(second + 1)] : SIZE_MAX;
    if (writeFailures == 0 || !OpenDuring(windows, from, to))
      f.Add("answered 0 but not written",
            "frame " + std::to_string(i) + (fr.key ? " (key)" : "") + " stamped " + StampText(fr.stamp) +
                (second >= 0 ? " of file second " + std::to_string(second) : " (before the second being written)") +
                (writeFailures == 0 ? ", no write failure reported" : ", no refused write could take it"));
  }
  if (lost > framesDropped)
    f.Add("FramesDropped",
          std::to_string(lost) + " frames answered 0 are missing, " + std::to_string(framesDropped) + " counted");
  return r;
}

void CheckSound(const ParsedAvi& avi, const std::vector<const FedPiece*>& pieces, const std::vector<size_t>& pieceIds,
                const VideoModel& m, const std::vector<FailureWindow>& windows, int64_t bytesDropped, ChannelResult& r,
                Findings& f) {
  for (const AviChunk& c : avi.chunks)
    if (c.id == "01wb") r.sound.insert(r.sound.end(), c.data.begin(), c.data.end());
  const std::vector<uint8_t>& track = r.sound;

  // Where each millisecond of sound in the track came from.
  std::map<size_t, size_t> positionOfId;
  for (size_t i = 0; i < pieceIds.size(); ++i) positionOfId[pieceIds[i]] = i;
  std::vector<std::vector<int64_t>> cellAt(pieces.size(), std::vector<int64_t>(kCellsPerPiece, -1));
  std::vector<bool> sound(track.size(), false);
  std::vector<int64_t> owner(track.size(), -1);  // the piece whose sound each byte is
  size_t stray = 0;
  int64_t firstStray = -1;
  for (size_t o = 0; o < track.size();) {
    uint32_t id = 0;
    int cell = 0;
    if (o + kCellBytes <= track.size() && ReadCell(track.data() + o, &id, &cell)) {
      const auto it = positionOfId.find(id);
      if (it == positionOfId.end()) {
        f.Add("foreign sound", "sound of another channel or of a refused push at " + FileTimeText(o));
      } else if (cellAt[it->second][static_cast<size_t>(cell)] >= 0) {
        f.Add("sound twice", "piece " + std::to_string(it->second) + " found twice");
      } else {
        cellAt[it->second][static_cast<size_t>(cell)] = static_cast<int64_t>(o);
        std::fill(owner.begin() + static_cast<long>(o), owner.begin() + static_cast<long>(o + kCellBytes),
                  static_cast<int64_t>(it->second));
      }
      std::fill(sound.begin() + static_cast<long>(o), sound.begin() + static_cast<long>(o + kCellBytes), true);
      o += kCellBytes;
      continue;
    }
    if (track[o] != kSilence) {
      if (stray++ == 0) firstStray = static_cast<int64_t>(o);
    }
    ++o;
  }
  if (stray > 0)
    f.Add("stray bytes", std::to_string(stray) + " bytes of the track are neither silence nor whole fed sound, from " +
                             FileTimeText(firstStray));
  // Start of the run of sound, and of the silence, that ends at each offset.
  std::vector<int64_t> runStart(track.size() + 1, 0), silenceStart(track.size() + 1, 0);
  for (size_t o = 1; o <= track.size(); ++o) {
    runStart[o] = sound[o - 1] ? (o >= 2 && sound[o - 2] ? runStart[o - 1] : static_cast<int64_t>(o) - 1)
                               : static_cast<int64_t>(o);
    silenceStart[o] = !sound[o - 1] ? (o >= 2 && !sound[o - 2] ? silenceStart[o - 1] : static_cast<int64_t>(o) - 1)
                                    : static_cast<int64_t>(o);
  }
  // A piece that found (part of) its place written goes right behind the sound
  // there; when that sound runs into more sound, or into a silence too short to
  // hold the piece, it goes on behind that. A silence within blocks of the track
  // that hold no sound at all may be the place of blocks the disk refused
  // (their bytes counted dropped): what lay there when the piece came is unknown.
  constexpr int64_t kBlockBytes = 3 * kBytesPerSecond;
  // Blocks of the track that hold no sound at all.
  std::vector<bool> silentBlock((track.size() + kBlockBytes - 1) / kBlockBytes, true);
  for (size_t o = 0; o < track.size(); ++o)
    if (sound[o]) silentBlock[o / kBlockBytes] = false;
  // Where the silent blocks end at `to` begin (`to` when the block before it holds sound).
  auto silentBlocksFrom = [&](int64_t to) {
    int64_t from = to;
    while (from > 0 && silentBlock[static_cast<size_t>((from - 1) / kBlockBytes)])
      from = (from - 1) / kBlockBytes * kBlockBytes;
    return from;
  };
  auto behindSoundAtPlace = [&](int64_t at, int64_t place) {
    if (at <= place || at > static_cast<int64_t>(track.size())) return false;
    const int64_t reach = place + kPieceBytes + kJoinToleranceBytes;
    for (int64_t pos = at; pos > 0;) {
      if (sound[static_cast<size_t>(pos - 1)]) {
        pos = runStart[static_cast<size_t>(pos)];
        if (pos < reach) return true;
        continue;
      }
      const int64_t silence = silenceStart[static_cast<size_t>(pos)];
      const int64_t unknown = bytesDropped > 0 ? std::max(silence, silentBlocksFrom(pos)) : pos;
      if (unknown < pos) {  // what lay in the refused blocks is unknown
        if (unknown < reach) return true;
        if (unknown - silence >= kPieceBytes) return false;
      } else if (pos == at || pos - silence >= kPieceBytes) {
        return false;
      }
      pos = silence;
    }
    return false;
  };

  // The file second a piece's stamp names: the most recent second of its host
  // second when it was fed; for a host second ahead of the pictures, the one
  // that comes next, or where the seconds after the last picture before a
  // step back (or the end) would be; none for a second the clock skipped.
  auto stampedSecond = [&](const FedPiece& p, int64_t* second) {
    const int current = m.secondsAfter[p.framesBefore] - 1;
    if (current < 0) return false;
    const std::vector<int32_t>& held = m.captions;
    const int32_t host = p.stamp.seconds;
    if (host <= held[static_cast<size_t>(current)]) {
      for (int k = current; k >= 0; --k)
        if (held[static_cast<size_t>(k)] == host) {
          *second = k;
          return true;
        }
      return false;
    }
    int k = current;
    while (k + 1 < m.seconds && held[static_cast<size_t>(k + 1)] > held[static_cast<size_t>(k)] &&
           held[static_cast<size_t>(k + 1)] <= host)
      ++k;
    if (held[static_cast<size_t>(k)] == host) {
      *second = k;
      return true;
    }
    const bool skipped = k + 1 < m.seconds && held[static_cast<size_t>(k + 1)] > host;
    *second = k + (static_cast<int64_t>(host) - held[static_cast<size_t>(k)]);
    return !skipped;
  };
  // Its stamped place; a stamp that repeats the one of a piece before it names
  // the place right behind the last piece of that stamp (from its stamp on, as
  // pieces held for their pictures may come to the timeline in another order).
  std::vector<int64_t> stampedPlaces(pieces.size(), INT64_MIN), rawPlaces(pieces.size(), INT64_MIN);
  std::map<int64_t, int64_t> nextOfStamp;
  for (size_t i = 0; i < pieces.size(); ++i) {
    int64_t second = 0;
    if (!stampedSecond(*pieces[i], &second)) continue;
    const int64_t stamp = second * kBytesPerSecond + static_cast<int64_t>(pieces[i]->stamp.ms) * kBytesPerMs;
    const auto run = nextOfStamp.find(stamp);
    stampedPlaces[i] = run == nextOfStamp.end() ? stamp : run->second;
    rawPlaces[i] = stamp;
    nextOfStamp[stamp] = stampedPlaces[i] + kPieceBytes;
  }
  auto stampedPlace = [&](size_t i, int64_t* place) {
    *place = stampedPlaces[i];
    return *place != INT64_MIN;
  };

  int64_t missing = 0, furthest = 0;
  for (size_t o = track.size(); o > 0; --o)
    if (sound[o - 1]) {
      furthest = static_cast<int64_t>(o);
      break;
    }
  for (size_t i = 0; i < pieces.size(); ++i) {
    const FedPiece& p = *pieces[i];
    int64_t at = INT64_MIN;
    int found = 0;
    bool torn = false;
    for (int c = 0; c < kCellsPerPiece; ++c) {
      const int64_t o = cellAt[i][static_cast<size_t>(c)];
      if (o < 0) continue;
      ++found;
      if (at == INT64_MIN) at = o - static_cast<int64_t>(c) * kCellBytes;
      torn = torn || o != at + static_cast<int64_t>(c) * kCellBytes;
    }
    missing += static_cast<int64_t>(kCellsPerPiece - found) * kCellBytes;
    if (torn) f.Add("piece torn apart", "piece " + std::to_string(i) + " stamped " + StampText(p.stamp));
    int64_t place = 0;
    const bool placed = stampedPlace(i, &place);
    if (found > 0 && placed) {
      const bool atItsPlace = std::llabs(at - place) <= kJoinToleranceBytes;
      const bool behindItsPlace = at - place <= kMostLateBytes && behindSoundAtPlace(at, place);
      const bool amongRepeats = rawPlaces[i] != place && at >= rawPlaces[i] - kJoinToleranceBytes &&
                                at - place <= kMostLateBytes;
      if (!atItsPlace && !behindItsPlace && !amongRepeats) {
        const bool otherSecond = at / kBytesPerSecond != place / kBytesPerSecond;
        f.Add(otherSecond ? "sound in another second" : "sound off its place",
              "piece " + std::to_string(i) + " stamped " + StampText(p.stamp) + " belongs at " + FileTimeText(place) +
                  ", found at " + FileTimeText(at) + " behind " +
                  (at > 0 && sound[static_cast<size_t>(at - 1)]
                       ? "sound from " + FileTimeText(runStart[static_cast<size_t>(at)])
                       : "silence"));
      }
    }
    if (found < kCellsPerPiece && placed && place >= 0) {
      // Sound fed in time, whose place nothing else claims or holds, is written
      // unless the disk refused its block.
      const int current = m.secondsAfter[p.framesBefore] - 1;
      const int64_t second = place / kBytesPerSecond;
      bool collides = false;
      for (size_t j = 0; j < i && !collides; ++j) {
        int64_t other = 0;
        collides = stampedPlace(j, &other) && other < place + kPieceBytes && place < other + kPieceBytes;
      }
      for (int64_t o = place; o < place + kPieceBytes && o < static_cast<int64_t>(track.size()) && !collides; ++o)
        collides = owner[static_cast<size_t>(o)] >= 0 && owner[static_cast<size_t>(o)] != static_cast<int64_t>(i);
      const bool inTime = second >= current - 1 && second <= current + 1;
      if (inTime && !collides && !OpenDuring(windows, p.event, SIZE_MAX))
        f.Add("sound dropped", "piece " + std::to_string(i) + " stamped " + StampText(p.stamp) + " (file " +
                                   FileTimeText(place) + ", fed while file second " + std::to_string(current) +
                                   " was collected): " + std::to_string(kPieceBytes - found * kCellBytes) +
                                   " bytes missing");
    }
  }
  if (missing > bytesDropped)
    f.Add("AudioBytesDropped",
          std::to_string(missing) + " bytes of sound missing, " + std::to_string(bytesDropped) + " counted");
  const int64_t videoBytes = static_cast<int64_t>(m.seconds) * kBytesPerSecond;
  const auto length = static_cast<int64_t>(track.size());
  if (length < videoBytes || length > std::max(videoBytes, furthest))
    f.Add("sound as long as the video", FileTimeText(length) + " of sound for " + std::to_string(m.seconds) +
                                            " s of video, fed sound ending at " + FileTimeText(furthest));
}

void CheckWithTools(const AviVerdict& v, const ChannelResult& r, Findings& f) {
  auto concat = [](const std::vector<std::vector<uint8_t>>& parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  if (!v.probeMessages.empty()) f.Add("ffprobe", v.probeMessages);
  if (!v.decodeMessages.empty()) f.Add("ffmpeg", v.decodeMessages.substr(0, 300));
  const std::string frames = std::to_string(kChunksPerSecond * r.seconds);
  if (!v.video.count("nb_frames") || v.video.at("nb_frames") != frames ||
      v.video.at("nb_read_frames") != std::to_string(r.pictures.size()))
    f.Add("ffprobe frames", "expected " + frames + " frames, " + std::to_string(r.pictures.size()) + " decoded; read " +
                                (v.video.count("nb_frames") ? v.video.at("nb_frames") : "?") + ", " +
                                (v.video.count("nb_read_frames") ? v.video.at("nb_read_frames") : "?"));
  if (v.audio.empty()) f.Add("ffprobe audio", "no audio stream");
  if (v.mediaInfo.substr(0, v.mediaInfo.rfind('|') + 1) != "AVI|30.000|" + frames + "|")
    f.Add("mediainfo", v.mediaInfo);
  if (v.videoBytes != concat(r.pictures)) f.Add("ffmpeg video copy", "differs from the pictures in the file");
  if (v.audioBytes != r.sound) f.Add("ffmpeg audio copy", "differs from the audio chunks of the file");
}

// ---------------------------------------------------------------------------

class BackupPlacementModel : public ::testing::TestWithParam<uint32_t> {
 protected:
  static void SetUpTestSuite() {
    clip_ = MakeClip(std::string(PROJECT_BINARY_DIR) + "/backup_clips", "c30", "176x144", 30, 300, 30);
  }
  static std::vector<ClipFrame> clip_;
};
std::vector<ClipFrame> BackupPlacementModel::clip_;

TEST_P(BackupPlacementModel, RandomClocksAndRefusedWritesKeepEveryPictureAndSoundInItsPlace) {
  ASSERT_TRUE(testsupport::have_tool("ffprobe") && testsupport::have_tool("mediainfo") &&
              testsupport::have_tool("x264"))
      << "run scripts/setup";
  ASSERT_EQ(clip_.size(), 300u);
  const uint32_t seed = GetParam();
  std::mt19937 rng(seed);

  const int channels = std::uniform_int_distribution<int>(1, 2)(rng);
  std::vector<ChannelPlan> plans;
  for (int ch = 0; ch < channels; ++ch) plans.push_back(RandomChannel(rng));

  // Every frame and piece at its time; sound fed late comes after the video of its time.
  std::vector<Event> events;
  for (int ch = 0; ch < channels; ++ch) {
    const ChannelPlan& p = plans[static_cast<size_t>(ch)];
    int64_t lastFrameMs = 0;
    for (int64_t n = 0; n * 1000 / p.fps < kRecordingSeconds * 1000; ++n) {
      lastFrameMs = n * 1000 / p.fps;
      events.push_back({lastFrameMs, ch, false, n});
    }
    for (int64_t n = 0; p.sound && n * kPieceMs < lastFrameMs; ++n)
      events.push_back({n * kPieceMs + p.audioLagMs, ch, true, n});
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.atMs != b.atMs ? a.atMs < b.atMs : (a.audio != b.audio ? !a.audio : a.ch < b.ch);
  });

  // The disk refuses for a while, up to three times.
  std::vector<FailureWindow> windows;
  const int failures = Pick(rng, {0, 1, 1, 2, 3});
  for (int k = 0; k < failures; ++k) {
    const size_t open = std::uniform_int_distribution<size_t>(events.size() / 10, events.size() - 1)(rng);
    const size_t length = std::uniform_int_distribution<size_t>(5, 150)(rng);
    windows.push_back({open, std::min(events.size(), open + length)});
  }
  std::sort(windows.begin(), windows.end(),
            [](const FailureWindow& a, const FailureWindow& b) { return a.open < b.open; });
  for (size_t k = 1; k < windows.size(); ++k) windows[k].open = std::max(windows[k].open, windows[k - 1].close);
  windows.erase(
      std::remove_if(windows.begin(), windows.end(), [](const FailureWindow& w) { return w.open >= w.close; }),
      windows.end());

  std::ostringstream plan;
  plan << "seed " << seed << " (BACKUP_MODEL_SEED=" << seed << " runs it again): " << channels << " channel(s)";
  for (int ch = 0; ch < channels; ++ch)
    plan << "\n  channel " << ch << ": " << plans[static_cast<size_t>(ch)].Describe();
  plan << "\n  disk refusing during events:";
  for (const FailureWindow& w : windows) plan << " [" << w.open << ", " << w.close << ")";
  plan << " of " << events.size();
  SCOPED_TRACE(plan.str());
  if (std::getenv("BACKUP_MODEL_VERBOSE") != nullptr) std::printf("%s\n", plan.str().c_str());

  TempDir dir;
  std::filesystem::create_directories(dir.path() / "bk");
  const char16_t* names[16] = {u"A", u"B"};
  const std::filesystem::path files[2] = {dir.path() / "bk" / "CH01_A.avi", dir.path() / "bk" / "CH02_B.avi"};
  BackupControlWindow window;
  CAvimaker maker;
  maker.SetCameraNames(names);
  ASSERT_TRUE(maker.Start(window.get(), SYSTEMTIME{}, SYSTEMTIME{}, SystemPathOf(dir.path() / "bk").c_str(), -1, 0, 0));

  std::vector<FedFrame> frames;
  std::vector<FedPiece> pieces;
  std::vector<size_t> framesFed(static_cast<size_t>(channels), 0);
  RefusingDisk disk;
  std::vector<FailureWindow> refused;  // the windows in which the disk did refuse
  auto drainAll = [&] {
    for (int ch = 0; ch < channels; ++ch) DrainWriter(maker.Writer(ch));
  };
  size_t nextWindow = 0;
  bool refusing = false;
  for (size_t e = 0; e < events.size(); ++e) {
    if (refusing && e == refused.back().close) {
      drainAll();
      disk.Restore();
      refusing = false;
    }
    if (!refusing && nextWindow < windows.size() && e == windows[nextWindow].open) {
      drainAll();
      // Below the smallest file, so every channel's next chunk is refused.
      uintmax_t smallest = UINTMAX_MAX;
      for (int ch = 0; ch < channels; ++ch) {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(files[ch], error);
        if (!error) smallest = std::min(smallest, size);
      }
      if (smallest != UINTMAX_MAX && smallest > kAviHeaderSize + 1 && disk.Refuse(smallest - 1)) {
        refusing = true;
        refused.push_back(windows[nextWindow]);
      }
      ++nextWindow;
    }
    const Event& ev = events[e];
    const ChannelPlan& p = plans[static_cast<size_t>(ev.ch)];
    EnterCriticalSection(maker.FeedLock());
    if (ev.audio) {
      const Stamp s = StampAt(p, p.audio, ev.n * kPieceMs, rng);
      const auto id = static_cast<uint32_t>(pieces.size());
      const std::vector<uint8_t> sound = PieceSound(id);
      const int answer = maker.WriteFrame(ev.ch, s.seconds, s.ms, sound.data(), kPieceBytes, 1, 0);
      pieces.push_back({ev.ch, s, e, answer, framesFed[static_cast<size_t>(ev.ch)]});
    } else {
      const Stamp s = StampAt(p, p.video, ev.atMs, rng);
      const ClipFrame& source = clip_[static_cast<size_t>(ev.n) % clip_.size()];
      FedFrame fr{ev.ch, s, source.key, e, 0, Tagged(source.data, static_cast<uint32_t>(frames.size()))};
      fr.answer = maker.WriteFrame(ev.ch, s.seconds, s.ms, fr.data.data(), static_cast<int32_t>(fr.data.size()), 0,
                                   fr.key ? 1 : 0);
      frames.push_back(std::move(fr));
      ++framesFed[static_cast<size_t>(ev.ch)];
    }
    LeaveCriticalSection(maker.FeedLock());
  }
  if (refusing) {
    drainAll();
    disk.Restore();
  }
  maker.Stop();
  const int writeFailures = window.Count(WM_BACKUP_WRITE_FAILED);

  Findings findings;
  std::vector<std::string> judged;
  std::vector<ChannelResult> results;
  for (int ch = 0; ch < channels; ++ch) {
    Findings f;
    std::vector<const FedFrame*> chFrames;
    std::vector<size_t> frameIds;
    for (size_t i = 0; i < frames.size(); ++i)
      if (frames[i].ch == ch) {
        chFrames.push_back(&frames[i]);
        frameIds.push_back(i);
      }
    std::vector<const FedPiece*> chPieces;
    std::vector<size_t> pieceIds;
    for (size_t i = 0; i < pieces.size(); ++i)
      if (pieces[i].ch == ch) {
        if (pieces[i].answer != 0) {
          f.Add("sound refused", "piece " + std::to_string(i) + " answered " + std::to_string(pieces[i].answer));
          continue;
        }
        chPieces.push_back(&pieces[i]);
        pieceIds.push_back(i);
      }
    std::filesystem::path sami = files[ch];
    const VideoModel model = ModelVideo(chFrames, ReadCaptions(sami.replace_extension(".smi"), f), f);
    const ParsedAvi avi(files[ch]);
    if (avi.bytes.empty()) {
      f.Add("file", "no file " + files[ch].string());
    } else {
      ChannelResult r =
          CheckVideo(avi, chFrames, frameIds, model, refused, maker.Writer(ch).FramesDropped(), writeFailures, f);
      CheckSound(avi, chPieces, pieceIds, model, refused, maker.Writer(ch).AudioBytesDropped(), r, f);
      results.push_back(std::move(r));
      judged.push_back(files[ch].string());
    }
    for (const auto& [rule, n] : f.counts) findings.counts["channel " + std::to_string(ch) + ": " + rule] += n;
    for (const std::string& d : f.details) findings.details.push_back("channel " + std::to_string(ch) + ": " + d);
  }
  const std::vector<AviVerdict> verdicts = JudgeAvis(judged, dir.path().string());
  for (size_t k = 0; k < verdicts.size(); ++k) {
    Findings f;
    CheckWithTools(verdicts[k], results[k], f);
    for (const auto& [rule, n] : f.counts) findings.counts[judged[k] + ": " + rule] += n;
    for (const std::string& d : f.details) findings.details.push_back(judged[k] + ": " + d);
  }

  if (!findings.empty()) {
    std::ostringstream report;
    report << "rules broken (times in seconds after the start of the clock; file times from the file's start):";
    for (const auto& [rule, n] : findings.counts) report << "\n  " << n << " x " << rule;
    report << "\nexamples:";
    for (const std::string& d : findings.details) report << "\n  " << d;
    ADD_FAILURE() << report.str();
  }
}

// Seeds 1 to kDefaultSeeds, and two recordings whose sound crosses a forward
// step of the clock: sound fed before the first picture after the step (31),
// and sound fed late, after it (52).
std::vector<uint32_t> Seeds() {
  if (const char* one = std::getenv("BACKUP_MODEL_SEED"))
    return {static_cast<uint32_t>(std::strtoul(one, nullptr, 10))};
  int count = kDefaultSeeds;
  if (const char* many = std::getenv("BACKUP_MODEL_SEEDS")) count = std::max(1, std::atoi(many));
  std::vector<uint32_t> seeds;
  for (int i = 1; i <= count; ++i) seeds.push_back(static_cast<uint32_t>(i));
  if (!kSanitized && count < 31) seeds.insert(seeds.end(), {31, 52});
  return seeds;
}

INSTANTIATE_TEST_SUITE_P(Seed, BackupPlacementModel, ::testing::ValuesIn(Seeds()),
                         [](const ::testing::TestParamInfo<uint32_t>& info) { return std::to_string(info.param); });

}  // namespace

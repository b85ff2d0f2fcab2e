// Random recordings fed to the backup as a host feeds it, each checked against
// the rules of where pictures and sound belong in the files. The host clocks are
// those real recorders have: stamps that jitter by a few milliseconds across
// second boundaries at every phase, with key frames on the boundary or in the
// middle of the second; cameras a little slower or faster than 30 pictures a
// second (29.97, 30.03, 100 ppm either way); clocks that step back or forward by
// 0.3 s up to an hour; sound devices 1 % slow or fast, each piece stamped when it
// arrives; and the clocks of earlier hosts: milliseconds that repeat, run back or
// stand off the seconds, whole seconds, tenths and sound sent late. A disk
// refuses writes for a while at random moments.
//
// Every picture and every millisecond of sound names the call that fed it
// (tagged_media.h). The file's seconds are read from its subtitle captions, which
// name the host second each file second holds; a stamp's place in the file is
// its time from the start of that host second. A small model of the rules, built
// from what was fed and answered, says what each file may hold:
//  - every picture answered 0 is in the file, in feeding order, unless the disk
//    refused its write (reported, and counted in FramesDropped); every second is
//    30 chunks;
//  - a picture stamped by a true clock lies within 100 ms of its stamp; other
//    stamps keep a picture within its stamped second, give or take 100 ms;
//  - a picture answered -1 had no room: the chunks after the picture before it
//    lie more than 100 ms after its stamp, as when a stream brings more than 30
//    pictures a second for longer than the bound (and not far more: that is a
//    clock that ran back, which the file follows); or it refers to a picture left
//    out; or it came within a second after the clock stepped back. A picture is
//    never left out while an empty chunk near its stamp lies between the
//    pictures around it;
//  - sound stamped by a true clock is judged by when it was recorded, not by its
//    stamps: every millisecond of it lies within 40 ms (and its stamps' jitter)
//    of where the pictures taken at the same moment belong (the file second that
//    holds their host second, the one their pictures went to where the clock
//    stepped back), but for up to a second of sound after each disturbance (a
//    step, a stamp off its time, a refused write), and never more than 100 ms
//    from them (300 ms where sound fed late crosses a step back); other sound
//    lies within its stamped second, give or take 100 ms. Sound missing is
//    counted in AudioBytesDropped; sound fed in time whose place stayed empty
//    was not left out unless the disk refused its block;
//  - the sound lasts as long as the video;
//  - ffprobe, mediainfo and ffmpeg read every file without a word, count its
//    frames and copy out exactly the pictures and sound found in it.
//
// Each seed puts its first channel on one kind of clock in turn (Clock below);
// a second channel, when there is one, draws any kind. A failing seed is printed
// with what broke; BACKUP_MODEL_SEED=<n> runs that one seed again
// (BACKUP_MODEL_SEEDS=<count> runs seeds 1 to count, BACKUP_MODEL_VERBOSE=1
// prints every seed's plan and the host seconds of its files' seconds).
//
// Beside the seeds, a table of feeds of real hosts (HostFeedModel) that disturb
// the sound or the pictures once or all along: sound read in bursts, one piece
// stamped late, sound fed late while the clock steps back, a lone picture
// stamped off its time, a step back that lands just before the first stamp of
// the second being collected, 31 and 60 pictures a second, and a picture every
// 2 s with sound throughout; each also says what it keeps whole (FeedRules).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/win.h"
#include "tests/videoctrl/backup_support/avi_test_support.h"
#include "tests/videoctrl/backup_support/backup_judge.h"
#include "tests/videoctrl/backup_support/control_window.h"
#include "tests/videoctrl/backup_support/file_clock.h"
#include "tests/videoctrl/backup_support/h264_clips.h"
#include "tests/videoctrl/backup_support/tagged_media.h"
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
constexpr int kBytesPerMs = tagged::kSoundBytesPerMs;
constexpr int kPieceBytes = tagged::kPieceBytes;
constexpr int kPieceMs = kPieceBytes / kBytesPerMs;
constexpr int kCellBytes = tagged::kCellBytes;
constexpr int kCellsPerPiece = tagged::kCellsPerPiece;
constexpr uint8_t kSilence = 0x7F;
constexpr int kChunksPerSecond = 30;
constexpr double kChunkMs = 1000.0 / kChunksPerSecond;
// How far a picture or a millisecond of sound may lie from its stamp, and the
// millisecond the stamps are cut to, by which what was placed may be seen off.
constexpr double kNearMs = 100;
constexpr double kStampCutMs = 1;
// The pictures of a second in which the clock steps back may be lost.
constexpr int64_t kStepLossUs = 1000000;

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
  // Stamps that tell the time to the millisecond, give or take the jitter.
  bool TrueTime() const { return style == StampStyle::kExact; }
};

struct ClockStep {
  int64_t atMs;  // recording time
  int64_t byMs;
};

// The kinds of clock the seeds take in turn for their first channel.
enum class Clock {
  kJitterOnTheBoundary,  // 30 a second stamped by a counter (0, 33, 67 ms...), key frames at 0 ms
  kStepsBack,            // 0.3 s to an hour
  kSoundDevice,          // 1 % slow or fast, each piece stamped as it arrives
  kJitterAtAnyPhase,     // key frames in the middle of the second or anywhere
  kCameraRate,           // 29.97, 30.03 or 100 ppm off, a second with one picture more or less in the recording
  kStepsForward,         // 0.3 s to an hour
  kEarlierHosts,         // whole seconds, tenths, milliseconds running back or offset, late sound, 25 a second
  kCount
};
const char* ClockName(Clock c) {
  switch (c) {
    case Clock::kJitterOnTheBoundary: return "jitter, key frames on the second boundary";
    case Clock::kStepsBack: return "clock stepping back";
    case Clock::kSoundDevice: return "sound device off the clock";
    case Clock::kJitterAtAnyPhase: return "jitter, key frames inside the second";
    case Clock::kCameraRate: return "camera off 30 a second";
    case Clock::kStepsForward: return "clock stepping forward";
    case Clock::kEarlierHosts: return "earlier hosts' clocks";
    case Clock::kCount: break;
  }
  return "?";
}
Clock ClockOfSeed(uint32_t seed) {
  return static_cast<Clock>((seed + static_cast<uint32_t>(Clock::kCount) - 1) % static_cast<uint32_t>(Clock::kCount));
}

struct ChannelPlan {
  Clock clock = Clock::kEarlierHosts;
  int64_t startUs = 0;  // the clock at the start, after kT0Ms
  std::vector<ClockStep> steps;
  double fps = 30;
  StampPlan video, audio;
  bool sound = true;
  int audioLagMs = 0;    // sound is fed this long after its time
  double soundRate = 1;  // the sound device's pace against the clock
  // Sound read in bursts: every `burstPieces` pieces are read at once when the
  // last of them is recorded, and pushed `burstGapUs` apart, each stamped as
  // it is pushed.
  int burstPieces = 0;
  int64_t burstGapUs = 0;
  bool soundToTheEnd = false;  // sound goes on after the last picture, to the end of the recording
  // One piece, or one picture, stamped off its time (-1: none).
  int64_t lateStampPiece = -1;
  int lateStampMs = 0;
  int64_t outlierFrame = -1;
  int outlierMs = 0;

  bool StepsBack() const {
    return std::any_of(steps.begin(), steps.end(), [](const ClockStep& s) { return s.byMs < 0; });
  }
  std::string Describe() const {
    std::ostringstream s;
    s << ClockName(clock) << ": " << fps << " fps from " << startUs / 1000.0 << " ms, video " << StyleName(video.style)
      << " (offset " << video.offsetMs << ", jitter " << video.jitterMs << "), ";
    if (sound)
      s << "sound " << StyleName(audio.style) << " (offset " << audio.offsetMs << ", jitter " << audio.jitterMs << ", "
        << audioLagMs << " ms late, device pace " << soundRate << "), ";
    else s << "no sound, ";
    if (burstPieces > 0) s << "read in bursts of " << burstPieces << " pushed " << burstGapUs << " us apart, ";
    if (lateStampPiece >= 0) s << "piece " << lateStampPiece << " stamped " << lateStampMs << " ms late, ";
    if (outlierFrame >= 0) s << "frame " << outlierFrame << " stamped " << outlierMs << " ms late, ";
    s << "clock steps:";
    for (const ClockStep& step : steps) s << " " << step.byMs << " ms at " << step.atMs;
    return s.str();
  }
};

// Recording time of frame n of a camera taking `fps` pictures a second.
int64_t FrameUs(int64_t n, double fps) { return static_cast<int64_t>(std::floor(static_cast<double>(n) * 1e6 / fps)); }

// When the sound device takes piece n, by its own pace.
int64_t PieceUs(const ChannelPlan& p, int64_t n) {
  return static_cast<int64_t>(std::floor(static_cast<double>(n) * kPieceMs * 1000 / p.soundRate));
}

// When the host pushes piece n and stamps it: as it is taken, or with its burst.
int64_t PushUs(const ChannelPlan& p, int64_t n) {
  if (p.burstPieces <= 0) return PieceUs(p, n);
  const int64_t burst = n / p.burstPieces;
  return PieceUs(p, (burst + 1) * p.burstPieces) + (n % p.burstPieces) * p.burstGapUs;
}

// The moment the sound of piece n belongs to: when it was recorded, and the
// milliseconds of the device's sound before the piece from that moment on. A
// host that reads sound in bursts stamps each burst when it reads it, which is
// all any backup can know of it: the sound of a burst belongs to the run that
// starts at that stamp.
struct SoundMoment {
  int64_t atUs;
  double laterMs;
};
SoundMoment PieceMoment(const ChannelPlan& p, int64_t n) {
  if (p.burstPieces <= 0) return {PieceUs(p, n), 0};
  const int64_t first = n - n % p.burstPieces;
  return {PushUs(p, first), static_cast<double>((n - first) * kPieceMs) / p.soundRate};
}

// The host's clock at recording time atUs, in microseconds since 1970, and the
// stretch of it between two steps that atUs lies in (0 before the first step).
int64_t ClockUs(const ChannelPlan& plan, int64_t atUs) {
  int64_t clockUs = kT0Ms * 1000 + plan.startUs + atUs;
  for (const ClockStep& step : plan.steps)
    if (step.atMs * 1000 <= atUs) clockUs += step.byMs * 1000;
  return clockUs;
}
int ClockStretch(const ChannelPlan& plan, int64_t atUs) {
  return static_cast<int>(
      std::count_if(plan.steps.begin(), plan.steps.end(), [&](const ClockStep& s) { return s.atMs * 1000 <= atUs; }));
}

// The host's clock at recording time atUs, stamped as the plan says.
int64_t JitterUs(const StampPlan& stamps, std::mt19937& rng) {
  if (stamps.jitterMs <= 0) return 0;
  return 1000 * static_cast<int64_t>(std::uniform_int_distribution<int>(-stamps.jitterMs, stamps.jitterMs)(rng));
}

Stamp FormatStamp(const StampPlan& stamps, int64_t clockUs) {
  const int64_t clock = clockUs / 1000;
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

Stamp StampAt(const ChannelPlan& plan, const StampPlan& stamps, int64_t atUs, std::mt19937& rng) {
  return FormatStamp(stamps, ClockUs(plan, atUs) + JitterUs(stamps, rng));
}

// The stamp of piece n of a host that reads sound in bursts: the pushes of a
// burst follow one another on the host's clock, so the jitter of its first
// push (`burstJitterUs`, drawn then) holds for all of them.
Stamp BurstStampAt(const ChannelPlan& plan, int64_t n, std::mt19937& rng, int64_t& burstJitterUs) {
  if (n % plan.burstPieces == 0) burstJitterUs = JitterUs(plan.audio, rng);
  return FormatStamp(plan.audio, ClockUs(plan, PushUs(plan, n)) + burstJitterUs);
}

template <typename T>
T Pick(std::mt19937& rng, std::initializer_list<T> choices) {
  const auto n = static_cast<int>(choices.size());
  return choices.begin()[std::uniform_int_distribution<int>(0, n - 1)(rng)];
}

StampPlan EarlierStamps(std::mt19937& rng) {
  StampPlan p;
  p.style = Pick(rng, {StampStyle::kExact, StampStyle::kExact, StampStyle::kWholeSeconds, StampStyle::kTenths,
                       StampStyle::kMillisecondsRunBack, StampStyle::kMillisecondsOffset});
  p.offsetMs = std::uniform_int_distribution<int>(1, 999)(rng);
  p.jitterMs = Pick(rng, {0, 0, 5, 15, 25});
  return p;
}

int64_t RecordingMs(std::mt19937& rng, int64_t fromEnd) {
  return std::uniform_int_distribution<int64_t>(fromEnd, kRecordingSeconds * 1000 - fromEnd)(rng);
}

ChannelPlan EarlierHostsChannel(std::mt19937& rng) {
  ChannelPlan p;
  p.startUs = 1000 * std::uniform_int_distribution<int>(0, 999)(rng);
  p.fps = Pick(rng, {30, 30, 30, 25});
  p.video = EarlierStamps(rng);
  p.audio = EarlierStamps(rng);
  p.sound = std::uniform_int_distribution<int>(0, 9)(rng) != 0;
  p.audioLagMs = Pick(rng, {0, 0, 30, 200, 600, 900});
  const int steps = Pick(rng, {0, 1, 1, 2, 3});
  for (int i = 0; i < steps; ++i)
    p.steps.push_back(
        {RecordingMs(rng, 500), Pick<int64_t>(rng, {-3000, -1500, -700, -300, 250, 800, 1000, 2000, 5000})});
  return p;
}

// True-time stamps with a few milliseconds of jitter, as the clocks of today's recorders.
StampPlan Jittering(std::mt19937& rng, std::initializer_list<int> jitters) {
  StampPlan p;
  p.jitterMs = Pick(rng, jitters);
  return p;
}

// The start that puts the frame fed at recording time about atMs `offsetUs` past a
// host second's boundary.
int64_t StartPuttingAFrameAt(double fps, int64_t atMs, int64_t offsetUs) {
  const auto n = static_cast<int64_t>(static_cast<double>(atMs) * fps / 1000);
  return ((offsetUs - FrameUs(n, fps)) % 1000000 + 1000000) % 1000000;
}

ChannelPlan ChannelOn(Clock clock, std::mt19937& rng) {
  if (clock == Clock::kEarlierHosts) return EarlierHostsChannel(rng);
  ChannelPlan p;
  p.clock = clock;
  p.audioLagMs = Pick(rng, {0, 0, 30, 200});
  p.audio = Jittering(rng, {0, 0, 2, 5});
  switch (clock) {
    case Clock::kJitterOnTheBoundary: p.video = Jittering(rng, {2, 5, 10}); break;
    case Clock::kJitterAtAnyPhase:
      p.startUs = Pick<int64_t>(rng, {500000, 500000, std::uniform_int_distribution<int64_t>(0, 999999)(rng)});
      p.video = Jittering(rng, {2, 5, 10, 15, 25});
      break;
    case Clock::kCameraRate: {
      p.fps = Pick(rng, {29.97, 30.03, 30 * (1 + 1e-4), 30 * (1 - 1e-4)});
      p.video = Jittering(rng, {0, 0, 2});
      // A frame right on a second boundary in the middle of the recording: the
      // second in which the camera's pace brings one picture more or one less.
      const int64_t atMs = RecordingMs(rng, 2000);
      const int64_t offsetUs = Pick<int64_t>(rng, {0, 0, std::uniform_int_distribution<int64_t>(-3000, 3000)(rng)});
      p.startUs = StartPuttingAFrameAt(p.fps, atMs, offsetUs);
      break;
    }
    case Clock::kStepsBack:
    case Clock::kStepsForward: {
      p.startUs = Pick<int64_t>(rng, {0, 0, 1000 * std::uniform_int_distribution<int64_t>(0, 999)(rng)});
      p.video = Jittering(rng, {0, 2, 5});
      const int64_t sign = clock == Clock::kStepsBack ? -1 : 1;
      p.steps.push_back({RecordingMs(rng, 1500), sign * Pick<int64_t>(rng, {300, 1000, 2000, 3600000})});
      if (std::uniform_int_distribution<int>(0, 2)(rng) == 0)
        p.steps.push_back({RecordingMs(rng, 1500), Pick<int64_t>(rng, {-1000, -300, 300, 1000})});
      break;
    }
    case Clock::kSoundDevice:
      p.startUs = Pick<int64_t>(rng, {0, 1000 * std::uniform_int_distribution<int64_t>(0, 999)(rng)});
      p.video = Jittering(rng, {0, 2, 5});
      p.soundRate = Pick(rng, {1.01, 0.99});
      break;
    case Clock::kEarlierHosts:
    case Clock::kCount: break;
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
  int64_t atUs;  // recording time
  int answer;
  std::vector<uint8_t> data;
};

struct FedPiece {
  int ch;
  int64_t n;  // piece number within its channel
  Stamp stamp;
  size_t event;
  int answer;
  size_t framesBefore;  // frames of its channel fed before it
};

struct FailureWindow {
  size_t open, close;  // events fed while the disk refused: [open, close)
};

struct Event {
  int64_t atUs;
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

bool OpenDuring(const std::vector<FailureWindow>& windows, size_t from, size_t to) {
  for (const FailureWindow& w : windows)
    if (w.open <= to && w.close > from) return true;
  return false;
}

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

int64_t StampMs(const Stamp& s) { return static_cast<int64_t>(s.seconds) * 1000 + s.ms; }

std::string StampText(const Stamp& s) {
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%03d", static_cast<long long>(s.seconds - kT0Ms / 1000), s.ms);
  return text;
}

std::string MsText(double ms) {
  char text[48];
  std::snprintf(text, sizeof text, "%.0f ms", ms);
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
// second each file second holds. They follow the host's clock: forward, and
// back only where it stepped back.
FileClock ReadFileClock(const std::filesystem::path& sami, bool clockStepsBack, Findings& f) {
  int unreadable = 0;
  FileClock clock;
  for (const SamiCaption& c : ReadSamiCaptions(ReadFileText(sami), &unreadable)) {
    const bool wentBack = !clock.captions.empty() && c.hostSecond <= clock.captions.back();
    if (c.startMs != static_cast<int>(clock.captions.size()) * 1000 || (wentBack && !clockStepsBack))
      f.Add("captions", "caption " + std::to_string(clock.captions.size()) + " starts at " + std::to_string(c.startMs) +
                            " ms for host second " + std::to_string(c.hostSecond - kT0Ms / 1000));
    clock.captions.push_back(c.hostSecond);
  }
  if (unreadable > 0) f.Add("captions", std::to_string(unreadable) + " unreadable");
  return clock;
}

// The host seconds in which a picture or sound was fed, by their stamps.
std::set<int32_t> SecondsFed(const std::vector<const FedFrame*>& frames, const std::vector<const FedPiece*>& pieces) {
  std::set<int32_t> fed;
  for (const FedFrame* fr : frames) fed.insert(fr->stamp.seconds);
  for (const FedPiece* p : pieces) fed.insert(p->stamp.seconds);
  return fed;
}

// Every caption names a host second in which a picture or sound was fed, or the
// one after it, into whose first chunks pictures spilled.
void CheckCaptionsFed(const std::set<int32_t>& fed, const FileClock& clock, Findings& f) {
  for (size_t k = 0; k < clock.captions.size(); ++k)
    if (!fed.count(clock.captions[k]) && !fed.count(clock.captions[k] - 1))
      f.Add("captions", "file second " + std::to_string(k) + " names host second " +
                            std::to_string(clock.captions[k] - kT0Ms / 1000) + ", in which nothing was fed");
}

struct ChannelResult {
  std::vector<std::vector<uint8_t>> pictures;  // in file order
  std::vector<uint8_t> sound;                  // the audio track
  int seconds = 0;
  std::vector<int64_t> chunkOf;              // per frame fed to the channel: its video chunk, -1 when not in the file
  std::vector<bool> picturedChunk;           // per video chunk: it holds a picture
  std::vector<std::vector<int64_t>> cellAt;  // per piece fed to the channel and cell: its track byte, -1 when missing
};

bool WithinSecondAfterAStepBack(const ChannelPlan& plan, int64_t atUs) {
  return std::any_of(plan.steps.begin(), plan.steps.end(), [&](const ClockStep& s) {
    return s.byMs < 0 && atUs >= s.atMs * 1000 && atUs <= s.atMs * 1000 + kStepLossUs;
  });
}

// A stream of more pictures a second than the file's 30 chunks: the first of a
// second take its chunks, anywhere in it, so they may lie later than their stamps
// by more than the spill.
bool FasterThanTheFile(const ChannelPlan& plan) { return plan.fps >= kChunksPerSecond + 1; }

void CheckPicturePlace(const FileClock& clock, const ChannelPlan& plan, int64_t chunk, size_t i, const Stamp& stamp,
                       Findings& f) {
  const StampPlan& stamps = plan.video;
  const int64_t second = chunk / kChunksPerSecond;
  const std::string where = " lies in chunk " + std::to_string(chunk % kChunksPerSecond) + " of file second " +
                            std::to_string(second) + " (host second " +
                            std::to_string(clock.HostSecond(second) - kT0Ms / 1000) + ")";
  if (stamps.TrueTime()) {
    const double late = clock.PictureLateMs(chunk, stamp.seconds, stamp.ms);
    const bool inItsSecond = clock.HostSecond(second) == stamp.seconds;
    if (late > 0 && inItsSecond && FasterThanTheFile(plan)) return;
    if (std::fabs(late) > kNearMs + kStampCutMs)
      f.Add("picture off its stamp", "frame " + std::to_string(i) + " stamped " + StampText(stamp) + where + ", " +
                                         MsText(late) + " from its stamp");
    return;
  }
  const double from = clock.FromStampedSecondMs(static_cast<double>(chunk) * kChunkMs, stamp.seconds);
  if (from < -kNearMs - kStampCutMs || from >= 1000 + kNearMs + kStampCutMs)
    f.Add("picture in another second", "frame " + std::to_string(i) + " stamped " + StampText(stamp) + where);
}

// Why a picture answered -1 should have been written ("" when it had no room):
// an empty chunk near its stamp lies between the pictures written before and
// after it, or the chunk after the one before it was near its stamp, or far
// ahead of it as after a clock that ran back (the file follows the clock).
std::string RoomLeftFor(const ChannelPlan& plan, const FileClock& clock, const ChannelResult& r, const Stamp& stamp,
                        int64_t before, int64_t after) {
  const int64_t end = std::min(after, static_cast<int64_t>(r.picturedChunk.size()));
  for (int64_t c = before + 1; c < end; ++c) {
    if (r.picturedChunk[static_cast<size_t>(c)]) continue;
    if (plan.video.TrueTime() ? std::fabs(clock.PictureLateMs(c, stamp.seconds, stamp.ms)) <= kNearMs
                              : clock.HostSecond(c / kChunksPerSecond) == stamp.seconds)
      return "chunk " + std::to_string(c) + " near its stamp stayed empty";
  }
  if (!plan.video.TrueTime()) return "";
  // Pictures beyond the bound of a stream faster than 30 a second: the next chunk
  // is too late for it, though not by much more than a chunk and the jitter.
  const double late = clock.PictureLateMs(before + 1, stamp.seconds, stamp.ms);
  const double overflow = kNearMs + kChunkMs + 2.0 * plan.video.jitterMs + 1;
  if (late > kNearMs && late <= overflow) return "";
  // A faster stream's pictures filled the chunks of their second before it.
  if (late > kNearMs && FasterThanTheFile(plan) && clock.HostSecond((before + 1) / kChunksPerSecond) != stamp.seconds)
    return "";
  return "the chunk after the picture before it is " + MsText(late) + " from its stamp";
}

ChannelResult CheckVideo(const ParsedAvi& avi, const std::vector<const FedFrame*>& frames,
                         const std::vector<size_t>& frameIds, const ChannelPlan& plan, const FileClock& clock,
                         const std::vector<FailureWindow>& windows, int64_t framesDropped, int writeFailures,
                         Findings& f) {
  ChannelResult r;
  r.seconds = static_cast<int>(clock.captions.size());
  r.chunkOf.assign(frames.size(), -1);
  std::map<size_t, size_t> positionOfId;  // feeding number -> index in `frames`
  for (size_t i = 0; i < frameIds.size(); ++i) positionOfId[frameIds[i]] = i;

  int64_t lastFound = -1;
  for (const AviChunk& c : avi.chunks) {
    if (c.id != "00db") continue;
    const auto chunk = static_cast<int64_t>(r.picturedChunk.size());
    r.picturedChunk.push_back(!c.data.empty());
    if (c.data.empty()) continue;
    r.pictures.push_back(c.data);
    const int64_t tag = tagged::PictureTag(c.data.data(), c.data.size());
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
    // A picture whose stamp ran off the one before it by more than the bound, a
    // lone outlier or the first picture after a step, may lie right behind it:
    // until later pictures confirm a step, it is a late or early picture.
    const bool ranOffBehind = lastFound >= 0 && chunk == r.chunkOf[static_cast<size_t>(lastFound)] + 1 &&
                              std::llabs(StampMs(fr.stamp) - StampMs(frames[static_cast<size_t>(lastFound)]->stamp)) >
                                  static_cast<int64_t>(kNearMs);
    lastFound = static_cast<int64_t>(i);
    r.chunkOf[i] = chunk;
    if (c.data != fr.data) f.Add("picture bytes", "frame " + std::to_string(i) + " changed");
    if (fr.answer != 0) {
      f.Add("answered -1 but written", "frame " + std::to_string(i) + " stamped " + StampText(fr.stamp));
      continue;
    }
    if (!ranOffBehind) CheckPicturePlace(clock, plan, chunk, i, fr.stamp, f);
  }
  if (r.picturedChunk.size() != static_cast<size_t>(kChunksPerSecond) * static_cast<size_t>(r.seconds))
    f.Add("30 chunks a second", std::to_string(r.picturedChunk.size()) + " video chunks for " +
                                    std::to_string(r.seconds) + " seconds in the captions");

  // The pictures written around each frame: the chunk of the last one fed
  // before it, and of the first one fed after it.
  std::vector<int64_t> foundBefore(frames.size() + 1, -1), foundAfter(frames.size() + 1, INT64_MAX);
  std::vector<size_t> eventBefore(frames.size() + 1, 0), eventAfter(frames.size() + 1, SIZE_MAX);
  for (size_t i = 0; i < frames.size(); ++i) {
    const bool found = r.chunkOf[i] >= 0;
    foundBefore[i + 1] = found ? r.chunkOf[i] : foundBefore[i];
    eventBefore[i + 1] = found ? frames[i]->event : eventBefore[i];
  }
  for (size_t i = frames.size(); i > 0; --i) {
    const bool found = r.chunkOf[i - 1] >= 0;
    foundAfter[i - 1] = found ? r.chunkOf[i - 1] : foundAfter[i];
    eventAfter[i - 1] = found ? frames[i - 1]->event : eventAfter[i];
  }

  int64_t lost = 0;
  bool refusedSinceKey = false;
  size_t keyEvent = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const FedFrame& fr = *frames[i];
    if (fr.answer == 0) {
      if (fr.key) {
        keyEvent = fr.event;
        refusedSinceKey = false;
      }
      if (r.chunkOf[i] >= 0) continue;
      ++lost;
      // A frame is lost to the disk only when it refused between the frame's key
      // frame and the writing of the frame's second: the second after the one
      // before it at the latest, written when a picture of a later second came.
      // A picture stamped in that later host second dates the write; one that
      // spilled into it from the second before may have come before the write.
      const int64_t latestSecond = (foundBefore[i] < 0 ? 0 : foundBefore[i] / kChunksPerSecond) + 1;
      size_t written = SIZE_MAX;
      for (size_t j = i + 1; j < frames.size() && written == SIZE_MAX; ++j) {
        const int64_t second = r.chunkOf[j] / kChunksPerSecond;
        if (second > latestSecond && clock.HostSecond(second) == frames[j]->stamp.seconds) written = frames[j]->event;
      }
      if (writeFailures == 0 || !OpenDuring(windows, keyEvent, written))
        f.Add("answered 0 but not written",
              "frame " + std::to_string(i) + (fr.key ? " (key)" : "") + " stamped " + StampText(fr.stamp) +
                  (writeFailures == 0 ? ", no write failure reported" : ", no refused write could take it"));
      continue;
    }
    if (fr.answer != -1) {
      f.Add("answer", "frame " + std::to_string(i) + " answered " + std::to_string(fr.answer));
      continue;
    }
    const bool refersToRefused = refusedSinceKey && !fr.key;
    refusedSinceKey = true;
    if (refersToRefused || WithinSecondAfterAStepBack(plan, fr.atUs)) continue;
    // Chunks the disk refused are empty and may have been a picture's.
    if (writeFailures > 0 && OpenDuring(windows, eventBefore[i], eventAfter[i + 1])) continue;
    const std::string room = RoomLeftFor(plan, clock, r, fr.stamp, foundBefore[i], foundAfter[i + 1]);
    if (!room.empty())
      f.Add("refused with room", "frame " + std::to_string(i) + (fr.key ? " (key)" : "") + " stamped " +
                                     StampText(fr.stamp) + " answered -1: " + room);
  }
  if (lost > framesDropped)
    f.Add("FramesDropped",
          std::to_string(lost) + " frames answered 0 are missing, " + std::to_string(framesDropped) + " counted");
  return r;
}

void CheckSound(const ParsedAvi& avi, const std::vector<const FedPiece*>& pieces, const std::vector<size_t>& pieceIds,
                const ChannelPlan& plan, const FileClock& clock, const std::vector<FailureWindow>& windows,
                int64_t bytesDropped, ChannelResult& r, Findings& f) {
  for (const AviChunk& c : avi.chunks)
    if (c.id == "01wb") r.sound.insert(r.sound.end(), c.data.begin(), c.data.end());
  const std::vector<uint8_t>& track = r.sound;

  // Where each millisecond of sound in the track came from.
  std::map<size_t, size_t> positionOfId;
  for (size_t i = 0; i < pieceIds.size(); ++i) positionOfId[pieceIds[i]] = i;
  std::vector<std::vector<int64_t>>& cellAt = r.cellAt;
  cellAt.assign(pieces.size(), std::vector<int64_t>(kCellsPerPiece, -1));
  std::vector<bool> sound(track.size(), false);
  size_t stray = 0;
  int64_t firstStray = -1;
  for (size_t o = 0; o < track.size();) {
    uint32_t id = 0;
    int cell = 0;
    if (o + kCellBytes <= track.size() && tagged::ReadCell(track.data() + o, &id, &cell)) {
      const auto it = positionOfId.find(id);
      if (it == positionOfId.end()) {
        f.Add("foreign sound", "sound of another channel or of a refused push at " + FileTimeText(o));
      } else if (cellAt[it->second][static_cast<size_t>(cell)] >= 0) {
        f.Add("sound twice", "piece " + std::to_string(it->second) + " found twice");
      } else {
        cellAt[it->second][static_cast<size_t>(cell)] = static_cast<int64_t>(o);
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

  // The file second being collected when each piece was fed: that of the last
  // picture fed before it that the file holds.
  std::vector<int64_t> secondAfterFrames(r.chunkOf.size() + 1, 0);
  for (size_t i = 0; i < r.chunkOf.size(); ++i)
    secondAfterFrames[i + 1] = r.chunkOf[i] >= 0 ? r.chunkOf[i] / kChunksPerSecond : secondAfterFrames[i];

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
    double worst = 0;
    int64_t worstAt = 0;
    for (int c = 0; c < kCellsPerPiece; ++c) {
      const int64_t o = cellAt[i][static_cast<size_t>(c)];
      if (o < 0) continue;
      ++found;
      if (at == INT64_MIN) at = o - static_cast<int64_t>(c) * kCellBytes;
      torn = torn || o != at + static_cast<int64_t>(c) * kCellBytes;
      // Sound stamped by a true clock is judged by when it was recorded
      // (CheckSoundByRecordingTime); other sound by its stamped second.
      if (plan.audio.TrueTime()) continue;
      const double from = clock.FromStampedSecondMs(static_cast<double>(o) / kBytesPerMs, p.stamp.seconds);
      const double off = from < 0 ? -from : std::max(0.0, from - (1000 + kPieceMs));
      if (off > worst) {
        worst = off;
        worstAt = o;
      }
    }
    missing += static_cast<int64_t>(kCellsPerPiece - found) * kCellBytes;
    if (torn) f.Add("piece torn apart", "piece " + std::to_string(i) + " stamped " + StampText(p.stamp));
    if (worst > kNearMs + kStampCutMs)
      f.Add("sound in another second", "piece " + std::to_string(i) + " stamped " + StampText(p.stamp) + " found at " +
                                           FileTimeText(worstAt) + ", " + MsText(worst) + " off");
    if (found < kCellsPerPiece) {
      // Sound fed in time whose place stayed empty: nothing stood in its way
      // unless the disk refused its block. A second the file holds twice (the
      // clock stepped back) is the one nearest the pictures fed with it.
      const int64_t current = secondAfterFrames[p.framesBefore];
      const auto place = static_cast<int64_t>(clock.StampMs(p.stamp.seconds, p.stamp.ms,
                                                            static_cast<double>(current * 1000 + p.stamp.ms))) *
                         kBytesPerMs;
      const int64_t end = std::min<int64_t>(place + kPieceBytes, static_cast<int64_t>(track.size()));
      const int64_t second = place / kBytesPerSecond;
      const bool inTime = place >= 0 && second < static_cast<int64_t>(clock.captions.size()) &&
                          clock.HostSecond(second) == p.stamp.seconds && std::llabs(second - current) <= 1;
      if (inTime && place < end && !OpenDuring(windows, p.event, SIZE_MAX) &&
          std::none_of(sound.begin() + place, sound.begin() + end, [](bool b) { return b; }))
        f.Add("sound dropped", "piece " + std::to_string(i) + " stamped " + StampText(p.stamp) + " (file " +
                                   FileTimeText(place) + ", fed while file second " + std::to_string(current) +
                                   " was collected): " + std::to_string(kPieceBytes - found * kCellBytes) +
                                   " bytes missing, its place empty");
    }
  }
  if (missing > bytesDropped)
    f.Add("AudioBytesDropped",
          std::to_string(missing) + " bytes of sound missing, " + std::to_string(bytesDropped) + " counted");
  const int64_t videoBytes = static_cast<int64_t>(r.seconds) * kBytesPerSecond;
  const auto length = static_cast<int64_t>(track.size());
  if (length < videoBytes || length > std::max(videoBytes, furthest))
    f.Add("sound as long as the video", FileTimeText(length) + " of sound for " + std::to_string(r.seconds) +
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

// Where the pictures taken at each moment belong in the file: in the file second
// that holds the host second of that moment, and where the clock stepped back and
// the file holds that host second twice, in the one the pictures of the same
// stretch of the clock went to. Moments whose pictures are not in the file are
// placed by the captions, counted from the pictures found before them.
class PictureTimeline {
 public:
  PictureTimeline(const ChannelPlan& plan, const FileClock& clock, const std::vector<const FedFrame*>& frames,
                  const ChannelResult& r)
      : plan_(plan), clock_(clock) {
    // The file second that holds most of the pictures of each host second and
    // stretch of the clock: a lone picture placed behind the one before it
    // (the first after a step, an outlier) does not decide. A picture found in
    // a file second of its own host second counts twice as much as one found
    // next to one, so the first picture after a step, packed into the second
    // before, does not outvote the picture after it.
    std::map<std::pair<int, int32_t>, std::map<int64_t, int>> votes;
    for (size_t i = 0; i < frames.size(); ++i) {
      if (r.chunkOf[i] < 0) continue;
      const int64_t atUs = frames[i]->atUs;
      const int64_t chunk = r.chunkOf[i];
      found_.push_back({atUs, static_cast<double>(chunk) * kChunkMs});
      const auto host = static_cast<int32_t>(ClockUs(plan, atUs) / 1000000);
      const int64_t second = chunk / kChunksPerSecond;
      for (const int64_t k : {second, second - 1, second + 1})
        if (k >= 0 && k < static_cast<int64_t>(clock.captions.size()) && clock.HostSecond(k) == host) {
          votes[{ClockStretch(plan, atUs), host}][k] += k == second ? 2 : 1;
          break;
        }
    }
    for (const auto& [key, counts] : votes)
      fileSecond_[key] = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                           return a.second < b.second;
                         })->first;
  }
  bool empty() const { return found_.empty(); }
  static double NaN() { return std::numeric_limits<double>::quiet_NaN(); }
  // File time in milliseconds of recording time atUs, and of laterMs after it
  // by the clock as it was at atUs: sound recorded across a step of the clock
  // is one run, which no host can split at the step. NaN where no picture of
  // that stretch of the clock is in the file to tell.
  double PlaceMs(int64_t atUs, double laterMs = 0) const {
    const int64_t at = atUs;
    const int64_t clockUs = ClockUs(plan_, at);
    const auto host = static_cast<int32_t>(clockUs / 1000000);
    const double ms = static_cast<double>(clockUs % 1000000) / 1000 + laterMs;
    const auto it = fileSecond_.find({ClockStretch(plan_, at), host});
    if (it != fileSecond_.end()) return static_cast<double>(it->second) * 1000 + ms;
    // Counted from the nearest picture found in the same stretch of the clock,
    // before or after; the file seconds between hold the clock's seconds.
    const int stretch = ClockStretch(plan_, at);
    const auto after =
        std::upper_bound(found_.begin(), found_.end(), at, [](int64_t t, const FoundPicture& p) { return t < p.atUs; });
    const FoundPicture* nearest = nullptr;
    if (after != found_.begin() && ClockStretch(plan_, std::prev(after)->atUs) == stretch) nearest = &*std::prev(after);
    if (after != found_.end() && ClockStretch(plan_, after->atUs) == stretch &&
        (nearest == nullptr || after->atUs - at < at - nearest->atUs))
      nearest = &*after;
    if (nearest == nullptr) return NaN();  // no picture of its stretch of the clock is in the file
    const double near = nearest->fileMs + static_cast<double>(at - nearest->atUs) / 1000 + laterMs;
    const auto whole = static_cast<int64_t>(std::floor(ms));
    return clock_.StampMs(host, whole, near) + (ms - static_cast<double>(whole));
  }

 private:
  struct FoundPicture {
    int64_t atUs;
    double fileMs;
  };
  const ChannelPlan& plan_;
  const FileClock& clock_;
  std::vector<FoundPicture> found_;                        // in recording order
  std::map<std::pair<int, int32_t>, int64_t> fileSecond_;  // (clock stretch, host second) -> file second
};

// What a feed promises beyond the rules every recording keeps.
struct FeedRules {
  int mostPicturesLost = -1;        // pictures answered -1 or missing from the file (-1: no bound)
  bool everySoundByteKept = false;  // every millisecond of sound whose place lies in the file is there
  bool lastsAsFed = false;          // every host second in which something was fed has its file second
};

// How far sound stamped by a true clock may lie from the pictures of its moment:
// within kSoundNearPicturesMs (and its stamps' jitter and a second of its
// device's drift), but for up to a second after each disturbance (a clock
// step, a stamp off its time, a refused write) within kSoundFarMs; where sound
// is fed late around a step back, up to two seconds within kSoundFarAroundStepsMs.
constexpr double kSoundNearPicturesMs = 40;
constexpr double kSoundFarMs = 100;
constexpr double kSoundFarAroundStepsMs = 300;
constexpr int64_t kDisturbedMs = 1000;

void CheckSoundByRecordingTime(const std::vector<const FedPiece*>& pieces, const ChannelPlan& plan,
                               const PictureTimeline& pictures, size_t refusedWindows, const FeedRules& rules,
                               const ChannelResult& r, Findings& f) {
  if (!plan.audio.TrueTime() || pictures.empty()) return;
  const bool lateAroundSteps = plan.StepsBack() && plan.audioLagMs > 0;
  // A sound device off the clock drifts on for up to a second before the
  // writer can tell the sound from its stamps' jitter.
  const double drift = std::fabs(1 - plan.soundRate) * 1000;
  const double near = kSoundNearPicturesMs + std::max(5, plan.audio.jitterMs) + drift;
  const double far = (lateAroundSteps ? kSoundFarAroundStepsMs : kSoundFarMs) + plan.audio.jitterMs + kStampCutMs;
  const auto disturbances = static_cast<int64_t>(plan.steps.size() + refusedWindows) +
                            (plan.lateStampPiece >= 0 ? 1 : 0) + (plan.outlierFrame >= 0 ? 1 : 0);
  const int64_t budgetMs = disturbances * kDisturbedMs * (lateAroundSteps ? 2 : 1);
  const double fileEndMs = 1000.0 * static_cast<double>(r.seconds);
  int64_t offMs = 0, cutMs = 0;
  double worst = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    for (int c = 0; c < kCellsPerPiece; ++c) {
      const SoundMoment m = PieceMoment(plan, pieces[i]->n);
      const double placeMs = pictures.PlaceMs(m.atUs, m.laterMs + c / plan.soundRate);
      if (std::isnan(placeMs)) continue;
      const int64_t o = r.cellAt[i][static_cast<size_t>(c)];
      if (o < 0) {
        cutMs += placeMs >= 0 && placeMs + 1 <= fileEndMs;
        continue;
      }
      const double off = static_cast<double>(o) / kBytesPerMs - placeMs;
      offMs += std::fabs(off) > near + kStampCutMs;
      if (std::fabs(off) > worst) worst = std::fabs(off);
      if (std::fabs(off) > far)
        f.Add("sound far from its pictures", "piece " + std::to_string(i) + " stamped " + StampText(pieces[i]->stamp) +
                                                 ": its millisecond " + std::to_string(c) + " lies at " +
                                                 FileTimeText(o) + ", " + MsText(off) + " from its pictures");
    }
  }
  if (offMs > budgetMs)
    f.Add("sound off its pictures", std::to_string(offMs) + " ms of sound lie more than " + MsText(near) +
                                        " from the pictures of their moment (" + std::to_string(budgetMs) +
                                        " ms allowed after " + std::to_string(disturbances) +
                                        " disturbances); the farthest " + MsText(worst));
  if (rules.everySoundByteKept && cutMs > 0)
    f.Add("sound cut", std::to_string(cutMs) + " ms of sound fed are missing where the file has their place");
}

// What the feed promised of its pictures and the file's length.
void CheckFeedRules(const FeedRules& rules, const std::vector<const FedFrame*>& frames, const std::set<int32_t>& fed,
                    const FileClock& clock, const ChannelResult& r, Findings& f) {
  if (rules.mostPicturesLost >= 0) {
    int lost = 0;
    std::string first;
    for (size_t i = 0; i < frames.size(); ++i) {
      if (r.chunkOf[i] >= 0) continue;
      if (lost++ == 0)
        first = "frame " + std::to_string(i) + " stamped " + StampText(frames[i]->stamp) + " answered " +
                std::to_string(frames[i]->answer);
    }
    if (lost > rules.mostPicturesLost)
      f.Add("pictures lost", std::to_string(lost) + " pictures not in the file (" +
                                 std::to_string(rules.mostPicturesLost) + " may be), the first " + first);
  }
  if (rules.lastsAsFed && !frames.empty()) {
    const std::set<int32_t> held(clock.captions.begin(), clock.captions.end());
    int missing = 0;
    for (const int32_t second : fed) missing += second >= frames.front()->stamp.seconds && !held.count(second);
    if (missing > 0)
      f.Add("lasts as fed", std::to_string(missing) + " host seconds in which something was fed have no file second; " +
                                std::to_string(r.seconds) + " s for " + std::to_string(fed.size()) + " s fed");
  }
}

// ---------------------------------------------------------------------------
// A recording: its channels' clocks, what is fed when, and when the disk refuses.

struct Recording {
  std::string name;  // the seed or the feed, and how to run it again
  std::vector<ChannelPlan> plans;
  std::vector<Event> events;
  std::vector<FailureWindow> windows;
  FeedRules rules;

  int channels() const { return static_cast<int>(plans.size()); }
  std::string Describe() const {
    std::ostringstream s;
    s << name << ": " << channels() << " channel(s)";
    for (int ch = 0; ch < channels(); ++ch)
      s << "\n  channel " << ch << ": " << plans[static_cast<size_t>(ch)].Describe();
    s << "\n  disk refusing during events:";
    for (const FailureWindow& w : windows) s << " [" << w.open << ", " << w.close << ")";
    s << " of " << events.size();
    return s.str();
  }
};

// Every frame and piece at the time it is fed; sound fed late comes after the
// video of its time.
std::vector<Event> EventsOf(const std::vector<ChannelPlan>& plans) {
  std::vector<Event> events;
  for (int ch = 0; ch < static_cast<int>(plans.size()); ++ch) {
    const ChannelPlan& p = plans[static_cast<size_t>(ch)];
    int64_t lastFrameUs = 0;
    for (int64_t n = 0; FrameUs(n, p.fps) < kRecordingSeconds * 1000000LL; ++n) {
      lastFrameUs = FrameUs(n, p.fps);
      events.push_back({lastFrameUs, ch, false, n});
    }
    const int64_t soundEndUs = p.soundToTheEnd ? kRecordingSeconds * 1000000LL : lastFrameUs;
    for (int64_t n = 0; p.sound && PieceUs(p, n) < soundEndUs; ++n)
      events.push_back({PushUs(p, n) + p.audioLagMs * 1000LL, ch, true, n});
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.atUs != b.atUs ? a.atUs < b.atUs : (a.audio != b.audio ? !a.audio : a.ch < b.ch);
  });
  return events;
}

// The disk refuses for a while, up to three times.
std::vector<FailureWindow> RefusalsOf(size_t events, std::mt19937& rng) {
  std::vector<FailureWindow> windows;
  const int failures = Pick(rng, {0, 1, 1, 2, 3});
  for (int k = 0; k < failures; ++k) {
    const size_t open = std::uniform_int_distribution<size_t>(events / 10, events - 1)(rng);
    const size_t length = std::uniform_int_distribution<size_t>(5, 150)(rng);
    windows.push_back({open, std::min(events, open + length)});
  }
  std::sort(windows.begin(), windows.end(),
            [](const FailureWindow& a, const FailureWindow& b) { return a.open < b.open; });
  for (size_t k = 1; k < windows.size(); ++k) windows[k].open = std::max(windows[k].open, windows[k - 1].close);
  windows.erase(
      std::remove_if(windows.begin(), windows.end(), [](const FailureWindow& w) { return w.open >= w.close; }),
      windows.end());
  return windows;
}

// A random recording: its first channel on the seed's kind of clock, a second
// one, when there is one, on any kind.
Recording RandomRecording(uint32_t seed, std::mt19937& rng) {
  Recording r;
  r.name = "seed " + std::to_string(seed) + " (BACKUP_MODEL_SEED=" + std::to_string(seed) + " runs it again)";
  const int channels = std::uniform_int_distribution<int>(1, 2)(rng);
  r.plans.push_back(ChannelOn(ClockOfSeed(seed), rng));
  if (channels == 2) {
    const auto any =
        static_cast<Clock>(std::uniform_int_distribution<int>(0, static_cast<int>(Clock::kCount) - 1)(rng));
    r.plans.push_back(ChannelOn(any, rng));
  }
  r.events = EventsOf(r.plans);
  r.windows = RefusalsOf(r.events.size(), rng);
  return r;
}

// ---------------------------------------------------------------------------
// Feeding: every event under the feed lock, the disk refusing in the windows.

struct Fed {
  std::vector<FedFrame> frames;
  std::vector<FedPiece> pieces;
  std::vector<FailureWindow> refused;  // the windows in which the disk did refuse
  int writeFailures = 0;
  int64_t burstJitterUs = 0;  // of the burst being pushed (one channel reads in bursts)
};

struct ChannelFiles {
  std::filesystem::path avi[2];
  std::filesystem::path Sami(int ch) const { return std::filesystem::path(avi[ch]).replace_extension(".smi"); }
};

// Below the smallest file, so every channel's next chunk is refused.
bool RefuseEveryChannel(RefusingDisk& disk, const ChannelFiles& files, int channels) {
  uintmax_t smallest = UINTMAX_MAX;
  for (int ch = 0; ch < channels; ++ch) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(files.avi[ch], error);
    if (!error) smallest = std::min(smallest, size);
  }
  return smallest != UINTMAX_MAX && smallest > kAviHeaderSize + 1 && disk.Refuse(smallest - 1);
}

void FeedEvent(CAvimaker& maker, const Recording& rec, size_t e, const std::vector<ClipFrame>& clip, std::mt19937& rng,
               std::vector<size_t>& framesFed, Fed& fed) {
  const Event& ev = rec.events[e];
  const ChannelPlan& p = rec.plans[static_cast<size_t>(ev.ch)];
  EnterCriticalSection(maker.FeedLock());
  if (ev.audio) {
    const int64_t lateUs = ev.n == p.lateStampPiece ? p.lateStampMs * 1000LL : 0;
    const Stamp s = p.burstPieces > 0 ? BurstStampAt(p, ev.n, rng, fed.burstJitterUs)
                                      : StampAt(p, p.audio, PushUs(p, ev.n) + lateUs, rng);
    const auto id = static_cast<uint32_t>(fed.pieces.size());
    const std::vector<uint8_t> sound = tagged::PieceSound(id);
    const int answer = maker.WriteFrame(ev.ch, s.seconds, s.ms, sound.data(), kPieceBytes, 1, 0);
    fed.pieces.push_back({ev.ch, ev.n, s, e, answer, framesFed[static_cast<size_t>(ev.ch)]});
  } else {
    const int64_t offUs = ev.n == p.outlierFrame ? p.outlierMs * 1000LL : 0;
    const Stamp s = StampAt(p, p.video, ev.atUs + offUs, rng);
    const ClipFrame& source = clip[static_cast<size_t>(ev.n) % clip.size()];
    FedFrame fr{ev.ch,
                s,
                source.key,
                e,
                ev.atUs,
                0,
                tagged::TaggedPicture(source.data, static_cast<uint32_t>(fed.frames.size()))};
    fr.answer = maker.WriteFrame(ev.ch, s.seconds, s.ms, fr.data.data(), static_cast<int32_t>(fr.data.size()), 0,
                                 fr.key ? 1 : 0);
    fed.frames.push_back(std::move(fr));
    ++framesFed[static_cast<size_t>(ev.ch)];
  }
  LeaveCriticalSection(maker.FeedLock());
}

// Feeds the recording to a running backup and stops it.
Fed FeedBackup(CAvimaker& maker, BackupControlWindow& window, const Recording& rec, const ChannelFiles& files,
               const std::vector<ClipFrame>& clip, std::mt19937& rng) {
  Fed fed;
  std::vector<size_t> framesFed(static_cast<size_t>(rec.channels()), 0);
  RefusingDisk disk;
  auto drainAll = [&] {
    for (int ch = 0; ch < rec.channels(); ++ch) DrainWriter(maker.Writer(ch));
  };
  size_t nextWindow = 0;
  bool refusing = false;
  for (size_t e = 0; e < rec.events.size(); ++e) {
    if (refusing && e == fed.refused.back().close) {
      drainAll();
      disk.Restore();
      refusing = false;
    }
    if (!refusing && nextWindow < rec.windows.size() && e == rec.windows[nextWindow].open) {
      drainAll();
      if (RefuseEveryChannel(disk, files, rec.channels())) {
        refusing = true;
        fed.refused.push_back(rec.windows[nextWindow]);
      }
      ++nextWindow;
    }
    FeedEvent(maker, rec, e, clip, rng, framesFed, fed);
  }
  if (refusing) {
    drainAll();
    disk.Restore();
  }
  maker.Stop();
  fed.writeFailures = window.Count(WM_BACKUP_WRITE_FAILED);
  return fed;
}

// ---------------------------------------------------------------------------
// Judging: each channel's files against the model, then every file with the tools.

void Merge(const std::string& prefix, const Findings& from, Findings& into) {
  for (const auto& [rule, n] : from.counts) into.counts[prefix + rule] += n;
  for (const std::string& d : from.details) into.details.push_back(prefix + d);
}

template <typename T>
std::vector<const T*> OfChannel(const std::vector<T>& all, int ch, std::vector<size_t>& ids) {
  std::vector<const T*> mine;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].ch == ch) {
      mine.push_back(&all[i]);
      ids.push_back(i);
    }
  return mine;
}

// The channel's file against the model; its result (nullopt without a file).
std::optional<ChannelResult> JudgeChannel(const Recording& rec, const Fed& fed, CAvimaker& maker, int ch,
                                          const ChannelFiles& files, Findings& f) {
  const ChannelPlan& p = rec.plans[static_cast<size_t>(ch)];
  std::vector<size_t> frameIds, allPieceIds;
  const std::vector<const FedFrame*> frames = OfChannel(fed.frames, ch, frameIds);
  std::vector<const FedPiece*> pieces;
  std::vector<size_t> pieceIds;
  for (const FedPiece* piece : OfChannel(fed.pieces, ch, allPieceIds)) {
    const auto id = static_cast<size_t>(piece - fed.pieces.data());
    if (piece->answer != 0) {
      f.Add("sound refused", "piece " + std::to_string(id) + " answered " + std::to_string(piece->answer));
      continue;
    }
    pieces.push_back(piece);
    pieceIds.push_back(id);
  }
  const FileClock clock = ReadFileClock(files.Sami(ch), p.StepsBack(), f);
  if (std::getenv("BACKUP_MODEL_VERBOSE") != nullptr) {
    std::printf("channel %d's file seconds hold host seconds:", ch);
    for (const int32_t second : clock.captions) std::printf(" %lld", static_cast<long long>(second - kT0Ms / 1000));
    std::printf("\n");
  }
  const std::set<int32_t> secondsFed = SecondsFed(frames, pieces);
  CheckCaptionsFed(secondsFed, clock, f);
  const ParsedAvi avi(files.avi[ch]);
  if (avi.bytes.empty()) {
    f.Add("file", "no file " + files.avi[ch].string());
    return std::nullopt;
  }
  ChannelResult r =
      CheckVideo(avi, frames, frameIds, p, clock, fed.refused, maker.Writer(ch).FramesDropped(), fed.writeFailures, f);
  CheckSound(avi, pieces, pieceIds, p, clock, fed.refused, maker.Writer(ch).AudioBytesDropped(), r, f);
  const PictureTimeline timeline(p, clock, frames, r);
  CheckSoundByRecordingTime(pieces, p, timeline, fed.refused.size(), rec.rules, r, f);
  CheckFeedRules(rec.rules, frames, secondsFed, clock, r, f);
  return r;
}

Findings JudgeRecording(const Recording& rec, const Fed& fed, CAvimaker& maker, const ChannelFiles& files,
                        const std::filesystem::path& scratch) {
  Findings findings;
  std::vector<std::string> judged;
  std::vector<ChannelResult> results;
  for (int ch = 0; ch < rec.channels(); ++ch) {
    Findings f;
    if (std::optional<ChannelResult> r = JudgeChannel(rec, fed, maker, ch, files, f)) {
      results.push_back(std::move(*r));
      judged.push_back(files.avi[ch].string());
    }
    Merge("channel " + std::to_string(ch) + ": ", f, findings);
  }
  const std::vector<AviVerdict> verdicts = JudgeAvis(judged, scratch.string());
  for (size_t k = 0; k < verdicts.size(); ++k) {
    Findings f;
    CheckWithTools(verdicts[k], results[k], f);
    Merge(judged[k] + ": ", f, findings);
  }
  return findings;
}

std::string Report(const Findings& findings) {
  std::ostringstream report;
  report << "rules broken (times in seconds after the start of the clock; file times from the file's start):";
  for (const auto& [rule, n] : findings.counts) report << "\n  " << n << " x " << rule;
  report << "\nexamples:";
  for (const std::string& d : findings.details) report << "\n  " << d;
  return report.str();
}

// ---------------------------------------------------------------------------

class BackupPlacement : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clip_ = MakeClip(std::string(PROJECT_BINARY_DIR) + "/backup_clips", "c30", "176x144", 30, 300, 30);
  }
  // Feeds the recording to a backup of its own and judges what it wrote.
  void RunAndJudge(const Recording& rec, std::mt19937& rng) {
    ASSERT_TRUE(testsupport::have_tool("ffprobe") && testsupport::have_tool("mediainfo") &&
                testsupport::have_tool("x264"))
        << "run scripts/setup";
    ASSERT_EQ(clip_.size(), 300u);
    SCOPED_TRACE(rec.Describe());
    if (std::getenv("BACKUP_MODEL_VERBOSE") != nullptr) std::printf("%s\n", rec.Describe().c_str());
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "bk");
    const char16_t* names[16] = {u"A", u"B"};
    const ChannelFiles files{{dir.path() / "bk" / "CH01_A.avi", dir.path() / "bk" / "CH02_B.avi"}};
    BackupControlWindow window;
    CAvimaker maker;
    maker.SetCameraNames(names);
    ASSERT_TRUE(
        maker.Start(window.get(), SYSTEMTIME{}, SYSTEMTIME{}, SystemPathOf(dir.path() / "bk").c_str(), -1, 0, 0));
    const Fed fed = FeedBackup(maker, window, rec, files, clip_, rng);
    const Findings findings = JudgeRecording(rec, fed, maker, files, dir.path());
    if (!findings.empty()) ADD_FAILURE() << Report(findings);
  }
  static std::vector<ClipFrame> clip_;
};
std::vector<ClipFrame> BackupPlacement::clip_;

class BackupPlacementModel : public BackupPlacement, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(BackupPlacementModel, RecordersClocksAndRefusedWritesKeepEveryPictureAndSoundWithItsPictures) {
  std::mt19937 rng(GetParam());
  const Recording rec = RandomRecording(GetParam(), rng);
  RunAndJudge(rec, rng);
}

// Seeds 1 to kDefaultSeeds, each on the next kind of clock, and two recordings
// on earlier hosts' clocks whose sound crosses a forward step of the clock:
// sound fed before the first picture after the step (1029), and sound fed late,
// after it (112); and a disk that refuses a referenced picture while the
// pictures after it spill into the next second (48).
std::vector<uint32_t> Seeds() {
  if (const char* one = std::getenv("BACKUP_MODEL_SEED"))
    return {static_cast<uint32_t>(std::strtoul(one, nullptr, 10))};
  int count = kDefaultSeeds;
  if (const char* many = std::getenv("BACKUP_MODEL_SEEDS")) count = std::max(1, std::atoi(many));
  std::vector<uint32_t> seeds;
  for (int i = 1; i <= count; ++i) seeds.push_back(static_cast<uint32_t>(i));
  for (const uint32_t crossing : {48u, 112u, 1029u})
    if (!kSanitized && crossing > static_cast<uint32_t>(count)) seeds.push_back(crossing);
  return seeds;
}

INSTANTIATE_TEST_SUITE_P(Seed, BackupPlacementModel, ::testing::ValuesIn(Seeds()),
                         [](const ::testing::TestParamInfo<uint32_t>& info) { return std::to_string(info.param); });

// ---------------------------------------------------------------------------
// Feeds of real hosts that disturb the sound or the pictures once, or all along:
// one channel, 30 pictures a second stamped +-2 ms, sound stamped as it is
// pushed, no refused write.

struct HostFeed {
  const char* name;
  void (*shape)(ChannelPlan&);
  FeedRules rules;
  bool sanitized;  // also run in the sanitizer trees
};

// The piece or frame taken at or after recording time atMs.
int64_t PieceAt(const ChannelPlan& p, int64_t atMs) {
  int64_t n = 0;
  while (PieceUs(p, n) < atMs * 1000) ++n;
  return n;
}
int64_t FrameAt(const ChannelPlan& p, int64_t atMs) {
  int64_t n = 0;
  while (FrameUs(n, p.fps) < atMs * 1000) ++n;
  return n;
}

// Halfway through the recording, in the middle of a second.
constexpr int64_t kMidMs = kRecordingSeconds / 2 * 1000 + 437;

// The host's clock 0.7 ms into a millisecond when a burst is read, so that pushes
// 200 us apart are stamped with the next millisecond from the third on.
template <int kPieces, int kGapUs>
void Bursts(ChannelPlan& p) {
  p.startUs = 700;
  p.burstPieces = kPieces;
  p.burstGapUs = kGapUs;
}
template <int kLagMs>
void LateSoundAroundAStepBack(ChannelPlan& p) {
  p.audioLagMs = kLagMs;
  p.steps.push_back({kMidMs, -1000});
}
template <int kByMs>
void StepBackBetweenSoundAndPicture(ChannelPlan& p) {
  // 10 ms before a piece of sound is taken (every 60 ms) and 23 ms before a
  // picture: the first sound after the step is fed before the first picture.
  constexpr int64_t kBetweenMs = 7310;
  static_assert(kBetweenMs % kPieceMs == kPieceMs - 10);
  p.video.jitterMs = 0;
  p.steps.push_back({kBetweenMs, kByMs});
}
template <int kByMs>
void OneOutlierPicture(ChannelPlan& p) {
  p.outlierFrame = FrameAt(p, kMidMs - 187);
  p.outlierMs = kByMs;
}
template <int kFps>
void Rate(ChannelPlan& p) {
  p.fps = kFps;
}

constexpr FeedRules kKeepsAll{0, true, false};
constexpr FeedRules kKeepsPictures{0, false, false};

const HostFeed kHostFeeds[] = {
    // Sound read 180, 300 or 480 ms at a time, pushed 1 ms or 200 us apart: kept whole.
    {"Bursts3Pushed1msApart", Bursts<3, 1000>, kKeepsAll, true},
    {"Bursts5Pushed1msApart", Bursts<5, 1000>, kKeepsAll, false},
    {"Bursts8Pushed1msApart", Bursts<8, 1000>, kKeepsAll, false},
    {"Bursts3Pushed200usApart", Bursts<3, 200>, kKeepsAll, false},
    {"Bursts5Pushed200usApart", Bursts<5, 200>, kKeepsAll, false},
    {"Bursts8Pushed200usApart", Bursts<8, 200>, kKeepsAll, false},
    // One piece stamped 60 ms late: the sound after it returns to its pictures.
    {"OnePieceStamped60msLate",
     [](ChannelPlan& p) {
       p.lateStampPiece = PieceAt(p, kRecordingSeconds * 1000 / 3);
       p.lateStampMs = 60;
     },
     kKeepsPictures, false},
    // Sound fed 150 or 300 ms after its stamp while the clock steps back 1 s.
    {"SoundFed150msLateAroundAStepBack", LateSoundAroundAStepBack<150>, kKeepsPictures, true},
    {"SoundFed300msLateAroundAStepBack", LateSoundAroundAStepBack<300>, kKeepsPictures, false},
    // Sound fed on time while the clock steps back 300 ms, 1 s or an hour: the
    // first piece after the step comes before the first picture after it.
    {"SoundOnTimeAroundAStepBackOf300ms", StepBackBetweenSoundAndPicture<-300>, kKeepsPictures, false},
    {"SoundOnTimeAroundAStepBackOf1s", StepBackBetweenSoundAndPicture<-1000>, kKeepsPictures, false},
    {"SoundOnTimeAroundAStepBackOfAnHour", StepBackBetweenSoundAndPicture<-3600000>, kKeepsPictures, false},
    // A lone picture stamped off its time is a late or early picture, no step.
    {"OnePictureStamped150msEarly", OneOutlierPicture<-150>, {1, false, false}, false},
    {"OnePictureStamped300msLate", OneOutlierPicture<300>, {1, false, false}, false},
    // A step back of 520 ms that lands in the second being collected just before
    // its first stamp (pictures 30 ms past the second: from x.530 to x.010), later
    // pictures confirming it.
    {"StepBackJustBeforeTheSecondsFirstStamp",
     [](ChannelPlan& p) {
       p.startUs = 30000;
       p.steps.push_back({kRecordingSeconds / 2 * 1000 + 490, -520});
     },
     kKeepsPictures, true},
    // Streams faster than the file's 30 chunks a second.
    {"ThirtyOnePicturesASecond", Rate<31>, {}, false},
    {"SixtyPicturesASecond", Rate<60>, {}, false},
    // A picture every 2 s and sound throughout: the file lasts as long as the feed.
    {"OnePictureEveryTwoSeconds",
     [](ChannelPlan& p) {
       p.fps = 0.5;
       p.soundToTheEnd = true;
     },
     {0, true, true},
     true},
};

void PrintTo(const HostFeed& feed, std::ostream* os) { *os << feed.name; }

class HostFeedModel : public BackupPlacement, public ::testing::WithParamInterface<HostFeed> {};

TEST_P(HostFeedModel, KeepsPicturesAndSoundWithThePicturesOfTheirMoment) {
  const HostFeed& feed = GetParam();
  std::mt19937 rng(40);
  Recording rec;
  rec.name = std::string("feed ") + feed.name;
  ChannelPlan p;
  p.clock = Clock::kJitterOnTheBoundary;
  p.video.jitterMs = 2;
  p.audio.jitterMs = 2;
  feed.shape(p);
  rec.plans.push_back(p);
  rec.events = EventsOf(rec.plans);
  rec.rules = feed.rules;
  RunAndJudge(rec, rng);
}

std::vector<HostFeed> HostFeeds() {
  std::vector<HostFeed> feeds;
  for (const HostFeed& f : kHostFeeds)
    if (f.sanitized || !kSanitized) feeds.push_back(f);
  return feeds;
}

INSTANTIATE_TEST_SUITE_P(Feed, HostFeedModel, ::testing::ValuesIn(HostFeeds()),
                         [](const ::testing::TestParamInfo<HostFeed>& info) { return info.param.name; });

}  // namespace

// backup-clockbench: what the clocks of real recorders cost a backup.
//
//   backup-clockbench [--seconds N] [--size WxH] [--only TEXT] [FOLDER]
//
// Feeds one channel for N seconds (3600) of each host clock below, as a host
// feeds it and as fast as the channel writer takes it: an x264 stream of 30
// pictures a second (WxH, 176x144; a key frame every 30, no B frames) stamped by
// the clock, and 960-byte sound pieces every 60 ms of the sound device's time
// stamped by the same clock, all under the feed lock. Every picture and every
// millisecond of sound names itself, so the file written in FOLDER (/tmp, removed
// afterwards) shows where each went. Prints, per clock:
//  - pictures: fed, answered -1, missing from the file (and as seconds of video
//    an hour), and the farthest a picture lies from its stamp;
//  - sound: pieces whose start lies more than 100 ms from their stamp and from
//    the picture fed before them (both stamped by the same clock), the farthest,
//    the seconds of sound 45 ms or more from the pictures taken at its moment
//    and the farthest (by recording time), the pieces missing and the bytes the
//    writer counted dropped;
//  - after a disk outage of a minute, ten minutes and an hour, the longest the
//    feed lock (channel 0's writer lock) is held while the writer catches up,
//    against an ordinary second's longest hold (MeasureOutageLockTime, medians
//    of three runs).
// --only runs the clocks and outages whose name contains TEXT. Clips are kept in
// FOLDER/backup-clockbench-clips for the next run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/videoctrl/backup_support/h264_clips.h"
#include "tools/backup-clockbench/clock_run.h"
#include "tools/backup-clockbench/host_clock.h"
#include "tools/backup-outagebench/outage_lock_time.h"
#include "tools/bench_options/bench_options.h"

namespace {

HostClock Jitter(const char* name, double fps, int64_t phaseUs, int jitterMs) {
  HostClock c;
  c.name = name;
  c.fps = fps;
  c.phaseUs = phaseUs;
  c.jitterMs = jitterMs;
  return c;
}

// A step a sixth into the recording, in the middle of a second.
HostClock Step(const char* name, int64_t byMs, int seconds) {
  HostClock c = Jitter(name, 30, 0, 0);
  c.steps.push_back({static_cast<int64_t>(seconds) * 1000000 / 6 + 437000, byMs});
  return c;
}

HostClock SoundDevice(const char* name, double pace) {
  HostClock c = Jitter(name, 30, 0, 0);
  c.soundPace = pace;
  return c;
}

std::vector<HostClock> PictureClocks() {
  return {Jitter("+-2 ms, key frames on the second", 30, 0, 2),
          Jitter("+-5 ms, key frames on the second", 30, 0, 5),
          Jitter("+-10 ms, key frames on the second", 30, 0, 10),
          Jitter("+-2 ms, key frames mid-second", 30, 500000, 2),
          Jitter("+-5 ms, key frames mid-second", 30, 500000, 5),
          Jitter("+-10 ms, key frames mid-second", 30, 500000, 10),
          Jitter("29.97 fps +-2 ms", 29.97, 0, 2),
          Jitter("30.03 fps", 30.03, 0, 0),
          Jitter("camera 100 ppm fast", 30 * 1.0001, 0, 0),
          Jitter("25 fps +-2 ms", 25, 0, 2)};
}

std::vector<HostClock> SoundClocks(int seconds) {
  return {Step("step back 0.3 s", -300, seconds),
          Step("step back 1 s", -1000, seconds),
          Step("step back 2 s", -2000, seconds),
          Step("step back 1 h", -3600000, seconds),
          SoundDevice("sound device 100 ppm fast", 1.0001),
          SoundDevice("sound device 1 % fast", 1.01)};
}

bool Selected(const std::string& name, const char* only) {
  return only == nullptr || name.find(only) != std::string::npos;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The feed lock's longest hold after outages of a minute, ten minutes and an hour.
bool PrintOutages(const std::string& folder, const char* only) {
  constexpr int kRuns = 3;
  std::printf("\n%-28s %14s %14s %8s\n", "feed lock after an outage", "ordinary (us)", "after (us)", "ratio");
  for (const int outage : {60, 600, 3600}) {
    const std::string name = "outage " + std::to_string(outage) + " s";
    if (!Selected(name, only)) continue;
    OutageLockTimeOptions options;
    options.folder = folder;
    options.outageSeconds = outage;
    std::vector<double> ordinary, after;
    for (int run = 0; run < kRuns; ++run) {
      const OutageLockTime t = MeasureOutageLockTime(options);
      if (!t.ok) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), t.error.c_str());
        return false;
      }
      ordinary.push_back(t.ordinarySecondMicros);
      after.push_back(t.afterOutageMicros);
    }
    const double o = Median(ordinary), a = Median(after);
    std::printf("%-28s %14.0f %14.0f %7.1fx\n", name.c_str(), o, a, o > 0 ? a / o : 0);
    std::fflush(stdout);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 3600;
  std::string size = "176x144";
  const char* only = nullptr;
  std::string folder = "/tmp";
  const int status =
      ParseBenchOptions(argc, argv, "backup-clockbench [--seconds N] [--size WxH] [--only TEXT] [FOLDER]",
                        {{"--seconds", [&](const char* v) { seconds = std::max(10, std::atoi(v)); }},
                         {"--size", [&](const char* v) { size = v; }},
                         {"--only", [&](const char* v) { only = v; }}},
                        folder);
  if (status >= 0) return status;
  const std::vector<ClipFrame> clip = MakeClip(folder + "/backup-clockbench-clips", "bench", size, 30, 300, 30);
  if (clip.size() != 300) {
    std::fprintf(stderr, "cannot make the clip (ffmpeg and x264 needed)\n");
    return 1;
  }
  const double hour = 3600.0 / seconds;
  std::printf("%d s of each clock, %s pictures, in %s\n\n", seconds, size.c_str(), folder.c_str());
  std::printf("%-36s %9s %9s %9s %10s %12s %8s\n", "pictures", "fed", "refused", "lost", "lost s/h", "worst (ms)",
              "run (s)");
  for (const HostClock& c : PictureClocks()) {
    if (!Selected(c.name, only)) continue;
    const ClockFigures f = RunClock(c, clip, seconds, folder);
    if (!f.ok) {
      std::fprintf(stderr, "%s: %s\n", c.name.c_str(), f.error.c_str());
      return 1;
    }
    std::printf("%-36s %9lld %9lld %9lld %10.1f %12.0f %8.1f\n", c.name.c_str(), static_cast<long long>(f.picturesFed),
                static_cast<long long>(f.picturesRefused), static_cast<long long>(f.picturesLost),
                static_cast<double>(f.picturesLost) / c.fps * hour, f.worstPictureFromStampMs, f.feedSeconds);
    std::fflush(stdout);
  }
  std::printf("\n%-28s %18s %18s %18s %9s %11s %9s %9s %8s\n", "sound", ">100 ms / worst", ">100 ms / worst",
              ">=45 ms s / worst", "missing", "bytes", "pictures", "picture", "run (s)");
  std::printf("%-28s %18s %18s %18s %9s %11s %9s %9s %8s\n", "", "from stamp", "from pictures", "by recording",
              "pieces", "dropped", "lost", "worst ms", "");
  for (const HostClock& c : SoundClocks(seconds)) {
    if (!Selected(c.name, only)) continue;
    const ClockFigures f = RunClock(c, clip, seconds, folder);
    if (!f.ok) {
      std::fprintf(stderr, "%s: %s\n", c.name.c_str(), f.error.c_str());
      return 1;
    }
    std::printf("%-28s %9lld %8.0f %9lld %8.0f %9.1f %8.1f %9lld %11lld %9lld %9.0f %8.1f\n", c.name.c_str(),
                static_cast<long long>(f.soundOver100FromStamp), f.worstSoundFromStampMs,
                static_cast<long long>(f.soundOver100FromPictures), f.worstSoundFromPicturesMs,
                static_cast<double>(f.soundMsOffPictures) / 1000, f.worstSoundByRecordingMs,
                static_cast<long long>(f.piecesMissing), static_cast<long long>(f.audioBytesDropped),
                static_cast<long long>(f.picturesLost), f.worstPictureFromStampMs, f.feedSeconds);
    std::fflush(stdout);
  }
  return PrintOutages(folder, only) ? 0 : 1;
}

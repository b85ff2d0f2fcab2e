// Where the host's clock lies in a backup file: the file's subtitle captions name
// the host second each file second holds, so a stamp's place in the file is its
// time from the start of the file second that holds its host second. Shared by
// the placement model test and the backup clock benchmark.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

struct SamiCaption {
  int startMs;         // the caption's start in the file
  int32_t hostSecond;  // the host second it names (seconds since 1970)
};

// The captions of a subtitle file written with date order 0, in order; `unreadable`
// counts those that could not be read.
inline std::vector<SamiCaption> ReadSamiCaptions(const std::string& text, int* unreadable) {
  std::vector<SamiCaption> captions;
  *unreadable = 0;
  for (size_t at = text.find("<SYNC Start="); at != std::string::npos; at = text.find("<SYNC Start=", at + 1)) {
    int start = 0;
    std::tm t{};
    if (std::sscanf(text.c_str() + at, "<SYNC Start=%d><P>%d-%d-%d %d:%d:%d", &start, &t.tm_year, &t.tm_mon, &t.tm_mday,
                    &t.tm_hour, &t.tm_min, &t.tm_sec) != 7) {
      ++*unreadable;
      continue;
    }
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    captions.push_back({start, static_cast<int32_t>(timegm(&t))});
  }
  return captions;
}

// The host seconds of the file's seconds, and what lies beyond them: the seconds
// after the last. File times are in milliseconds from the start of the file.
struct FileClock {
  static constexpr int kChunksPerSecond = 30;
  static constexpr double kChunkMs = 1000.0 / kChunksPerSecond;
  static constexpr int kSoundBytesPerMs = 16;
  static constexpr int kSoundBytesPerSecond = 16000;

  std::vector<int32_t> captions;

  int64_t HostSecond(int64_t fileSecond) const {
    if (captions.empty()) return 0;
    const auto n = static_cast<int64_t>(captions.size());
    return fileSecond < n ? captions[static_cast<size_t>(fileSecond)] : captions.back() + (fileSecond - n + 1);
  }
  // The file time of a stamp (host seconds and milliseconds; the milliseconds
  // may run past the second): in the file second that holds its host second, of
  // those the one that puts it nearest file time `nearMs` when the clock ran back
  // and the file holds the second more than once. Where no file second holds it
  // (the clock stepped over it), counted from the host second of the file second
  // at `nearMs`.
  double StampMs(int32_t seconds, int64_t ms, double nearMs) const {
    double best = 0;
    bool held = false;
    for (size_t k = 0; k < captions.size(); ++k) {
      if (captions[k] != seconds) continue;
      const double candidate = static_cast<double>(static_cast<int64_t>(k) * 1000 + ms);
      if (!held || std::fabs(candidate - nearMs) < std::fabs(best - nearMs)) best = candidate;
      held = true;
    }
    if (held) return best;
    const auto near = static_cast<int64_t>(std::floor(nearMs / 1000));
    return static_cast<double>(near * 1000 + (seconds - HostSecond(near)) * 1000 + ms);
  }
  // How much later than its stamp a picture in video chunk c shows (negative: earlier).
  double PictureLateMs(int64_t chunk, int32_t seconds, int32_t ms) const {
    const double at = static_cast<double>(chunk) * kChunkMs;
    return at - StampMs(seconds, ms, at);
  }
  // How much later than its stamp the byte of sound at `byte` of the track plays,
  // for a byte stamped `after` milliseconds after the stamp.
  double SoundLateMs(int64_t byte, int32_t seconds, int32_t ms, int after) const {
    const double at = static_cast<double>(byte) / kSoundBytesPerMs;
    return at - StampMs(seconds, static_cast<int64_t>(ms) + after, at);
  }
  // For stamps that do not tell the time within the second: how far after the
  // start of its stamped second something at file time `ms` lies.
  double FromStampedSecondMs(double ms, int32_t seconds) const { return ms - StampMs(seconds, 0, ms - 500); }
};

// What the feeder sends and when: every picture of every stream at its stream's rate (30
// pictures a second unless a rate is given) and the audio in chunks of 50 ms, each at its
// offset from the start of the play, in time order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tools/recorder_stream/recorder_entries.h"

namespace vxhost {

constexpr double kDefaultPicturesPerSecond = 30;
// The rates a stream may be stamped at (pictures a second).
constexpr double kLowestPictureRate = 0.1;
constexpr double kHighestPictureRate = 240;
constexpr size_t kAudioBytesPerSecond = 16000;  // G.711 mu-law, 16 kHz, mono
constexpr size_t kAudioChunkBytes = 800;        // 50 ms; the backup keeps at most 960 bytes a push

// A frame's time as the control takes it: seconds since 1970 and milliseconds.
struct FrameStamp {
  int32_t seconds = 0;
  int32_t msec = 0;
};

FrameStamp StampAt(int32_t base_seconds, int64_t offset_ms);

// Offset of picture k of a stream of `pictures_per_second` (above 0): k / rate seconds rounded
// up to the millisecond. At 30 a second picture k of each second so lands in video chunk k of
// that second in a backup (chunk = msec / 33.33), which has 30 chunks a second whatever the
// rate: a slower stream leaves chunks empty and keeps its pace.
int64_t PictureOffsetMs(size_t k, double pictures_per_second = kDefaultPicturesPerSecond);

struct FeedItem {
  int64_t offset_ms = 0;
  int slot = -1;  // the stream slot of a picture; -1 for audio
  size_t picture = 0;              // the picture's index in its stream
  std::span<const uint8_t> bytes;  // points into the caller's streams and audio
  bool key = false;
  bool IsAudio() const { return slot < 0; }
};

// Stream i goes to slot i, at rates[i] pictures a second (30 for a stream without a rate).
// Pictures come before audio of the same time, lower slots first.
std::vector<FeedItem> BuildFeedPlan(std::span<const std::vector<recorder::StreamEntry>> streams,
                                    std::span<const uint8_t> audio, std::span<const double> rates = {});

}  // namespace vxhost

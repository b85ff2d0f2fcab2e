// What the feeder sends and when: every picture of every stream at its stream's rate (30
// pictures a second unless a rate is given) and the audio in chunks of 50 ms, each at its
// offset from the start of the play, in time order. A plan is built whole from streams held
// in memory (BuildFeedPlan), or item by item from streams read as they are played (MergedFeed).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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
  int slot = -1;                   // the stream slot of a picture; -1 for audio
  size_t picture = 0;              // the picture's index in its stream
  std::span<const uint8_t> bytes;  // points into the caller's streams and audio
  bool key = false;
  bool decodable = true;  // the decoders take the picture (its parameter sets are within their limits)
  bool IsAudio() const { return slot < 0; }
};

// Stream i goes to slot i, at rates[i] pictures a second (30 for a stream without a rate).
// Pictures come before audio of the same time, lower slots first.
std::vector<FeedItem> BuildFeedPlan(std::span<const std::vector<recorder::StreamEntry>> streams,
                                    std::span<const uint8_t> audio, std::span<const double> rates = {});

// The items of a plan one after another, in its order. An item's bytes stay valid until the
// next call.
class FeedSource {
 public:
  virtual ~FeedSource() = default;
  // Empty after the last item.
  virtual std::optional<FeedItem> Next() = 0;
};

// A plan held whole; its bytes must outlive the source.
class PlanSource : public FeedSource {
 public:
  explicit PlanSource(std::vector<FeedItem> plan) : plan_(std::move(plan)) {}
  std::optional<FeedItem> Next() override;

 private:
  const std::vector<FeedItem> plan_;
  size_t next_ = 0;
};

// The pictures of one stream, one after another; empty after the last.
struct SourcePicture {
  recorder::StreamEntry entry;
  bool decodable = true;
};
class PictureSource {
 public:
  virtual ~PictureSource() = default;
  virtual std::optional<SourcePicture> Next() = 0;
};

// The audio, up to `bytes` at a time; empty after the last. Valid until the next call.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual std::span<const uint8_t> Next(size_t bytes) = 0;
};

// The plan BuildFeedPlan makes of the same streams and audio, read one picture ahead in each
// stream and one chunk of audio ahead: nothing grows with the length of the streams.
class MergedFeed : public FeedSource {
 public:
  // Stream i goes to slot i at rates[i] pictures a second; `audio` may be null.
  MergedFeed(std::vector<std::unique_ptr<PictureSource>> streams, std::span<const double> rates,
             std::unique_ptr<AudioSource> audio);
  std::optional<FeedItem> Next() override;

 private:
  struct Lane {
    std::unique_ptr<PictureSource> source;
    double rate = kDefaultPicturesPerSecond;
    size_t head_index = 0;              // the picture index of `head`
    std::optional<SourcePicture> head;  // the next picture, not yet handed out
    SourcePicture current;              // the one handed out last
  };
  std::optional<FeedItem> NextPicture(Lane& lane, int slot);
  std::optional<FeedItem> NextAudio();

  std::vector<Lane> lanes_;
  std::unique_ptr<AudioSource> audio_;
  std::vector<uint8_t> audio_head_;  // the next chunk; empty after the last
  std::vector<uint8_t> audio_current_;
  size_t audio_head_at_ = 0;  // bytes of audio before the next chunk
};

}  // namespace vxhost

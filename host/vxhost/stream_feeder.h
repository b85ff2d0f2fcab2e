// The feeder thread: sends a feed plan to the control the way a recorder link does, one
// frame per call with its time stamp, pictures to their slots, audio to the player, and
// everything also to a running backup.
//
// Pacing: with `realtime` every item waits for its offset from the start; otherwise items go
// as fast as the control takes them, and a picture the control refuses (its slot is full)
// is offered again after a short pause, for at most a few seconds. A picture larger than the
// control ever takes is offered once.
//
// The plan comes item by item from a FeedSource, each read just before its wait: a stream
// read from its file is read ahead of the feed by one picture.
//
// Stop() may be called from any thread; it interrupts waits and returns once the thread has
// ended. The counts may be read at any time.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "host/vxhost/feed_plan.h"

namespace vxhost {

// Where the feeder's frames go. Called on the feeder thread only.
class FeedSink {
 public:
  virtual ~FeedSink() = default;
  // Queues a picture in its slot; false when the control refused it.
  virtual bool ShowVideo(int slot, FrameStamp stamp, std::span<const uint8_t> bytes, bool key) = 0;
  virtual void PlayAudio(FrameStamp stamp, std::span<const uint8_t> bytes) = 0;
  // Hands a frame to the running backup, channel = slot (audio goes with channel 0); false
  // when the backup reported it dropped.
  virtual bool BackUp(int channel, FrameStamp stamp, std::span<const uint8_t> bytes, bool audio, bool key) = 0;
};

struct FeederSettings {
  bool realtime = false;
  bool backup = false;                // also call BackUp for every frame
  int32_t base_seconds = 0;           // time stamp of offset 0
  int retry_pause_ms = 2;             // between offers of a refused picture
  int retry_limit_ms = 5000;          // then the picture counts as refused
  size_t largest_picture = SIZE_MAX;  // bytes; the control refuses larger pictures in every mode
};

struct FeedCounts {
  size_t pictures = 0;  // accepted by the control
  size_t refused = 0;   // pictures the control did not take
  size_t audio_chunks = 0;
  size_t backup_dropped = 0;  // frames the backup reported dropped
};

// What became of the pictures of one slot that were fed (those the feeder stopped before are
// in none of the counts).
struct SlotCounts {
  size_t taken = 0;
  size_t refused = 0;
  size_t too_large = 0;     // of those refused: larger than the control ever takes
  size_t keys_offered = 0;  // key pictures the decoders take (FeedItem::decodable)
  size_t keys_taken = 0;    // of those, the control queued
};

class StreamFeeder {
 public:
  StreamFeeder(std::unique_ptr<FeedSource> source, FeedSink* sink, FeederSettings settings);
  // A plan held whole; its bytes must outlive the feeder.
  StreamFeeder(std::vector<FeedItem> plan, FeedSink* sink, FeederSettings settings);
  ~StreamFeeder();
  StreamFeeder(const StreamFeeder&) = delete;
  StreamFeeder& operator=(const StreamFeeder&) = delete;

  void Start();
  void Stop();
  // Every item was fed, or the feeder was stopped.
  bool Finished() const { return finished_.load(); }
  FeedCounts Counts() const;
  // By slot; slots without a picture fed yet are absent past the end.
  std::vector<SlotCounts> PerSlot() const;

 private:
  void Run();
  void Feed(const FeedItem& item);
  void Tally(const FeedItem& item, bool taken);
  bool OfferPicture(const FeedItem& item, FrameStamp stamp);
  // Sleeps until `deadline`; false when a stop came first.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);
  bool StopRequested();

  const std::unique_ptr<FeedSource> source_;  // read on the feeder thread only
  FeedSink* const sink_;
  const FeederSettings settings_;
  std::thread thread_;
  std::mutex wait_lock_;
  std::condition_variable wake_;
  bool stop_requested_ = false;  // guarded by wait_lock_
  std::atomic<bool> finished_{false};
  std::atomic<size_t> pictures_{0};
  std::atomic<size_t> refused_{0};
  std::atomic<size_t> audio_chunks_{0};
  std::atomic<size_t> backup_dropped_{0};
  mutable std::mutex slots_lock_;
  std::vector<SlotCounts> per_slot_;  // guarded by slots_lock_
};

}  // namespace vxhost

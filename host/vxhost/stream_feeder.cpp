/*
 * Runs one feeder thread that pulls items from its source, waits for each one's due time and hands
 * it to the sink. Totals are kept in atomics and per-slot tallies under slots_lock_, so other
 * threads can read them while the thread runs. Every wait goes through WaitUntil on wait_lock_ and
 * wake_, which is how Stop cuts short both the pacing waits and the retry pauses. The destructor
 * calls Stop, which joins the thread.
 */
#include "host/vxhost/stream_feeder.h"

namespace vxhost {

StreamFeeder::StreamFeeder(std::unique_ptr<FeedSource> source, FeedSink* sink, FeederSettings settings)
    : source_(std::move(source)), sink_(sink), settings_(settings) {}

StreamFeeder::StreamFeeder(std::vector<FeedItem> plan, FeedSink* sink, FeederSettings settings)
    : StreamFeeder(std::make_unique<PlanSource>(std::move(plan)), sink, settings) {}

StreamFeeder::~StreamFeeder() { Stop(); }

void StreamFeeder::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void StreamFeeder::Stop() {
  {
    std::lock_guard<std::mutex> lock(wait_lock_);
    // The flag is set under wait_lock_ so that a waiter cannot test it and then miss the notify
    // that follows.
    stop_requested_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  finished_ = true;
}

FeedCounts StreamFeeder::Counts() const {
  return {pictures_.load(), refused_.load(), audio_chunks_.load(), backup_dropped_.load()};
}

std::vector<SlotCounts> StreamFeeder::PerSlot() const {
  std::lock_guard<std::mutex> lock(slots_lock_);
  return per_slot_;
}

bool StreamFeeder::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(wait_lock_);
  wake_.wait_until(lock, deadline, [this] { return stop_requested_; });
  return !stop_requested_;
}

bool StreamFeeder::StopRequested() {
  std::lock_guard<std::mutex> lock(wait_lock_);
  return stop_requested_;
}

void StreamFeeder::Run() {
  const auto start = std::chrono::steady_clock::now();
  while (std::optional<FeedItem> item = source_->Next()) {
    // Outside realtime every item is due at the start, already past, so WaitUntil returns at once
    // unless a stop has come.
    const auto due = settings_.realtime ? start + std::chrono::milliseconds(item->offset_ms) : start;
    if (!WaitUntil(due)) break;
    Feed(*item);
  }
  finished_ = true;
}

void StreamFeeder::Feed(const FeedItem& item) {
  const FrameStamp stamp = StampAt(settings_.base_seconds, item.offset_ms);
  if (item.IsAudio()) {
    sink_->PlayAudio(stamp, item.bytes);
    ++audio_chunks_;
    if (settings_.backup && !sink_->BackUp(0, stamp, item.bytes, true, false)) ++backup_dropped_;
    return;
  }
  const bool taken = OfferPicture(item, stamp);
  // Stopped while it waited for room in its slot: the control did not refuse it, it was not fed.
  if (!taken && StopRequested()) return;
  ++(taken ? pictures_ : refused_);
  Tally(item, taken);
  if (settings_.backup && !sink_->BackUp(item.slot, stamp, item.bytes, false, item.key)) ++backup_dropped_;
}

void StreamFeeder::Tally(const FeedItem& item, bool taken) {
  std::lock_guard<std::mutex> lock(slots_lock_);
  const auto slot = static_cast<size_t>(item.slot);
  // per_slot_ grows to cover the highest slot seen; for example, a first picture in slot 3 makes
  // four entries, with slots 0 to 2 all zero.
  if (per_slot_.size() <= slot) per_slot_.resize(slot + 1);
  SlotCounts& counts = per_slot_[slot];
  ++(taken ? counts.taken : counts.refused);
  // This is the same largest_picture test OfferPicture makes, so these are the pictures that were
  // offered only once.
  if (!taken && item.bytes.size() > settings_.largest_picture) ++counts.too_large;
  if (item.key && item.decodable) {
    ++counts.keys_offered;
    counts.keys_taken += taken ? 1 : 0;
  }
}

bool StreamFeeder::OfferPicture(const FeedItem& item, FrameStamp stamp) {
  if (sink_->ShowVideo(item.slot, stamp, item.bytes, item.key)) return true;
  if (settings_.realtime) return false;                             // a recorder link does not wait for the viewer
  if (item.bytes.size() > settings_.largest_picture) return false;  // no wait makes room for it
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.retry_limit_ms);
  // Each round waits retry_pause_ms before it offers again, so with the defaults of 2 and 5000 a
  // picture gets at most about 2500 further offers before it counts as refused.
  while (std::chrono::steady_clock::now() < give_up) {
    if (!WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.retry_pause_ms)))
      return false;
    if (sink_->ShowVideo(item.slot, stamp, item.bytes, item.key)) return true;
  }
  return false;
}

}  // namespace vxhost

#include "host/vxhost/stream_feeder.h"

namespace vxhost {

StreamFeeder::StreamFeeder(std::vector<FeedItem> plan, FeedSink* sink, FeederSettings settings)
    : plan_(std::move(plan)), sink_(sink), settings_(settings), outcomes_(plan_.size()) {}

StreamFeeder::~StreamFeeder() { Stop(); }

void StreamFeeder::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void StreamFeeder::Stop() {
  {
    std::lock_guard<std::mutex> lock(wait_lock_);
    stop_requested_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  finished_ = true;
}

FeedCounts StreamFeeder::Counts() const {
  return {pictures_.load(), refused_.load(), audio_chunks_.load(), backup_dropped_.load()};
}

std::vector<FeedOutcome> StreamFeeder::Outcomes() const {
  std::vector<FeedOutcome> outcomes;
  outcomes.reserve(outcomes_.size());
  for (const std::atomic<FeedOutcome>& outcome : outcomes_) outcomes.push_back(outcome.load());
  return outcomes;
}

bool StreamFeeder::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(wait_lock_);
  wake_.wait_until(lock, deadline, [this] { return stop_requested_; });
  return !stop_requested_;
}

void StreamFeeder::Run() {
  const auto start = std::chrono::steady_clock::now();
  for (size_t index = 0; index < plan_.size(); ++index) {
    const auto due = settings_.realtime ? start + std::chrono::milliseconds(plan_[index].offset_ms) : start;
    if (!WaitUntil(due)) break;
    Feed(index);
  }
  finished_ = true;
}

void StreamFeeder::Feed(size_t index) {
  const FeedItem& item = plan_[index];
  const FrameStamp stamp = StampAt(settings_.base_seconds, item.offset_ms);
  if (item.IsAudio()) {
    sink_->PlayAudio(stamp, item.bytes);
    ++audio_chunks_;
    outcomes_[index] = FeedOutcome::kTaken;
    if (settings_.backup && !sink_->BackUp(0, stamp, item.bytes, true, false)) ++backup_dropped_;
    return;
  }
  const bool taken = OfferPicture(item, stamp);
  ++(taken ? pictures_ : refused_);
  outcomes_[index] = taken ? FeedOutcome::kTaken : FeedOutcome::kRefused;
  if (settings_.backup && !sink_->BackUp(item.slot, stamp, item.bytes, false, item.key)) ++backup_dropped_;
}

bool StreamFeeder::OfferPicture(const FeedItem& item, FrameStamp stamp) {
  if (sink_->ShowVideo(item.slot, stamp, item.bytes, item.key)) return true;
  if (settings_.realtime) return false;  // a recorder link does not wait for the viewer
  if (item.bytes.size() > settings_.largest_picture) return false;  // no wait makes room for it
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.retry_limit_ms);
  while (std::chrono::steady_clock::now() < give_up) {
    if (!WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.retry_pause_ms)))
      return false;
    if (sink_->ShowVideo(item.slot, stamp, item.bytes, item.key)) return true;
  }
  return false;
}

}  // namespace vxhost

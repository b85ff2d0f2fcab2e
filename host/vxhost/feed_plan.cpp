/*
 * Gives every picture and audio chunk a millisecond offset from the play's start and hands them
 * out in offset order, with pictures before audio of the same millisecond and lower slots first.
 * BuildFeedPlan lists and sorts it all at once. MergedFeed yields the same order one item at a
 * time by comparing each lane's next picture with the next audio chunk.
 */
#include "host/vxhost/feed_plan.h"

#include <algorithm>
#include <cmath>

namespace vxhost {

// Whole seconds go to the base and the rest to msec: base 100 with offset 2500 gives 102 s and 500
// ms.
FrameStamp StampAt(int32_t base_seconds, int64_t offset_ms) {
  return {static_cast<int32_t>(base_seconds + offset_ms / 1000), static_cast<int32_t>(offset_ms % 1000)};
}

int64_t PictureOffsetMs(size_t k, double pictures_per_second) {
  // The slack keeps an offset that is a whole number of milliseconds (picture 30 at 30000/1001
  // a second: 1001 ms) from rounding up should the division land a hair above it.
  constexpr double kSlackMs = 1e-6;
  // At 30 a second, picture 1 is 33.33 ms and rounds up to 34; picture 3 is exactly 100 and stays
  // 100.
  return static_cast<int64_t>(std::ceil(static_cast<double>(k) * 1000.0 / pictures_per_second - kSlackMs));
}

std::vector<FeedItem> BuildFeedPlan(std::span<const std::vector<recorder::StreamEntry>> streams,
                                    std::span<const uint8_t> audio, std::span<const double> rates) {
  std::vector<FeedItem> plan;
  for (size_t slot = 0; slot < streams.size(); ++slot) {
    const std::vector<recorder::StreamEntry>& entries = streams[slot];
    const double rate = slot < rates.size() ? rates[slot] : kDefaultPicturesPerSecond;
    for (size_t k = 0; k < entries.size(); ++k)
      plan.push_back({PictureOffsetMs(k, rate), static_cast<int>(slot), k, entries[k].bytes, entries[k].key});
  }
  for (size_t at = 0; at < audio.size(); at += kAudioChunkBytes) {
    const size_t n = std::min(kAudioChunkBytes, audio.size() - at);
    // The chunk starting at byte 800 plays at 800 * 1000 / 16000 = 50 ms; the last chunk may be
    // shorter than 800 bytes.
    const auto offset = static_cast<int64_t>(at * 1000 / kAudioBytesPerSecond);
    plan.push_back({offset, -1, 0, audio.subspan(at, n), false});
  }
  // Audio (slot -1) after pictures of the same time: a backup keeps audio only after its
  // channel's first picture.
  std::ranges::stable_sort(plan, [](const FeedItem& a, const FeedItem& b) {
    if (a.offset_ms != b.offset_ms) return a.offset_ms < b.offset_ms;
    // The sort is stable, so audio chunks, which all have slot -1, keep the order they were pushed
    // in.
    return a.IsAudio() != b.IsAudio() ? !a.IsAudio() : a.slot < b.slot;
  });
  return plan;
}

std::optional<FeedItem> PlanSource::Next() {
  if (next_ == plan_.size()) return std::nullopt;
  return plan_[next_++];
}

MergedFeed::MergedFeed(std::vector<std::unique_ptr<PictureSource>> streams, std::span<const double> rates,
                       std::unique_ptr<AudioSource> audio)
    : audio_(std::move(audio)) {
  for (size_t slot = 0; slot < streams.size(); ++slot) {
    Lane lane;
    lane.source = std::move(streams[slot]);
    lane.rate = slot < rates.size() ? rates[slot] : kDefaultPicturesPerSecond;
    // Each lane starts with its first picture read; a stream without one leaves head empty, and
    // that lane is never chosen.
    lane.head = lane.source->Next();
    lanes_.push_back(std::move(lane));
  }
  if (audio_) {
    const std::span<const uint8_t> chunk = audio_->Next(kAudioChunkBytes);
    // The chunk is copied, as the source's span lasts only until its next call.
    audio_head_.assign(chunk.begin(), chunk.end());
  }
}

// The item with the earliest offset: a picture before audio of the same time (a backup keeps
// audio only after its channel's first picture), lower slots first.
std::optional<FeedItem> MergedFeed::Next() {
  Lane* earliest = nullptr;
  int earliest_slot = -1;
  for (size_t slot = 0; slot < lanes_.size(); ++slot) {
    Lane& lane = lanes_[slot];
    if (!lane.head) continue;
    if (!earliest ||
        PictureOffsetMs(lane.head_index, lane.rate) < PictureOffsetMs(earliest->head_index, earliest->rate)) {
      earliest = &lane;
      earliest_slot = static_cast<int>(slot);
    }
  }
  const auto audio_offset = static_cast<int64_t>(audio_head_at_ * 1000 / kAudioBytesPerSecond);
  // Audio goes first only when it is strictly earlier, so pictures of the same millisecond lead,
  // as in BuildFeedPlan; the strict < above likewise favours the lower slot.
  if (!audio_head_.empty() && (!earliest || audio_offset < PictureOffsetMs(earliest->head_index, earliest->rate)))
    return NextAudio();
  if (!earliest) return std::nullopt;
  return NextPicture(*earliest, earliest_slot);
}

std::optional<FeedItem> MergedFeed::NextPicture(Lane& lane, int slot) {
  // The returned bytes point into current, which is kept until this lane's next picture, not into
  // head, which is refilled below.
  lane.current = std::move(*lane.head);
  const size_t index = lane.head_index++;
  lane.head = lane.source->Next();
  const SourcePicture& picture = lane.current;
  return FeedItem{
      PictureOffsetMs(index, lane.rate), slot, index, picture.entry.bytes, picture.entry.key, picture.decodable};
}

std::optional<FeedItem> MergedFeed::NextAudio() {
  // The swap leaves the returned chunk in audio_current_ and reuses its old buffer for the next
  // head; after 1600 bytes the offset is 100 ms.
  std::swap(audio_current_, audio_head_);
  const auto offset = static_cast<int64_t>(audio_head_at_ * 1000 / kAudioBytesPerSecond);
  audio_head_at_ += audio_current_.size();
  const std::span<const uint8_t> chunk = audio_->Next(kAudioChunkBytes);
  audio_head_.assign(chunk.begin(), chunk.end());
  return FeedItem{offset, -1, 0, audio_current_, false};
}

}  // namespace vxhost

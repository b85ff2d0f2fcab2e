#include "videoctrl/backup/audio_timeline.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int64_t kBytesPerMillisecond = AudioTimeline::kBytesPerSecond / 1000;
// Stamps this close to the end of the previous piece continue it.
constexpr int64_t kContinueTolerance = 40 * kBytesPerMillisecond;
}  // namespace

AudioTimeline::AudioTimeline()
    : window_(static_cast<size_t>(kBlockBytes) * kWindowBlocks, kSilence) {}

void AudioTimeline::Place(int64_t secondIndex, int32_t ms, const uint8_t* data, int32_t size) {
  if (data == nullptr || size <= 0) return;
  int64_t at = secondIndex * kBytesPerSecond + static_cast<int64_t>(ms) * kBytesPerMillisecond;
  if (nextByte_ >= 0 && at >= nextByte_ - kContinueTolerance && at <= nextByte_ + kContinueTolerance) at = nextByte_;
  const int64_t end = at + size;
  nextByte_ = end;
  const int64_t windowEnd = WindowStart() + static_cast<int64_t>(window_.size());
  const int64_t from = std::max(at, WindowStart());
  const int64_t to = std::min(end, windowEnd);
  if (from >= to) {
    droppedBytes_ += size;
    return;
  }
  droppedBytes_ += size - (to - from);
  std::memcpy(window_.data() + (from - WindowStart()), data + (from - at), static_cast<size_t>(to - from));
  highWater_ = std::max(highWater_, to);
}

bool AudioTimeline::BlockEndsBefore(int64_t secondIndex) const {
  return (firstBlock_ + 1) * kBlockSeconds <= secondIndex;
}

void AudioTimeline::AdvanceBlock() {
  std::memmove(window_.data(), window_.data() + kBlockBytes, window_.size() - kBlockBytes);
  std::fill(window_.end() - kBlockBytes, window_.end(), kSilence);
  ++firstBlock_;
}

int32_t AudioTimeline::PlacedInOldestBlock() const {
  return static_cast<int32_t>(std::clamp<int64_t>(highWater_ - WindowStart(), 0, kBlockBytes));
}

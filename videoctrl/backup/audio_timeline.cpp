#include "videoctrl/backup/audio_timeline.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int64_t kBytesPerMillisecond = AudioTimeline::kBytesPerSecond / 1000;
// Stamps this close to the end of the previous piece continue it.
constexpr int64_t kContinueTolerance = 40 * kBytesPerMillisecond;
}  // namespace

AudioTimeline::AudioTimeline() : m_window(static_cast<size_t>(kBlockBytes) * kWindowBlocks, kSilence) {}

void AudioTimeline::Place(int64_t secondIndex, int32_t ms, const uint8_t* data, int32_t size) {
  if (data == nullptr || size <= 0) return;
  int64_t at = secondIndex * kBytesPerSecond + static_cast<int64_t>(ms) * kBytesPerMillisecond;
  if (m_nextByte >= 0 && at >= m_nextByte - kContinueTolerance && at <= m_nextByte + kContinueTolerance)
    at = m_nextByte;
  // Its place inside the window already holds earlier pieces: it goes behind them.
  if (std::max(at, WindowStart()) < m_highWater && at + size > WindowStart()) at = m_highWater;
  const int64_t end = at + size;
  m_nextByte = end;
  const int64_t windowEnd = WindowStart() + static_cast<int64_t>(m_window.size());
  const int64_t from = std::max(at, WindowStart());
  const int64_t to = std::min(end, windowEnd);
  if (from >= to) {
    m_droppedBytes += size;
    return;
  }
  m_droppedBytes += size - (to - from);
  std::memcpy(m_window.data() + (from - WindowStart()), data + (from - at), static_cast<size_t>(to - from));
  m_highWater = std::max(m_highWater, to);
}

bool AudioTimeline::BlockEndsBefore(int64_t secondIndex) const {
  return (m_firstBlock + 1) * kBlockSeconds <= secondIndex;
}

void AudioTimeline::AdvanceBlock() {
  std::memmove(m_window.data(), m_window.data() + kBlockBytes, m_window.size() - kBlockBytes);
  std::fill(m_window.end() - kBlockBytes, m_window.end(), kSilence);
  ++m_firstBlock;
}

int32_t AudioTimeline::PlacedInOldestBlock() const {
  return static_cast<int32_t>(std::clamp<int64_t>(m_highWater - WindowStart(), 0, kBlockBytes));
}

int32_t AudioTimeline::OldestBlockBytesUpTo(int64_t seconds) const {
  const int64_t end = std::max(m_highWater, seconds * kBytesPerSecond);
  return static_cast<int32_t>(std::clamp<int64_t>(end - WindowStart(), 0, kBlockBytes));
}

#include "host/vxhost/feed_plan.h"

#include <algorithm>
#include <cmath>

namespace vxhost {

FrameStamp StampAt(int32_t base_seconds, int64_t offset_ms) {
  return {static_cast<int32_t>(base_seconds + offset_ms / 1000), static_cast<int32_t>(offset_ms % 1000)};
}

int64_t PictureOffsetMs(size_t k, double pictures_per_second) {
  // The slack keeps an offset that is a whole number of milliseconds (picture 30 at 30000/1001
  // a second: 1001 ms) from rounding up should the division land a hair above it.
  constexpr double kSlackMs = 1e-6;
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
    const auto offset = static_cast<int64_t>(at * 1000 / kAudioBytesPerSecond);
    plan.push_back({offset, -1, 0, audio.subspan(at, n), false});
  }
  // Audio (slot -1) after pictures of the same time: a backup keeps audio only after its
  // channel's first picture.
  std::ranges::stable_sort(plan, [](const FeedItem& a, const FeedItem& b) {
    if (a.offset_ms != b.offset_ms) return a.offset_ms < b.offset_ms;
    return a.IsAudio() != b.IsAudio() ? !a.IsAudio() : a.slot < b.slot;
  });
  return plan;
}

}  // namespace vxhost

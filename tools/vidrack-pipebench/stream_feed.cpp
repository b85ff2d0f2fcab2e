/*
 * Feeds recorder entries into the control's slots on a schedule. LoadStream reads an Annex B file
 * and keeps its picture entries. StreamFeed walks a single frame index over all slots in turn, so
 * frame n is due at n / (fps × slots). For example, at 25 fps with 4 slots, index 5 is slot 1,
 * round 1, due at 0.05 s.
 */
#include "stream_feed.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>

#include "tools/recorder_stream/recorder_entries.h"
#include "videoctrl/control/zel_ctrl.h"

namespace pipebench {

bool LoadStream(const std::string& path, Stream* stream) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "vidrack-pipebench: cannot read %s\n", path.c_str());
    return false;
  }
  stream->path = path;
  stream->bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  for (recorder::StreamEntry& entry : recorder::SplitIntoEntries(stream->bytes))
    stream->frames.push_back(std::move(entry.bytes));
  // A file without start codes gives no entries and is refused here.
  if (stream->frames.empty()) {
    std::fprintf(stderr, "vidrack-pipebench: no picture in %s\n", path.c_str());
    return false;
  }
  return true;
}

StreamFeed::StreamFeed(Czel_ctrl& control, const std::vector<const Stream*>& slots, double fps)
    : control_(control), slots_(slots), fps_(fps) {}

double StreamFeed::NextDue() const {
  return static_cast<double>(next_frame_) / (fps_ * static_cast<double>(slots_.size()));
}

int StreamFeed::PushDue(double seconds) {
  int refused = 0;
  const int64_t slot_count = static_cast<int64_t>(slots_.size());
  // A late call pushes every frame that is overdue, catching up in one go.
  while (NextDue() <= seconds) {
    const int slot = static_cast<int>(next_frame_ % slot_count);
    const Stream& stream = *slots_[static_cast<size_t>(slot)];
    const int64_t round = next_frame_ / slot_count;
    const std::vector<uint8_t>& frame = stream.frames[static_cast<size_t>(round % static_cast<int64_t>(stream.frames.size()))];
    LONG result = 0;
    // fps is truncated to an integer here. For example, round 30 at 25 fps gives 1200 ms, which is
    // sent as one second past the fixed base plus 200 ms.
    const int64_t ms = round * 1000 / static_cast<int64_t>(fps_);
    control_.vx_setstreamdata(slot, static_cast<LONG>(1700000000 + ms / 1000), static_cast<LONG>(ms % 1000), 0, 0,
                              static_cast<LONG>(frame.size()), frame.data(), &result);
    // A refused frame still counts as pushed and the index moves on, so it is never retried.
    if (result != 0) ++refused;
    ++pushed_;
    ++next_frame_;
  }
  return refused;
}

}  // namespace pipebench

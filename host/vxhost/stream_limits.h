// What the video control cannot show of a stream, read from the stream's own parameter sets
// and slice headers before it is played: the control's decoders take Baseline, Main and High
// profile streams of 8-bit 4:2:0 frames with I and P slices, at most 2 reference frames, no
// weighted prediction, up to 1920x1088, in entries of at most 512 KB. A stream outside that is
// fed all the same, but its tile stays empty (or the part outside is not shown), so the host
// names it and the reason first.
#pragma once
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tools/recorder_stream/recorder_entries.h"

namespace vxhost {

// The control's limits, as its decoders are configured.
constexpr int kControlReferenceFrames = 2;
constexpr int kControlLargestWidth = 1920;
constexpr int kControlLargestHeight = 1088;
// Bytes of one picture (one entry) the control's stream slots take; larger ones are refused.
constexpr size_t kControlLargestEntry = 512 * 1024;

// The pictures of a stream the decoders refuse: those whose parameter sets (the ones the
// entry carries and those its slices refer to) or slices pass a limit. A stream may change
// its parameter sets midway, so that only a part of it cannot be shown. A picture set read
// on a refused sequence set is refused with it, as the decoders refuse it.
struct PicturesNotShown {
  std::vector<std::string> reasons;  // as ReasonsNotShown, for the refused pictures
  std::vector<bool> refused;         // per entry
  size_t Count() const;
};
PicturesNotShown FindPicturesNotShown(std::span<const recorder::StreamEntry> entries);

// The same judgement one picture at a time, the stream's entries given in order: a stream read
// in pieces is judged without holding it.
class PictureJudge {
 public:
  PictureJudge();
  ~PictureJudge();
  PictureJudge(const PictureJudge&) = delete;
  PictureJudge& operator=(const PictureJudge&) = delete;
  // Whether the decoders refuse the entry, the parameter sets of the entries before it known.
  bool Refused(const recorder::StreamEntry& entry);
  // As PicturesNotShown::reasons, for the pictures judged so far.
  std::vector<std::string> Reasons() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One reason per limit the stream passes, each a phrase such as "3 reference frames; the
// video control decodes at most 2"; empty when every picture can be shown. Parameter sets or
// slice headers that cannot be read add no reason (the decoder judges those).
std::vector<std::string> ReasonsNotShown(std::span<const recorder::StreamEntry> entries);

}  // namespace vxhost

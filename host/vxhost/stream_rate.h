// The rate a stream's pictures are stamped at: the one given on the command line (--fps), else
// the one the timing information of the stream's sequence parameter set gives, else 30 a
// second.
//
// Timing information counts ticks of num_units_in_tick / time_scale seconds, and a frame lasts
// two of them, as x264 and the usual encoders write it: frames come time_scale /
// (2 x num_units_in_tick) a second. A stream coded in field pictures sends each field as an
// entry of its own, one tick after the other. With fixed_frame_rate_flag 0 pictures may last
// other times, which only picture timing messages tell; they are stamped at the nominal rate.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "host/vxhost/feed_plan.h"
#include "host/vxhost/parameter_sets.h"
#include "tools/recorder_stream/recorder_entries.h"

namespace vxhost {

enum class RateSource : uint8_t {
  kOption,   // --fps
  kTiming,   // the stream's timing information
  kDefault,  // neither: 30 a second
};

struct StreamRate {
  double pictures_per_second = kDefaultPicturesPerSecond;
  RateSource source = RateSource::kDefault;
  // The rate the stream's timing information gives when it lies outside the rates vxhost takes.
  std::optional<double> timing_not_taken;
};

// `given`: the rate from the command line, if any. The timing information is that of the
// parameter set the stream's first slice refers to.
StreamRate RateOfStream(std::span<const recorder::StreamEntry> entries, std::optional<double> given);

// The same, the stream's entries given one at a time in order: Take() them until Found().
class RateFinder {
 public:
  explicit RateFinder(std::optional<double> given);
  void Take(const recorder::StreamEntry& entry);
  // The rate is known; later entries change nothing.
  bool Found() const { return found_; }
  const StreamRate& Rate() const { return rate_; }

 private:
  StreamRate rate_;
  bool found_ = false;
  std::map<uint32_t, SequenceParameterSet> sps_sets_;
  std::map<uint32_t, uint32_t> sps_of_pps_;
};

// "15 pictures a second (its timing information)", and the like.
std::string DescribeRate(const StreamRate& rate);

}  // namespace vxhost

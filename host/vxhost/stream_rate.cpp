/*
 * Finds a stream's picture rate by scanning its entries in order. It keeps the sequence sets by id
 * and each picture set's sequence id, until the first slice whose picture set and sequence set are
 * both known. That slice settles the rate once: timing within the taken range is used, and
 * anything else keeps StreamRate's default and notes the timing rate. A rate given at construction
 * settles it before any entry is read.
 */
#include "host/vxhost/stream_rate.h"

#include <cstdio>

#include "host/vxhost/parameter_sets.h"

namespace vxhost {
namespace {

// Entries a second by the timing information of the set a slice refers to; none when the set
// has no usable timing.
std::optional<double> TimingRate(std::span<const uint8_t> slice, const SequenceParameterSet& sps) {
  if (!sps.timing || sps.timing->num_units_in_tick == 0 || sps.timing->time_scale == 0) return std::nullopt;
  const double ticks_per_second = static_cast<double>(sps.timing->time_scale) / sps.timing->num_units_in_tick;
  const bool field = ReadFieldPicture(slice, sps).value_or(false);
  // Ticks per second are frames per second doubled. For example, time_scale 60000 and
  // num_units_in_tick 1001 give about 59.94 ticks, so 29.97 frames, or 59.94 when the slice is a
  // field picture.
  return field ? ticks_per_second : ticks_per_second / 2;
}

bool IsTakenRate(double rate) { return rate >= kLowestPictureRate && rate <= kHighestPictureRate; }

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

StreamRate RateOfStream(std::span<const recorder::StreamEntry> entries, std::optional<double> given) {
  RateFinder finder(given);
  for (size_t k = 0; k < entries.size() && !finder.Found(); ++k) finder.Take(entries[k]);
  return finder.Rate();
}

RateFinder::RateFinder(std::optional<double> given) {
  if (!given) return;
  rate_.pictures_per_second = *given;
  rate_.source = RateSource::kOption;
  found_ = true;
}

void RateFinder::Take(const recorder::StreamEntry& entry) {
  if (found_) return;
  for (std::span<const uint8_t> nal : NalUnitsOf(entry.bytes)) {
    const int type = nal[0] & 0x1F;
    if (type == kSequenceParameterSetNalType) {
      if (std::optional<SequenceParameterSet> sps = ReadSequenceParameterSet(nal)) sps_sets_[sps->id] = *sps;
    } else if (type == kPictureParameterSetNalType) {
      if (std::optional<PictureParameterSet> pps = ReadPictureParameterSet(nal)) sps_of_pps_[pps->id] = pps->sps_id;
    } else if (type == kSliceNalType || type == kIdrSliceNalType) {
      const std::optional<SliceStart> slice = ReadSliceStart(nal);
      // Slices whose picture set or sequence set is not yet known are skipped, so the rate comes
      // from the first slice that can be traced to its sequence set.
      if (!slice) continue;
      const auto pps = sps_of_pps_.find(slice->pps_id);
      if (pps == sps_of_pps_.end()) continue;
      const auto sps = sps_sets_.find(pps->second);
      if (sps == sps_sets_.end()) continue;
      const std::optional<double> timing = TimingRate(nal, sps->second);
      if (timing && IsTakenRate(*timing)) {
        rate_.pictures_per_second = *timing;
        rate_.source = RateSource::kTiming;
      } else {
        rate_.timing_not_taken = timing;
      }
      // The rate counts as found even when the timing was unusable or out of range, so the default
      // stays and later slices are not consulted.
      found_ = true;
      return;
    }
  }
}

std::string DescribeRate(const StreamRate& rate) {
  const std::string pace = Number(rate.pictures_per_second) + " pictures a second";
  switch (rate.source) {
    case RateSource::kOption: return pace + " (--fps)";
    case RateSource::kTiming: return pace + " (its timing information)";
    case RateSource::kDefault: break;
  }
  if (rate.timing_not_taken)
    return pace + " (its timing information gives " + Number(*rate.timing_not_taken) + ", outside the " +
           Number(kLowestPictureRate) + " to " + Number(kHighestPictureRate) + " vxhost takes; --fps sets the rate)";
  return pace + " (it has no timing information; --fps sets the rate)";
}

}  // namespace vxhost

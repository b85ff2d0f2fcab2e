/*
 * Probes a stream file before its play and reads it again for the feed. ProbeStream opens the
 * file, cuts it into entries up to its size when opened, judges each and gathers counts and the
 * rate; StreamFileSource reads the same open file and judges each picture again.
 */
#include "host/vxhost/input_streams.h"

#include <algorithm>

namespace vxhost {

std::optional<StreamProbe> ProbeStream(const std::string& path, std::optional<double> given_rate, std::string* error,
                                       size_t piece_bytes) {
  StreamProbe probe;
  probe.file = InputFile::Open(path, error);
  if (!probe.file) return std::nullopt;
  EntryReader reader(probe.file, probe.file->Size(), piece_bytes);
  PictureJudge judge;
  RateFinder rate(given_rate);
  for (; std::optional<recorder::StreamEntry> entry = reader.Next(); ++probe.pictures) {
    const size_t k = probe.pictures;
    const size_t size = entry->bytes.size();
    const bool refused = judge.Refused(*entry);
    if (refused) {
      // The post-increment tests the count before this picture, so first_refused is set only by
      // the first refused one.
      if (probe.refused++ == 0) probe.first_refused = k;
      probe.last_refused = k;
    }
    probe.key_pictures += entry->key ? 1 : 0;
    probe.largest = std::max(probe.largest, size);
    probe.too_large += size > kControlLargestEntry ? 1 : 0;
    probe.key_can_be_shown |= entry->key && size <= kControlLargestEntry && !refused;
    rate.Take(*entry);
  }
  // A read that stopped early ends the loop just as the end of the stream does, so it is told
  // apart here.
  if (!reader.Failure().empty()) {
    *error = "cannot read " + path + ": " + reader.Failure();
    return std::nullopt;
  }
  if (probe.pictures == 0) {
    *error = path + " holds no H.264 picture (an Annex B stream with start codes is expected)";
    return std::nullopt;
  }
  probe.reasons = judge.Reasons();
  probe.rate = rate.Rate();
  return probe;
}

std::optional<SourcePicture> StreamFileSource::Next() {
  std::optional<recorder::StreamEntry> entry = reader_.Next();
  if (!entry) return std::nullopt;
  const bool refused = judge_.Refused(*entry);
  return SourcePicture{std::move(*entry), !refused};
}

}  // namespace vxhost

// A stream's file before and during its play: the probe reads it once through, piece by piece,
// for what is said before the play (its pictures, those the control cannot show, its rate),
// and a source reads it again for the feed, one picture ahead.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/vxhost/feed_plan.h"
#include "host/vxhost/input_files.h"
#include "host/vxhost/stream_limits.h"
#include "host/vxhost/stream_rate.h"

namespace vxhost {

struct StreamProbe {
  std::shared_ptr<const InputFile> file;
  size_t pictures = 0;
  size_t key_pictures = 0;
  size_t refused = 0;        // pictures the decoders refuse
  size_t first_refused = 0;  // picture indexes, counted from 0, when some are refused
  size_t last_refused = 0;
  std::vector<std::string> reasons;  // as PicturesNotShown::reasons
  size_t too_large = 0;              // pictures larger than the control takes
  size_t largest = 0;                // bytes
  bool key_can_be_shown = false;     // a key picture the decoders take, of a size the control takes
  StreamRate rate;
};

// Empty with *error set when the file cannot be read through or holds no picture.
// `piece_bytes`: how much is read at a time.
std::optional<StreamProbe> ProbeStream(const std::string& path, std::optional<double> given_rate, std::string* error,
                                       size_t piece_bytes = kInputPieceBytes);

// The probed stream's pictures for the feed, each judged again as the probe judged it.
class StreamFileSource : public PictureSource {
 public:
  explicit StreamFileSource(const StreamProbe& probe, size_t piece_bytes = kInputPieceBytes)
      : reader_(probe.file, probe.file->Size(), piece_bytes) {}
  std::optional<SourcePicture> Next() override;
  // Why the stream stopped before its end (the file became shorter or unreadable); empty
  // otherwise.
  const std::string& Failure() const { return reader_.Failure(); }

 private:
  EntryReader reader_;
  PictureJudge judge_;
};

class AudioFileSource : public AudioSource {
 public:
  explicit AudioFileSource(std::shared_ptr<const InputFile> file) : reader_(std::move(file)) {}
  std::span<const uint8_t> Next(size_t bytes) override { return reader_.Next(bytes); }
  const std::string& Failure() const { return reader_.Failure(); }

 private:
  AudioReader reader_;
};

}  // namespace vxhost

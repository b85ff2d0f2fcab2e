// What the backup lost of what vxhost handed it, and why. The control answers each frame at
// once, -1 for one it refuses: while its writer falls behind (its queue is full), one larger
// than it takes, or one its 30 chunks a second have no room for within 100 ms of its stamp (a
// stream faster than 30 a second), and then every picture up to the next key picture, as they
// refer to it. The last cause is told apart by following the backup's own placement rule. What
// it took and then could not write (a full disk, the limit on file size) shows only in the
// files, as pictures missing from the AVI file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/vxhost/feed_plan.h"
#include "videoctrl/backup/second_positions.h"

namespace vxhost {

// The pictures of one channel: taken from the channel's first key picture on (before it the
// backup leaves pictures out on purpose), and refused, by cause.
struct ChannelPictures {
  size_t taken = 0;
  size_t refused_queue_full = 0;
  size_t refused_too_large = 0;
  size_t left_out_no_room = 0;  // more pictures than its chunks hold
};

// The control's answers, noted on the feeder thread; read once the feeder has ended.
class BackupAnswers {
 public:
  void NotePicture(int channel, FrameStamp stamp, std::span<const uint8_t> bytes, bool key, bool taken);
  void NoteAudio(bool taken);
  const std::vector<ChannelPictures>& Channels() const { return channels_; }
  size_t AudioRefused() const { return audio_refused_; }

 private:
  enum class Refusal { kNone, kQueueFull, kTooLarge };
  struct ChannelState {
    bool keyed = false;                    // its first key picture came
    Refusal refused_run = Refusal::kNone;  // what refused the picture the following ones refer to
    SecondPositions positions;             // the backup's placement rule, fed as the control feeds it
  };
  std::vector<ChannelPictures> channels_;
  std::vector<ChannelState> states_;
  size_t audio_refused_ = 0;
};

// Why pictures the backup took are not in its files.
enum class NotWrittenCause {
  kWriteFailed,  // its files refused writes
  kOpenFailed,   // it could not open its files and then took no more frames
  kUnknown,
};

// Pictures the backup took that are not in its files, for one cause.
struct PicturesNotWritten {
  size_t count = 0;
  NotWrittenCause cause = NotWrittenCause::kUnknown;
};

// "the backup dropped N frames", with the count and cause of each kind of loss.
std::string BackupDroppedLine(const BackupAnswers& answers, const std::vector<PicturesNotWritten>& not_written);

}  // namespace vxhost

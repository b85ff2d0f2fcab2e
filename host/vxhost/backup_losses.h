// What the backup lost of what vxhost handed it, and why. The control answers each frame at
// once, -1 for one it refuses: while its writer falls behind (its queue is full), one larger
// than it takes, or one its 30 chunks a second have no room for (a stream faster than 30 a
// second), and then every picture up to the next key picture, as they refer to it. The causes
// are the backup's own counts, read from the control once the backup has stopped; the
// answers give only how many it refused. What it took and then could not write (a full disk,
// the limit on file size) shows in the files, as pictures missing from the AVI file, and
// sound it took and had no place for in its counts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "videoctrl/backup/backup_loss_counts.h"

namespace vxhost {

// The pictures of one channel: taken from the channel's first key picture on (before it the
// backup leaves pictures out on purpose), and refused.
struct ChannelPictures {
  size_t taken = 0;
  size_t refused = 0;
};

// The control's answers, noted on the feeder thread; read once the feeder has ended.
class BackupAnswers {
 public:
  void NotePicture(int channel, bool key, bool taken);
  void NoteAudio(bool taken);
  const std::vector<ChannelPictures>& Channels() const { return channels_; }
  size_t AudioRefused() const { return audio_refused_; }

 private:
  std::vector<ChannelPictures> channels_;
  std::vector<bool> keyed_;  // the channel's first key picture came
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

// "the backup dropped N frames", with the count and cause of each kind of loss. `losses`: the
// backup's own counts per channel, empty when the control did not tell them; the refusals are
// then counted without a cause.
std::string BackupDroppedLine(const BackupAnswers& answers, const std::optional<std::vector<BackupLossCounts>>& losses,
                              const std::vector<PicturesNotWritten>& not_written);

}  // namespace vxhost

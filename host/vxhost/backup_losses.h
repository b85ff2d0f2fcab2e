// What the backup lost of what vxhost handed it, and why. The control answers each frame at
// once, -1 for one it refuses: while its writer falls behind (its queue is full), or one larger
// than it takes, and then every picture up to the next key picture, as they refer to it. What
// it took and then could not write (a full disk, the limit on file size) shows only in the
// files, as pictures missing from the AVI file.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace vxhost {

// The pictures of one channel: taken from the channel's first key picture on (before it the
// backup leaves pictures out on purpose), and refused, by cause.
struct ChannelPictures {
  size_t taken = 0;
  size_t refused_queue_full = 0;
  size_t refused_too_large = 0;
};

// The control's answers, noted on the feeder thread; read once the feeder has ended.
class BackupAnswers {
 public:
  void NotePicture(int channel, size_t bytes, bool key, bool taken);
  void NoteAudio(bool taken);
  const std::vector<ChannelPictures>& Channels() const { return channels_; }
  size_t AudioRefused() const { return audio_refused_; }

 private:
  enum class Refusal { kNone, kQueueFull, kTooLarge };
  struct ChannelState {
    bool keyed = false;                    // its first key picture came
    Refusal refused_run = Refusal::kNone;  // what refused the picture the following ones refer to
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

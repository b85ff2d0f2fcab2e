/*
 * Gathers the control's answers to a backup's frames and turns them, with the backup's own loss
 * counts and the pictures known not written, into one line of text. BackupAnswers grows its
 * per-channel vectors as channels appear. BackupDroppedLine sums the per-channel counts, names
 * each kind of loss with its count, and appends the sound that was taken but not kept.
 */
#include "host/vxhost/backup_losses.h"

#include "videoctrl/backup/avi_ring_entry.h"
#include "videoctrl/backup/second_positions.h"

namespace vxhost {

void BackupAnswers::NotePicture(int channel, bool key, bool taken) {
  // A negative channel is not counted.
  if (channel < 0) return;
  const size_t ch = static_cast<size_t>(channel);
  // channels_ and keyed_ grow together, so an index valid in one is valid in the other.
  if (channels_.size() <= ch) {
    channels_.resize(ch + 1);
    keyed_.resize(ch + 1);
  }
  // A channel's pictures are counted only from its first key picture on; that key picture turns
  // counting on.
  if (!key && !keyed_[ch]) return;
  keyed_[ch] = true;
  ++(taken ? channels_[ch].taken : channels_[ch].refused);
}

// Only refused audio is counted; taken audio adds 0.
void BackupAnswers::NoteAudio(bool taken) { audio_refused_ += taken ? 0 : 1; }

namespace {

std::string Counted(int64_t count, const char* one, const char* many) {
  // Only a count of exactly 1 takes the singular: "1 picture", "0 pictures".
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

const char* NotWrittenReason(NotWrittenCause cause) {
  switch (cause) {
    case NotWrittenCause::kWriteFailed: return "not written: its files refused the writes";
    case NotWrittenCause::kOpenFailed: return "not written: it could not open its files and took no more";
    case NotWrittenCause::kUnknown: break;
  }
  // kUnknown, and any value not named above, takes the generic reason.
  return "left out of its files";
}

BackupLossCounts Summed(const std::vector<BackupLossCounts>& channels) {
  BackupLossCounts sum;
  for (const BackupLossCounts& c : channels) {
    sum.picturesRefusedQueueFull += c.picturesRefusedQueueFull;
    sum.picturesRefusedTooLarge += c.picturesRefusedTooLarge;
    sum.picturesLeftOut += c.picturesLeftOut;
    sum.audioPiecesRefused += c.audioPiecesRefused;
    sum.audioBytesNotPlaced += c.audioBytesNotPlaced;
    sum.audioBytesNotWritten += c.audioBytesNotWritten;
  }
  return sum;
}

// The refusals by the backup's own counts, and the sound it took and could not keep.
void SayCauses(const BackupLossCounts& c, std::vector<std::string>& parts) {
  // Each cause is stated only when its count is positive.
  if (c.picturesLeftOut > 0)
    parts.push_back(Counted(c.picturesLeftOut, "picture", "pictures") + " left out as more than its " +
                    std::to_string(kBackupChunksPerSecond) + " chunks a second hold, with those that refer to them");
  if (c.picturesRefusedQueueFull > 0)
    parts.push_back(Counted(c.picturesRefusedQueueFull, "picture", "pictures") +
                    " refused while its writer fell behind (its queue was full), with those that refer to them");
  if (c.picturesRefusedTooLarge > 0)
    parts.push_back(Counted(c.picturesRefusedTooLarge, "picture", "pictures") + " refused as larger than the " +
                    std::to_string(kAviEntryDataMax / 1024) + " KB it takes, with those that refer to them");
  if (c.audioPiecesRefused > 0)
    parts.push_back(Counted(c.audioPiecesRefused, "audio chunk", "audio chunks") + " refused while its queue was full");
}

void SaySoundNotKept(const BackupLossCounts& c, std::vector<std::string>& parts) {
  if (c.audioBytesNotPlaced > 0)
    parts.push_back(Counted(c.audioBytesNotPlaced, "byte", "bytes") +
                    " of sound taken but left out: stamped where no second of its files could hold it");
  if (c.audioBytesNotWritten > 0)
    parts.push_back(Counted(c.audioBytesNotWritten, "byte", "bytes") +
                    " of sound taken but not written: its files refused the writes");
}

}  // namespace

std::string BackupDroppedLine(const BackupAnswers& answers, const std::optional<std::vector<BackupLossCounts>>& losses,
                              const std::vector<PicturesNotWritten>& not_written) {
  size_t refused = answers.AudioRefused();
  for (const ChannelPictures& channel : answers.Channels()) refused += channel.refused;
  std::vector<std::string> parts;
  const BackupLossCounts counts = losses ? Summed(*losses) : BackupLossCounts{};
  // With the backup's own counts, refusals are told by cause. Without them, one uncaused "N frames
  // refused" is given.
  if (losses) {
    SayCauses(counts, parts);
  } else if (refused > 0) {
    parts.push_back(Counted(static_cast<int64_t>(refused), "frame", "frames") + " refused");
  }
  // The total always counts the refused answers and the pictures not written, whether or not the
  // counts are known.
  size_t dropped = refused;
  for (const PicturesNotWritten& pictures : not_written) {
    if (pictures.count == 0) continue;
    parts.push_back(Counted(static_cast<int64_t>(pictures.count), "picture", "pictures") + " " +
                    NotWrittenReason(pictures.cause));
    dropped += pictures.count;
  }
  std::string line = "the backup dropped " + Counted(static_cast<int64_t>(dropped), "frame", "frames");
  // With 3 refused, no counts and {2, kWriteFailed}: "the backup dropped 5 frames: 3 frames
  // refused; 2 pictures not written: its files refused the writes".
  for (size_t i = 0; i < parts.size(); ++i) line += (i == 0 ? ": " : "; ") + parts[i];
  std::vector<std::string> sound;
  SaySoundNotKept(counts, sound);
  // Sound not kept follows after "; and " and is not part of the dropped count.
  for (size_t i = 0; i < sound.size(); ++i) line += (i == 0 ? "; and " : "; ") + sound[i];
  return line;
}

}  // namespace vxhost

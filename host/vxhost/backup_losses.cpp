#include "host/vxhost/backup_losses.h"

#include <algorithm>
#include <climits>

#include "videoctrl/backup/avi_ring_entry.h"
#include "videoctrl/backup/backup_frame_kind.h"

namespace vxhost {

void BackupAnswers::NotePicture(int channel, FrameStamp stamp, std::span<const uint8_t> bytes, bool key,
                                bool taken) {
  if (channel < 0) return;
  const size_t ch = static_cast<size_t>(channel);
  if (channels_.size() <= ch) {
    channels_.resize(ch + 1);
    states_.resize(ch + 1);
  }
  ChannelState& state = states_[ch];
  ChannelPictures& pictures = channels_[ch];
  if (key) state.refused_run = Refusal::kNone;
  if (!key && !state.keyed) return;
  state.keyed = true;
  // The control's writer is handed every picture it does not refuse outright, and its rule
  // moves on with each of them: the ones it leaves out included.
  const BackupFrameKind kind =
      ClassifyBackupFrame(bytes.data(), static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX)), key);
  SecondPositions positions = state.positions;
  const bool placed =
      positions.Take(stamp.seconds, static_cast<uint16_t>(stamp.msec), kind.startsRun, kind.reference).written;
  if (taken) {
    ++pictures.taken;
    state.positions = positions;
    return;
  }
  if (state.refused_run == Refusal::kNone && bytes.size() <= static_cast<size_t>(kAviEntryDataMax) && !placed) {
    ++pictures.left_out_no_room;
    state.positions = positions;
    return;
  }
  if (state.refused_run == Refusal::kNone)
    state.refused_run =
        bytes.size() > static_cast<size_t>(kAviEntryDataMax) ? Refusal::kTooLarge : Refusal::kQueueFull;
  ++(state.refused_run == Refusal::kTooLarge ? pictures.refused_too_large : pictures.refused_queue_full);
}

void BackupAnswers::NoteAudio(bool taken) { audio_refused_ += taken ? 0 : 1; }

namespace {

std::string Counted(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

const char* NotWrittenReason(NotWrittenCause cause) {
  switch (cause) {
    case NotWrittenCause::kWriteFailed: return "not written: its files refused the writes";
    case NotWrittenCause::kOpenFailed: return "not written: it could not open its files and took no more";
    case NotWrittenCause::kUnknown: break;
  }
  return "left out of its files";
}

}  // namespace

std::string BackupDroppedLine(const BackupAnswers& answers, const std::vector<PicturesNotWritten>& not_written) {
  size_t queue_full = 0, too_large = 0, no_room = 0;
  for (const ChannelPictures& channel : answers.Channels()) {
    queue_full += channel.refused_queue_full;
    too_large += channel.refused_too_large;
    no_room += channel.left_out_no_room;
  }
  std::vector<std::string> parts;
  if (no_room > 0)
    parts.push_back(Counted(no_room, "picture", "pictures") + " left out as more than its " +
                    std::to_string(SecondPositions::kChunksPerSecond) +
                    " a second hold within 100 ms of their stamps, with those that refer to them");
  if (queue_full > 0)
    parts.push_back(Counted(queue_full, "picture", "pictures") +
                    " refused while its writer fell behind (its queue was full), with those that refer to them");
  if (too_large > 0)
    parts.push_back(Counted(too_large, "picture", "pictures") + " refused as larger than the " +
                    std::to_string(kAviEntryDataMax / 1024) + " KB it takes, with those that refer to them");
  if (answers.AudioRefused() > 0)
    parts.push_back(Counted(answers.AudioRefused(), "audio chunk", "audio chunks") +
                    " refused while its queue was full");
  size_t dropped = no_room + queue_full + too_large + answers.AudioRefused();
  for (const PicturesNotWritten& pictures : not_written) {
    if (pictures.count == 0) continue;
    parts.push_back(Counted(pictures.count, "picture", "pictures") + " " + NotWrittenReason(pictures.cause));
    dropped += pictures.count;
  }
  std::string line = "the backup dropped " + Counted(dropped, "frame", "frames");
  for (size_t i = 0; i < parts.size(); ++i) line += (i == 0 ? ": " : "; ") + parts[i];
  return line;
}

}  // namespace vxhost

// The audio of a channel writer between its arrival and its chunks: each piece
// is placed by its own time (seconds of the file's video timeline and
// milliseconds), not by when it arrived, into a window of three-second blocks
// of μ-law silence. Nothing placed is ever overwritten.
//
// Sound is a run: each piece goes right behind the one before it, so stamps
// that say little about a single piece never tear gaps or overlaps into
// continuous sound. Hosts read sound in bursts (several pieces pushed at once,
// stamped a millisecond or less apart) and stamp pieces late or early now and
// then: the stamps say where the run lies on average, not where each piece
// starts. So a piece continues the run when
//  - its stamp does not run back more than 40 ms from the stamp of the piece
//    before it (a clock stepping back, or sound out of order, does), and
//  - the run's end lies no more than 500 ms after its stamp (a burst) and no
//    more than 100 ms before it (a piece stamped late; sound missing for
//    longer than that leaves silence, and the piece goes to its stamp).
// The run is held to its stamps, without cutting bursts:
//  - when even the piece lying earliest against its stamp among the pieces of
//    the run's last second lies more than 40 ms behind it (a device running
//    fast, a run started late), the excess over 40 ms is left out at the head
//    of the piece (as much of it as the piece holds);
//  - when this piece and the one before it both lie more than 40 ms ahead of
//    their own stamps (sound missing, a device running slow), silence goes
//    before the piece up to its stamp, or the stamp of the one before it when
//    that lies nearer: silence costs no sound, and no burst lies ahead of its
//    stamps. A single piece stamped late lies ahead alone.
// A piece whose stamp repeats that of a piece placed before it (a clock of
// whole seconds, pieces sharing a stamp) is stamped, in effect, right behind
// the last piece of that stamp: its stamp says no more than that. The last few
// stamps are remembered, so pieces of other stamps placed in between (sound
// held for the pictures of its second) do not break such a run.
//
// A piece that does not continue the run starts a new one at its stamped
// place. Wherever a piece goes, bytes written already push it right behind
// them; a piece starting a new run pushed more than 100 ms past its stamp
// leaves out the bytes whose places are written, and the rest of it goes to
// its stamped place: the sound catches up with its stamps. Every byte left
// out is counted in DroppedBytes.
#pragma once
#include <cstdint>

#include <vector>
#include "videoctrl/backup/backup_rates.h"

class AudioTimeline {
 public:
  static constexpr int32_t kBlockSeconds = 3;
  static constexpr int32_t kBlockBytes = kBackupSoundBytesPerSecond * kBlockSeconds;
  // Blocks held at once: the one being filled and two ahead of it.
  static constexpr int32_t kWindowBlocks = 3;
  static constexpr uint8_t kSilence = 0x7F;
  static constexpr int32_t kMostLateMilliseconds = 100;
  // How far the run's earliest pieces may lie from their stamps.
  static constexpr int32_t kRunOffMilliseconds = 40;
  // The longest burst: how far a piece continuing the run may lie behind its stamp.
  static constexpr int32_t kBurstMilliseconds = 500;
  // A stamp further than this before the stamp of the piece before it does not
  // continue the run (a clock stepping back, sound out of order).
  static constexpr int32_t kStampRunsBackMilliseconds = 40;

  AudioTimeline();

  // Places `size` bytes stamped at `secondIndex` seconds and `ms` milliseconds
  // of the file, by the rules above. Bytes before the oldest unwritten block or
  // beyond the window are dropped (counted in DroppedBytes).
  void Place(int64_t secondIndex, int32_t ms, const uint8_t* data, int32_t size);
  // True when the oldest block lies wholly before second `secondIndex`.
  bool BlockEndsBefore(int64_t secondIndex) const;
  // The oldest block (kBlockBytes bytes), then the window moves on by one block.
  const uint8_t* OldestBlock() const { return m_window.data(); }
  void AdvanceBlock();
  // Bytes of the oldest block up to the end of the furthest placed piece or up
  // to second `seconds`, whichever is later.
  int32_t OldestBlockBytesUpTo(int64_t seconds) const;
  int64_t DroppedBytes() const { return m_droppedBytes; }

 private:
  int64_t WindowStart() const { return m_firstBlock * kBlockBytes; }
  int64_t WindowEnd() const { return WindowStart() + static_cast<int64_t>(m_window.size()); }
  // Whether a piece stamped at `stamp` (in effect at `stamped`) goes on behind the run.
  bool ContinuesRun(int64_t stamp, int64_t stamped) const;
  // How far a piece continuing the run at `at`, stamped at `stamp` (in effect
  // at `stamped`), moves the run back (negative: on) to hold it to its stamps.
  int64_t RunCorrection(int64_t at, int64_t stamp, int64_t stamped) const;
  // Records a piece of the run placed at `at`, `late` bytes behind its stamp;
  // `ownStamp` when its stamp repeats none placed before.
  void RememberPiece(int64_t at, int64_t late, bool ownStamp);
  // Where a piece of `size` bytes wanted at `at` goes: there when none of its
  // bytes inside the window is written, else behind the written run that holds
  // its first taken byte, again and again until it fits.
  int64_t FreePlace(int64_t at, int32_t size) const;
  // Copies the piece, wanted with its first byte at `at`, into [from, to); the
  // rest of it is dropped.
  void Write(int64_t at, int64_t from, int64_t to, const uint8_t* data, int32_t size);
  // Window offsets: the first written byte in [from, to) or -1; the first
  // unwritten byte at or after `from` (the window's size when there is none).
  int64_t FirstWritten(int64_t from, int64_t to) const;
  int64_t FirstUnwritten(int64_t from) const;
  void MarkWritten(int64_t from, int64_t to);
  // Timeline bytes: the end of the written bytes from `at` on (`at` itself when
  // it is not written; bytes before the window count as written); the first
  // written byte in [from, to), or `to`.
  int64_t WrittenRunEnd(int64_t at) const;
  int64_t NextWritten(int64_t from, int64_t to) const;
  // Where a piece stamped at `stamp` is stamped in effect.
  int64_t StampedPlace(int64_t stamp, int32_t size);

  std::vector<uint8_t> m_window;
  std::vector<uint64_t> m_written;  // one bit per byte of the window
  int64_t m_firstBlock = 0;
  int64_t m_nextByte = -1;  // where a continuing piece goes (-1: none yet)
  int64_t m_lastStamp = 0;  // the stamp of the piece placed last
  // The pieces of the run's last second, oldest first: where each went and how
  // far behind its stamp it lies (after the corrections since).
  struct RunPiece {
    int64_t at;
    int64_t late;
    bool ownStamp;
  };
  static constexpr int kRunPiecesKept = 256;  // a second of pieces of 4 ms or more
  RunPiece m_runPieces[kRunPiecesKept];
  int m_runPieceCount = 0;
  int m_oldestRunPiece = 0;
  // Recent stamps, and where the next piece bearing each is stamped in effect.
  struct StampRun {
    int64_t stamp = INT64_MIN;
    int64_t next = 0;
  };
  static constexpr int kStampRuns = 4;
  StampRun m_stampRuns[kStampRuns];
  int m_oldestStampRun = 0;
  int64_t m_highWater = 0;  // end of the furthest placed piece
  int64_t m_droppedBytes = 0;
};

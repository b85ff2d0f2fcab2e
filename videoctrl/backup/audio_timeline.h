// The audio of a channel writer between its arrival and its chunks: each piece
// is placed by its own time (seconds of the file's video timeline and
// milliseconds), not by when it arrived, into a window of three-second blocks
// of μ-law silence. Nothing placed is ever overwritten, and no piece lands more
// than kMostLateMilliseconds (100 ms) after its stamped place, so the sound
// never drifts from its pictures, whatever the device's rate or the clock's
// steps:
//  - a piece that follows the previous one within 40 ms is placed right behind
//    it, so stamps rounded to milliseconds never tear gaps or overlaps into
//    continuous sound;
//  - a piece whose stamp repeats that of a piece placed before it (a clock of
//    whole seconds, pieces sharing a stamp) is stamped, in effect, right behind
//    the last piece of that stamp: its stamp says no more than that. The last
//    few stamps are remembered, so pieces of other stamps placed in between
//    (sound held for the pictures of its second) do not break such a run;
//  - a piece whose place holds bytes written already (a piece stamped ahead
//    by a stepping clock, a device running fast) goes right behind the written
//    bytes that hold it, as long as that is within 100 ms of its place;
//  - further than that, the bytes whose places are written are left out, and
//    the rest of the piece goes to its stamped place, right behind them: the
//    sound catches up with its stamps.
// A piece whose place is free goes there, however far ahead other pieces were
// placed. Every byte left out is counted in DroppedBytes.
#pragma once
#include <cstdint>
#include <vector>

class AudioTimeline {
 public:
  static constexpr int32_t kBytesPerSecond = 16000;
  static constexpr int32_t kBlockSeconds = 3;
  static constexpr int32_t kBlockBytes = kBytesPerSecond * kBlockSeconds;
  // Blocks held at once: the one being filled and two ahead of it.
  static constexpr int32_t kWindowBlocks = 3;
  static constexpr uint8_t kSilence = 0x7F;
  static constexpr int32_t kMostLateMilliseconds = 100;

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
  // Where a piece of `size` bytes wanted at `at` goes: there when none of its
  // bytes inside the window is written, else behind the written run that holds
  // its first taken byte, again and again until it fits.
  int64_t FreePlace(int64_t at, int32_t size) const;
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

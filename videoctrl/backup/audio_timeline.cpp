/*
 * Places stamped sound pieces into a sliding window of silence, keeping one bit per window byte to
 * mark which bytes hold sound, so each piece lands only on unwritten bytes. Place turns the stamp
 * into a timeline byte offset. StampedPlace moves repeated stamps behind their earlier pieces.
 * ContinuesRun decides whether the piece goes on from m_nextByte or starts a new run, and
 * RunCorrection pulls a continuing run back toward its stamps using the pieces remembered from its
 * last second. Write copies the part inside the window and counts the rest as dropped. The owner
 * reads OldestBlock, then calls AdvanceBlock, which shifts bytes and bitmap together by one block.
 */
#include "videoctrl/backup/audio_timeline.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {
// Integer division: a rate that is not a multiple of 1000 loses its remainder in every millisecond
// conversion below.
constexpr int64_t kBytesPerMillisecond = kBackupSoundBytesPerSecond / 1000;
constexpr int64_t kStampRunsBack = AudioTimeline::kStampRunsBackMilliseconds * kBytesPerMillisecond;
// How far the run's end may lie before the stamp of a piece that continues it.
constexpr int64_t kMostEarly = AudioTimeline::kMostLateMilliseconds * kBytesPerMillisecond;
// How far the run's end may lie behind the stamp of a piece that continues it.
constexpr int64_t kBurst = AudioTimeline::kBurstMilliseconds * kBytesPerMillisecond;
// How far the run's earliest pieces may lie from their stamps.
constexpr int64_t kRunOff = AudioTimeline::kRunOffMilliseconds * kBytesPerMillisecond;
// No piece that starts a run lands further than this behind its stamped place.
constexpr int64_t kMostLate = AudioTimeline::kMostLateMilliseconds * kBytesPerMillisecond;
// Bits per word of m_written: a window offset i lives in word i / kWordBits, bit i % kWordBits.
constexpr int64_t kWordBits = 64;
// A block is a whole number of words of the written map, so the map moves on by whole words.
static_assert(AudioTimeline::kBlockBytes % kWordBits == 0);
// Words of m_written that cover one block; AdvanceBlock shifts the bitmap by this many.
constexpr size_t kBlockWords = AudioTimeline::kBlockBytes / kWordBits;
}  // namespace

// Every byte starts as silence and unwritten; the bitmap holds exactly one bit per window byte.
AudioTimeline::AudioTimeline()
    : m_window(static_cast<size_t>(kBlockBytes) * kWindowBlocks, kSilence), m_written(kBlockWords * kWindowBlocks, 0) {}

void AudioTimeline::Place(int64_t secondIndex, int32_t ms, const uint8_t* data, int32_t size) {
  // An empty piece changes no state, not even m_lastStamp.
  if (data == nullptr || size <= 0) return;
  const int64_t stamp = secondIndex * kBackupSoundBytesPerSecond + static_cast<int64_t>(ms) * kBytesPerMillisecond;
  // Called before ContinuesRun because it advances the slot of a repeated stamp; stamped differs
  // from stamp only for such a repeat.
  const int64_t stamped = StampedPlace(stamp, size);
  const bool continues = ContinuesRun(stamp, stamped);
  // Updated after ContinuesRun, which compares against the stamp of the piece before.
  m_lastStamp = stamp;
  if (!continues) {
    // A new run forgets the old run's pieces, so RunCorrection judges it on its own.
    m_runPieceCount = 0;
    const int64_t at = FreePlace(stamped, size);
    if (at - stamped <= kMostLate) {
      Write(at, at, at + size, data, size);
      RememberPiece(at, at - stamped, stamped == stamp);
      return;
    }
    // The sound catches up with its stamps.
    const int64_t from = WrittenRunEnd(stamped);
    Write(stamped, from, NextWritten(from, stamped + size), data, size);
    RememberPiece(stamped, 0, stamped == stamp);
    return;
  }
  // FreePlace pushes the piece behind any bytes already written from the run's end on.
  int64_t at = FreePlace(m_nextByte, size);
  const int64_t correction = RunCorrection(at, stamp, stamped);
  if (correction > 0) {  // the head of the piece is left out: the run moves back
    // Capped at size, so a correction larger than the piece drops the whole piece. The remembered
    // pieces move back with the run by the same amount.
    const int64_t cut = std::min<int64_t>(correction, size);
    for (int k = 0; k < m_runPieceCount; ++k) m_runPieces[(m_oldestRunPiece + k) % kRunPiecesKept].late -= cut;
    // Passing at - cut as the piece's start makes Write skip its first cut bytes. For cut 30 and
    // size 100, bytes 30..99 go to at..at+69.
    Write(at - cut, at, at + size - cut, data, size);
    RememberPiece(at - cut, at - cut - stamped, stamped == stamp);
    return;
  }
  if (correction < 0) {  // silence goes before the piece: the run moves on
    // The gap of -correction bytes stays silent; FreePlace may push the piece further, and the
    // remembered lates grow by the real shift.
    const int64_t filled = FreePlace(at - correction, size);
    for (int k = 0; k < m_runPieceCount; ++k) m_runPieces[(m_oldestRunPiece + k) % kRunPiecesKept].late += filled - at;
    at = filled;
  }
  Write(at, at, at + size, data, size);
  RememberPiece(at, at - stamped, stamped == stamp);
}

bool AudioTimeline::ContinuesRun(int64_t stamp, int64_t stamped) const {
  // m_nextByte is -1 before the first piece, so that piece always starts a run.
  if (m_nextByte < 0 || stamp < m_lastStamp - kStampRunsBack) return false;
  const int64_t late = m_nextByte - stamped;
  return late <= kBurst && late >= -kMostEarly;
}

// The earliest late among this piece and the remembered pieces within the second before `at`
// decides a cut of its excess over kRunOff. Silence is added only when both this piece and the one
// before carry their own stamps and both lie ahead. For lates of -60 ms and -50 ms, latest is -50
// ms, below -40 ms, so 50 ms of silence go in: up to the nearer stamp.
int64_t AudioTimeline::RunCorrection(int64_t at, int64_t stamp, int64_t stamped) const {
  const int64_t late = at - stamped;
  int64_t earliest = late;
  for (int k = 0; k < m_runPieceCount; ++k) {
    const RunPiece& piece = m_runPieces[(m_oldestRunPiece + k) % kRunPiecesKept];
    if (piece.at >= at - kBackupSoundBytesPerSecond) earliest = std::min(earliest, piece.late);
  }
  if (earliest > kRunOff) return earliest - kRunOff;
  if (m_runPieceCount == 0) return 0;
  // A piece whose stamp repeats one placed before says nothing of being early.
  const RunPiece& previous = m_runPieces[(m_oldestRunPiece + m_runPieceCount - 1) % kRunPiecesKept];
  if (stamped != stamp || !previous.ownStamp) return 0;
  const int64_t latest = std::max(late, previous.late);
  return latest < -kRunOff ? latest : 0;
}

// A ring of kRunPiecesKept: the oldest entries go when it is full or when they lie more than a
// second before `at`; the new piece joins at the tail.
void AudioTimeline::RememberPiece(int64_t at, int64_t late, bool ownStamp) {
  while (m_runPieceCount > 0 &&
         (m_runPieceCount == kRunPiecesKept || m_runPieces[m_oldestRunPiece].at < at - kBackupSoundBytesPerSecond)) {
    m_oldestRunPiece = (m_oldestRunPiece + 1) % kRunPiecesKept;
    --m_runPieceCount;
  }
  m_runPieces[(m_oldestRunPiece + m_runPieceCount) % kRunPiecesKept] = RunPiece{at, late, ownStamp};
  ++m_runPieceCount;
}

void AudioTimeline::Write(int64_t at, int64_t from, int64_t to, const uint8_t* data, int32_t size) {
  // Set even when nothing is copied, so the run goes on from where the piece would have ended.
  m_nextByte = at + size;
  from = std::max(from, WindowStart());
  to = std::min(to, WindowEnd());
  if (from >= to) {
    m_droppedBytes += size;
    return;
  }
  // Counts every piece byte outside [from, to), including those the caller left out before `from`.
  m_droppedBytes += size - (to - from);
  std::memcpy(m_window.data() + (from - WindowStart()), data + (from - at), static_cast<size_t>(to - from));
  MarkWritten(from - WindowStart(), to - WindowStart());
  m_highWater = std::max(m_highWater, to);
}

int64_t AudioTimeline::StampedPlace(int64_t stamp, int32_t size) {
  // Only kStampRuns stamps are held. A repeat returns the slot's next place and moves it on: two
  // 160-byte pieces stamped S get S and S + 160. A new stamp overwrites the slot filled longest
  // ago.
  for (StampRun& run : m_stampRuns) {
    if (run.stamp != stamp) continue;
    const int64_t stamped = run.next;
    run.next += size;
    return stamped;
  }
  m_stampRuns[m_oldestStampRun] = StampRun{stamp, stamp + size};
  m_oldestStampRun = (m_oldestStampRun + 1) % kStampRuns;
  return stamp;
}

int64_t AudioTimeline::WrittenRunEnd(int64_t at) const {
  // Before the window, the search starts at WindowStart, so those bytes count as written.
  if (at >= WindowEnd()) return at;
  return WindowStart() + FirstUnwritten(std::max(at, WindowStart()) - WindowStart());
}

int64_t AudioTimeline::NextWritten(int64_t from, int64_t to) const {
  const int64_t start = std::max(from, WindowStart());
  const int64_t end = std::min(to, WindowEnd());
  if (start >= end) return to;
  const int64_t taken = FirstWritten(start - WindowStart(), end - WindowStart());
  return taken < 0 ? to : WindowStart() + taken;
}

int64_t AudioTimeline::FreePlace(int64_t at, int32_t size) const {
  // Each round jumps past the written run holding the first taken byte. It ends when the range is
  // clear or lies outside the window; a full window tail yields WindowEnd.
  for (;;) {
    const int64_t from = std::max(at, WindowStart());
    const int64_t to = std::min(at + size, WindowEnd());
    if (from >= to) return at;
    const int64_t taken = FirstWritten(from - WindowStart(), to - WindowStart());
    if (taken < 0) return at;
    at = WindowStart() + FirstUnwritten(taken);  // always further on: the loop ends
  }
}

int64_t AudioTimeline::FirstWritten(int64_t from, int64_t to) const {
  for (int64_t i = from; i < to;) {
    // Shifting puts offset i at bit 0, so countr_zero gives the distance to the next written byte
    // in this word.
    const uint64_t bits = m_written[static_cast<size_t>(i / kWordBits)] >> (i % kWordBits);
    if (bits != 0) {
      const int64_t found = i + std::countr_zero(bits);
      return found < to ? found : -1;
    }
    i = (i / kWordBits + 1) * kWordBits;
  }
  return -1;
}

int64_t AudioTimeline::FirstUnwritten(int64_t from) const {
  const int64_t size = static_cast<int64_t>(m_window.size());
  for (int64_t i = from; i < size;) {
    // Bits shifted in from the top count as written: the next word is looked at.
    const uint64_t unwritten = ~m_written[static_cast<size_t>(i / kWordBits)] >> (i % kWordBits);
    if (unwritten != 0) return std::min(size, i + std::countr_zero(unwritten));
    i = (i / kWordBits + 1) * kWordBits;
  }
  return size;
}

void AudioTimeline::MarkWritten(int64_t from, int64_t to) {
  for (int64_t i = from; i < to;) {
    const int64_t bit = i % kWordBits;
    const int64_t n = std::min(kWordBits - bit, to - i);
    // n of 64 needs its own mask, because shifting a 64-bit one by 64 is undefined.
    const uint64_t ones = n == kWordBits ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    m_written[static_cast<size_t>(i / kWordBits)] |= ones << bit;
    i += n;
  }
}

bool AudioTimeline::BlockEndsBefore(int64_t secondIndex) const {
  // With 3-second blocks, block 2 covers seconds 6..8, so this is true from secondIndex 9.
  return (m_firstBlock + 1) * kBlockSeconds <= secondIndex;
}

void AudioTimeline::AdvanceBlock() {
  // OldestBlock must be read before this; bytes and bitmap shift together, and the new block is
  // silent and unwritten.
  std::memmove(m_window.data(), m_window.data() + kBlockBytes, m_window.size() - kBlockBytes);
  std::fill(m_window.end() - kBlockBytes, m_window.end(), kSilence);
  std::copy(m_written.begin() + kBlockWords, m_written.end(), m_written.begin());
  std::fill(m_written.end() - kBlockWords, m_written.end(), 0);
  ++m_firstBlock;
}

int32_t AudioTimeline::OldestBlockBytesUpTo(int64_t seconds) const {
  // Clamped to one block: 0 when nothing reaches past WindowStart, kBlockBytes when the block is
  // full.
  const int64_t end = std::max(m_highWater, seconds * kBackupSoundBytesPerSecond);
  return static_cast<int32_t>(std::clamp<int64_t>(end - WindowStart(), 0, kBlockBytes));
}

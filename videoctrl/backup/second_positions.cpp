#include "videoctrl/backup/second_positions.h"

#include <algorithm>

namespace {
int64_t StampOf(int32_t seconds, uint16_t milliseconds) {
  return static_cast<int64_t>(seconds) * 1000 + std::min<int>(milliseconds, 999);
}
}  // namespace

SecondPositions::Outcome SecondPositions::Take(int32_t seconds, uint16_t milliseconds, bool startsRun, bool reference) {
  const int chunk = ChunkOf(milliseconds);
  const int64_t stamp = StampOf(seconds, milliseconds);
  Outcome outcome{};
  bool lone = false;
  if (!m_started || seconds > m_second) {
    outcome.beginsSecond = true;
    if (!m_started) m_lastStamp = stamp;
    FollowTrend(stamp, true);
  } else if (m_runBack && stamp < m_lastStamp && stamp >= m_runBackStamp - kStepBackMilliseconds) {
    // The frame after a run-back that stays behind the frame before the run
    // confirms it: a step back, wherever it landed. A run back by more than
    // half a second that stays below the lowest stamp of the second being
    // collected may be its milliseconds wrapping while its seconds stand (a
    // clock standing off its seconds): a step only once it reaches that stamp.
    const bool belowTheSecond = seconds == m_second && stamp < m_lowestStamp;
    if (m_runBackMayWrap && belowTheSecond) {
      lone = true;
      m_runBackStamp = stamp;
    } else {
      outcome.beginsSecond = true;
      FollowTrend(stamp, true);
    }
  } else if (RunsBack(stamp)) {
    // Alone so far: an outlier, or the first frame after a step back.
    lone = true;
    m_runBack = true;
    m_runBackStamp = stamp;
    m_runBackMayWrap = seconds == m_second && stamp < m_lowestStamp && stamp < m_lastStamp - kWrapMilliseconds;
  } else {
    const bool placeable = m_nextChunk <= WishOf(seconds, chunk).latest;
    outcome.beginsSecond = seconds < m_second && !placeable;
    FollowTrend(stamp, outcome.beginsSecond || stamp >= m_lastStamp - kStepBackMilliseconds);
  }
  if (outcome.beginsSecond) BeginSecond(seconds);
  if (!lone && seconds == m_second) {
    m_lowestStamp = std::min(m_lowestStamp, stamp);
  }
  outcome.wish = lone ? LoneWish(seconds, chunk) : WishOf(seconds, chunk);
  if (m_needRunStart && !startsRun) return outcome;  // refers to a frame left out
  m_needRunStart = false;
  // A picture nothing refers to goes first once the pictures fall 100 ms
  // behind their stamps, so that the ones others refer to keep their room.
  const bool behind = !lone && m_nextChunk - outcome.wish.chunk >= kSpillChunks;
  if (m_nextChunk > outcome.wish.latest || (!reference && behind)) {
    LeaveOut(reference);
    return outcome;
  }
  ++m_nextChunk;
  outcome.written = true;
  return outcome;
}

bool SecondPositions::RunsBack(int64_t stamp) const {
  // More than 100 ms before the picture fed before, and before the one before
  // that too: a picture that falls back only as far as that one follows a
  // picture stamped late.
  return stamp < m_lastStamp - kStepBackMilliseconds && stamp < m_beforeLastStamp;
}

bool SecondPositions::AwaitsStepAt(int32_t seconds, uint16_t milliseconds) const {
  const int64_t stamp = StampOf(seconds, milliseconds);
  return m_runBack && stamp >= m_runBackStamp - kStepBackMilliseconds && stamp < m_lastStamp;
}

void SecondPositions::FollowTrend(int64_t stamp, bool movedOn) {
  // A picture that falls back behind one stamped late leaves the one before
  // that as the last but one.
  if (movedOn) m_beforeLastStamp = m_lastStamp;
  m_lastStamp = stamp;
  m_runBack = false;
}

void SecondPositions::BeginSecond(int32_t seconds) {
  // Frames packed past the end of the second being collected take the first
  // chunks of the next.
  m_nextChunk = m_started ? std::max(0, m_nextChunk - kBackupChunksPerSecond) : 0;
  m_started = true;
  m_second = seconds;
  m_lowestStamp = INT64_MAX;
}

SecondPositions::Wish SecondPositions::LoneWish(int32_t seconds, int chunk) const {
  // It may go as far as the frame fed before it may; stamped in a second before
  // the one being collected, it wishes the chunk right behind that frame's.
  const int64_t lastSeconds = m_lastStamp >= 0 ? m_lastStamp / 1000 : (m_lastStamp - 999) / 1000;
  const Wish last = WishOf(lastSeconds, ChunkOf(static_cast<uint16_t>(m_lastStamp - lastSeconds * 1000)));
  const Wish own = WishOf(seconds, chunk);
  const int latest = std::max({own.latest, last.latest, kBackupChunksPerSecond - 1});
  if (seconds == m_second) return Wish{own.chunk, own.earliest, latest};
  return Wish{std::max(last.chunk + 1, m_nextChunk), m_nextChunk, latest};
}

SecondPositions::Wish SecondPositions::WishOf(int64_t seconds, int chunk) const {
  if (seconds == m_second) return Wish{chunk, m_nextChunk, std::max(kBackupChunksPerSecond - 1, chunk + kSpillChunks)};
  // A frame of the second before, late by jitter, may still take a chunk
  // within 100 ms of its own; any earlier frame has none.
  const int own = chunk - kBackupChunksPerSecond;
  const bool late = seconds + 1 == m_second && own + kSpillChunks >= 0;
  return Wish{own, m_nextChunk, late ? own + kSpillChunks : -1};
}

// Frame i goes to chunk i + shift_i. Shifts that never fall from one frame to the
// next keep the chunks strictly increasing, and shifts within 0..30 - count keep
// them inside the second. The best shifts are the least-squares fit of the
// frames' wishes (wished chunk - i) that never falls: pools of neighbouring
// frames sharing their mean shift, merged while a pool's mean lies below the one
// before it. Held inside the second and rounded, the pools' means still never
// fall, and no whole placement inside the second comes closer. Each chunk is
// then held within the frames' own bounds, and those of the frames around them
// (a frame's earliest chunk is at least one past the one before, its latest at
// least one before the one after): a strictly increasing placement stays so.
void SecondPositions::Place(const Wish* wishes, int count, int* chunks) {
  count = std::clamp(count, 0, kBackupChunksPerSecond);
  struct Pool {
    int wishes;  // sum of the frames' wished shifts
    int frames;
  };
  Pool pools[kBackupChunksPerSecond];
  int pooled = 0;
  for (int i = 0; i < count; ++i) {
    pools[pooled++] = {wishes[i].chunk - i, 1};
    while (pooled > 1 &&
           pools[pooled - 2].wishes * pools[pooled - 1].frames > pools[pooled - 1].wishes * pools[pooled - 2].frames) {
      pools[pooled - 2].wishes += pools[pooled - 1].wishes;
      pools[pooled - 2].frames += pools[pooled - 1].frames;
      --pooled;
    }
  }
  const int highest = kBackupChunksPerSecond - count;
  for (int p = 0, i = 0; p < pooled; ++p) {
    // The mean rounded half up; a mean below zero holds at zero.
    const int twice = 2 * pools[p].wishes + pools[p].frames;
    const int shift = std::min(twice > 0 ? twice / (2 * pools[p].frames) : 0, highest);
    for (int k = 0; k < pools[p].frames; ++k, ++i) chunks[i] = i + shift;
  }
  int latest = kBackupChunksPerSecond;
  for (int i = count - 1; i >= 0; --i) {
    latest = std::min(wishes[i].latest, latest - 1);
    chunks[i] = std::min(chunks[i], latest);
  }
  int earliest = -1;
  for (int i = 0; i < count; ++i) {
    earliest = std::max(wishes[i].earliest, earliest + 1);
    chunks[i] = std::max(chunks[i], earliest);
  }
}

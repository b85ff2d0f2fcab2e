#include "videoctrl/backup/second_positions.h"

#include <algorithm>

namespace {
int64_t StampOf(int32_t seconds, uint16_t milliseconds) {
  return static_cast<int64_t>(seconds) * 1000 + std::min<int>(milliseconds, 999);
}
}  // namespace

SecondPositions::Outcome SecondPositions::Take(int32_t seconds, uint16_t milliseconds, bool startsRun,
                                               bool reference) {
  const int chunk = ChunkOf(milliseconds);
  const int64_t stamp = StampOf(seconds, milliseconds);
  Outcome outcome{};
  if (!m_started || seconds > m_second) {
    outcome.beginsSecond = true;
  } else {
    const bool placeable = m_nextChunk <= WishOf(seconds, chunk).latest;
    const bool ranBackOverItsSecond = seconds == m_second && stamp < m_lastStamp - kStepBackMilliseconds &&
                                      stamp >= m_lowestStamp && stamp <= m_highestStamp;
    outcome.beginsSecond = (seconds < m_second && !placeable) || ranBackOverItsSecond;
  }
  if (outcome.beginsSecond) BeginSecond(seconds);
  m_lastStamp = stamp;
  if (seconds == m_second) {
    m_lowestStamp = std::min(m_lowestStamp, stamp);
    m_highestStamp = std::max(m_highestStamp, stamp);
  }
  outcome.wish = WishOf(seconds, chunk);
  if (m_needRunStart && !startsRun) return outcome;  // refers to a frame left out
  m_needRunStart = false;
  if (m_nextChunk > outcome.wish.latest) {
    LeaveOut(reference);
    return outcome;
  }
  ++m_nextChunk;
  outcome.written = true;
  return outcome;
}

void SecondPositions::BeginSecond(int32_t seconds) {
  // Frames packed past the end of the second being collected take the first
  // chunks of the next.
  m_nextChunk = m_started ? std::max(0, m_nextChunk - kChunksPerSecond) : 0;
  m_started = true;
  m_second = seconds;
  m_lowestStamp = INT64_MAX;
  m_highestStamp = INT64_MIN;
}

SecondPositions::Wish SecondPositions::WishOf(int64_t seconds, int chunk) const {
  if (seconds == m_second)
    return Wish{chunk, m_nextChunk, std::max(kChunksPerSecond - 1, chunk + kSpillChunks)};
  // A frame of the second before, late by jitter, may still take a chunk
  // within 100 ms of its own; any earlier frame has none.
  const int own = chunk - kChunksPerSecond;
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
  count = std::clamp(count, 0, kChunksPerSecond);
  struct Pool {
    int wishes;  // sum of the frames' wished shifts
    int frames;
  };
  Pool pools[kChunksPerSecond];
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
  const int highest = kChunksPerSecond - count;
  for (int p = 0, i = 0; p < pooled; ++p) {
    // The mean rounded half up; a mean below zero holds at zero.
    const int twice = 2 * pools[p].wishes + pools[p].frames;
    const int shift = std::min(twice > 0 ? twice / (2 * pools[p].frames) : 0, highest);
    for (int k = 0; k < pools[p].frames; ++k, ++i) chunks[i] = i + shift;
  }
  int latest = kChunksPerSecond;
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

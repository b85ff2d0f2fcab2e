// Where the video frames of one second go among its 30 chunks. A frame takes the
// chunk of its milliseconds, or the next free chunk after the frame placed before
// it when that chunk is taken already or lies before it (milliseconds that repeat
// or run backwards, as hosts with a coarse clock send them). So frames keep their
// feeding order and a time stamp alone never discards one; a frame for which no
// chunk is left in its second cannot be placed.
//
// The writer thread places the frames it collects this way; the backup manager
// follows the same rule on the feeding side, so that it can tell the host at once
// about a frame the writer will have no place for.
#pragma once
#include <algorithm>
#include <cstdint>

class SecondPositions {
 public:
  static constexpr int kChunksPerSecond = 30;

  // The chunk of a frame's milliseconds (0..29 for 0..999 ms; larger beyond).
  static int ChunkOf(uint16_t milliseconds) {
    constexpr double kMillisecondsPerChunk = 33.33333206176758;
    return static_cast<int>(milliseconds / kMillisecondsPerChunk);
  }

  // A new second begins: every chunk is free.
  void StartSecond() {
    m_lastChunk = -1;
    m_lastMilliseconds = -1;
  }
  // True when a frame with these milliseconds comes at or before the last frame
  // placed in this second.
  bool RunsBack(uint16_t milliseconds) const { return m_lastChunk >= 0 && milliseconds <= m_lastMilliseconds; }
  // Takes the frame's chunk and returns it, or returns -1 (nothing taken) when no
  // chunk is left for it.
  int Take(uint16_t milliseconds) {
    const int chunk = std::max(ChunkOf(milliseconds), m_lastChunk + 1);
    if (chunk >= kChunksPerSecond) return -1;
    m_lastChunk = chunk;
    m_lastMilliseconds = milliseconds;
    return chunk;
  }

 private:
  int m_lastChunk = -1;
  int32_t m_lastMilliseconds = -1;
};

#include "videoctrl/backup/second_positions.h"

#include <algorithm>

// Frame i goes to chunk i + shift_i. Shifts that never fall from one frame to the
// next keep the chunks strictly increasing, and shifts within 0..30 - count keep
// them inside the second. The best shifts are the least-squares fit of the
// frames' wishes (own chunk - i) that never falls: pools of neighbouring frames
// sharing their mean shift, merged while a pool's mean lies below the one before
// it. Held inside the second and rounded, the pools' means still never fall, and
// no whole placement comes closer.
void SecondPositions::Place(const uint16_t* milliseconds, int count, int* chunks) {
  count = std::min(count, kChunksPerSecond);
  struct Pool {
    int wishes;  // sum of the frames' wished shifts
    int frames;
  };
  Pool pools[kChunksPerSecond];
  int pooled = 0;
  for (int i = 0; i < count; ++i) {
    pools[pooled++] = {ChunkOf(milliseconds[i]) - i, 1};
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
}

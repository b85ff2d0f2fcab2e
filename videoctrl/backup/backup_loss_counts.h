// What a backup left out of one channel's files and why, from the backup manager's answers
// and the channel writer's own counts. Plain numbers, so that the control can hand them to its
// host.
#pragma once
#include <cstdint>

struct BackupLossCounts {
  int64_t picturesRefusedQueueFull = 0;  // no room in the writer's queue, and the pictures referring to them
  int64_t picturesRefusedTooLarge = 0;   // larger than a queue entry takes, and those referring to them
  int64_t picturesLeftOut = 0;           // no chunk within their bounds (second_positions.h), or referring to one
  int64_t audioPiecesRefused = 0;        // no room in the writer's queue
  int64_t picturesNotWritten = 0;        // taken, then refused by the file (a full disk, the size limit)
  int64_t audioBytesNotPlaced = 0;       // taken, with no place in the file (stamped where no second holds it)
  int64_t audioBytesNotWritten = 0;      // taken, then refused by the file
};

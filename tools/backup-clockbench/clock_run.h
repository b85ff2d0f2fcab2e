// One simulated recording of a host clock, fed to a backup as a host feeds it
// (WriteFrame under the feed lock: pictures at their stamps, 960-byte sound pieces
// every 60 ms of the sound device's time, stamped by the same clock), as fast as
// the channel writer takes it, and what the file made of it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/videoctrl/backup_support/h264_clips.h"
#include "tools/backup-clockbench/host_clock.h"

struct ClockFigures {
  bool ok = false;
  std::string error;
  double seconds = 0;  // of recording
  int64_t picturesFed = 0;
  int64_t picturesRefused = 0;  // answered -1
  int64_t picturesLost = 0;     // fed but not in the file
  int64_t framesDropped = 0;    // the writer's count
  double worstPictureFromStampMs = 0;
  int64_t piecesFed = 0;
  int64_t piecesMissing = 0;      // no cell of them in the file
  int64_t audioBytesDropped = 0;  // the writer's count
  // Where the sound starts against its stamp, and against the picture fed before
  // it (both stamped by the same clock).
  double worstSoundFromStampMs = 0;
  int64_t soundOver100FromStamp = 0;
  double worstSoundFromPicturesMs = 0;
  int64_t soundOver100FromPictures = 0;
  // Every millisecond of sound against the pictures taken at its moment
  // (recording_time.h): how many lie 45 ms or more off them, and the farthest.
  int64_t soundMsOffPictures = 0;
  double worstSoundByRecordingMs = 0;
  double feedSeconds = 0;  // wall time to feed and stop
};

// Records `seconds` of the clock into a backup in `folder` (the files are removed
// afterwards).
ClockFigures RunClock(const HostClock& clock, const std::vector<ClipFrame>& clip, int seconds,
                      const std::string& folder);

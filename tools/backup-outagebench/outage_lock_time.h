// How long a channel writer keeps its writer lock (for channel 0 the host's feed
// lock) once the disk takes chunks again after an outage, against an ordinary
// second's writing.
//
// One channel writer is fed as a host feeds it, as fast as it takes it: 30
// frames a second (a key frame five times the size of the others, frameBytes on
// average) and 960-byte sound pieces every 60 ms, one entry at a time, each push
// under the writer lock. While the writer has not yet taken an entry the feeder
// asks for the lock over and over, so every hold of the writer is met by a wait
// of the feeder: the longest wait is the longest hold a host meets. After the
// ordinary seconds the file may not grow (a file size limit on this process, as
// on a full disk) for `outageSeconds` seconds of host time; then it may, and the
// run goes on for `afterSeconds` seconds.
#pragma once
#include <string>

struct OutageLockTimeOptions {
  std::string folder = "/tmp";
  int outageSeconds = 60;
  int ordinarySeconds = 30;
  int afterSeconds = 10;
  int frameBytes = 4000;
};

struct OutageLockTime {
  bool ok = false;
  std::string error;
  // Of each ordinary second, the longest wait for the lock; their median and
  // their maximum (the first two seconds, while the file starts, not counted).
  double ordinarySecondMicros = 0;
  double ordinaryLongestMicros = 0;
  // The longest wait while the first second after the outage is fed: the
  // writer writes what the outage left owed before its next chunk.
  double afterOutageMicros = 0;
  // What the outage left in the file: its video chunks before the close (the
  // last second's 30 are written at it) and its size once closed.
  long long videoChunks = 0;
  long long fileBytes = 0;
};

// Needs the whole process to itself while it runs: the file size limit applies
// to every file the process writes.
OutageLockTime MeasureOutageLockTime(const OutageLockTimeOptions& options);

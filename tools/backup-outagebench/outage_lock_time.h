// How long a channel writer keeps its writer lock (for channel 0 the host's feed
// lock) once the disk takes chunks again after an outage, against an ordinary
// second's writing.
//
// One channel writer is fed as a host feeds it, as fast as it takes it: 30
// frames a second (a key frame five times the size of the others, frameBytes on
// average) and 960-byte sound pieces every 60 ms, each push under the writer
// lock. After each push the feeder waits until the writer has taken the entry
// out of the queue, so its next push asks for the lock while the writer handles
// that entry: the longest wait is the longest hold a host meets. After the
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
  // The longest wait from the end of the outage to the end of the run.
  double afterOutageMicros = 0;
  // Video chunks of the file and its size once closed: what the outage left in it.
  long long videoChunks = 0;
  long long fileBytes = 0;
};

// Needs the whole process to itself while it runs: the file size limit applies
// to every file the process writes.
OutageLockTime MeasureOutageLockTime(const OutageLockTimeOptions& options);

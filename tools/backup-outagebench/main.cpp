// backup-outagebench: how long a channel writer holds its writer lock (channel
// 0's is the host's feed lock) when the disk takes chunks again after an outage.
//
//   backup-outagebench [--outages 60,600,3600] [--runs N] [--frame-bytes N] [FOLDER]
//
// For each outage length (seconds of host time during which the file may not
// grow), runs MeasureOutageLockTime (outage_lock_time.h) N times (3) in FOLDER
// (/tmp) and prints the medians over the runs of: the longest wait for the lock
// in an ordinary second (the median over the ordinary seconds, and the longest
// of them), the longest wait while the writer catches up after the outage, its
// ratio to an ordinary second's, and the video chunks and bytes of the file the
// run left. On a busy machine a wait includes the time the writer lost its
// processor while holding the lock: run it on a quiet one, or compare medians.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tools/backup-outagebench/outage_lock_time.h"
#include "tools/bench_options/bench_options.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

std::vector<int> ParseList(const char* text) {
  std::vector<int> values;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    if (const int v = std::atoi(item.c_str()); v > 0) values.push_back(v);
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> outages = {60, 600, 3600};
  int runs = 3;
  OutageLockTimeOptions options;
  const int status =
      ParseBenchOptions(argc, argv, "backup-outagebench [--outages 60,600,3600] [--runs N] [--frame-bytes N] [FOLDER]",
                        {{"--outages", [&](const char* v) { outages = ParseList(v); }},
                         {"--runs", [&](const char* v) { runs = std::max(1, std::atoi(v)); }},
                         {"--frame-bytes", [&](const char* v) { options.frameBytes = std::max(1, std::atoi(v)); }}},
                        options.folder);
  if (status >= 0) return status;
  std::printf("%d frame bytes on average, %d ordinary seconds, median of %d runs, in %s\n", options.frameBytes,
              options.ordinarySeconds, runs, options.folder.c_str());
  std::printf("%8s %14s %14s %14s %8s %12s %12s\n", "outage", "ordinary (us)", "ordinary max", "after (us)", "ratio",
              "video chunks", "file bytes");
  for (int outage : outages) {
    options.outageSeconds = outage;
    std::vector<double> ordinary, ordinaryMax, after, chunks, bytes;
    for (int r = 0; r < runs; ++r) {
      const OutageLockTime t = MeasureOutageLockTime(options);
      if (!t.ok) {
        std::fprintf(stderr, "%s\n", t.error.c_str());
        return 1;
      }
      ordinary.push_back(t.ordinarySecondMicros);
      ordinaryMax.push_back(t.ordinaryLongestMicros);
      after.push_back(t.afterOutageMicros);
      chunks.push_back(static_cast<double>(t.videoChunks));
      bytes.push_back(static_cast<double>(t.fileBytes));
    }
    const double o = Median(ordinary), a = Median(after);
    std::printf("%7ds %14.0f %14.0f %14.0f %7.1fx %12.0f %12.0f\n", outage, o, Median(ordinaryMax), a,
                o > 0 ? a / o : 0, Median(chunks), Median(bytes));
  }
  return 0;
}

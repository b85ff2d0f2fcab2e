// Which second of a backup file holds which second of the host's clock: the
// writer's one map of the file's seconds. The file's seconds are the host
// seconds in which pictures came, in the order they came, and those between
// them in which only sound came, and follow the host's clock through its
// steps both ways:
//  - host seconds in which nothing came (a clock that stepped forward, a
//    recorder that sent nothing for a while) have no second in the file;
//  - host seconds that come again (a clock that stepped back) have a second
//    in the file each time they come, later in the file.
//
// Sound is placed by this map at the second its stamp names, not by how many
// seconds had been skipped or repeated when it arrived: sound that comes late,
// after the clock has stepped forward, still goes to the second it was stamped
// in, and sound stamped in a repeated host second goes with the pictures fed
// after the step, to the most recent second that holds it, unless it goes on
// from sound placed before the step (sound fed late: see Holds).
#pragma once
#include <cstdint>
#include <vector>

class FileSeconds {
 public:
  // A host second that has no second in the file.
  static constexpr int64_t kNoSecond = INT64_MIN;

  // The file's first picture came in `hostSecond`: it is the file's second 0.
  void Start(int32_t hostSecond) {
    m_runs.assign(1, Run{hostSecond, 0});
    m_current = hostSecond;
  }
  // The file's next second holds `hostSecond`: the host second after the
  // current one, a later one (the seconds between are skipped), or the
  // current one or an earlier one again (the clock stepped back).
  void BeginSecond(int32_t hostSecond) {
    const int64_t index = CurrentIndex() + 1;
    if (static_cast<int64_t>(hostSecond) != static_cast<int64_t>(m_current) + 1) {
      if (m_runs.size() >= kRunsKept) m_runs.erase(m_runs.begin());
      m_runs.push_back(Run{hostSecond, index});
    }
    m_current = hostSecond;
  }
  int32_t Current() const { return m_current; }
  int64_t CurrentIndex() const {
    const Run& last = m_runs.back();
    return last.index + (static_cast<int64_t>(m_current) - last.host);
  }
  // The most recent file second that holds a host second; kNoSecond for a
  // host second that none holds. A host second before the oldest run
  // remembered is counted back from that run: it lies before the file's first
  // second, or behind steps so many seconds back that nothing there is still
  // written.
  int64_t IndexOf(int32_t hostSecond) const {
    for (size_t k = m_runs.size(); k > 0; --k) {
      const Run& run = m_runs[k - 1];
      const int64_t end = k == m_runs.size() ? CurrentIndex() + 1 : m_runs[k].index;  // past the run's last second
      const int64_t index = run.index + (static_cast<int64_t>(hostSecond) - run.host);
      if (index >= run.index && index < end) return index;
    }
    const Run& oldest = m_runs.front();
    if (hostSecond < oldest.host) return oldest.index - (static_cast<int64_t>(oldest.host) - hostSecond);
    return kNoSecond;
  }
  // Whether file second `index` holds host second `hostSecond` (seconds before
  // the oldest run remembered are counted back from it). Sound that goes on
  // from the sound placed before it stays in that sound's file seconds while
  // they hold its host seconds.
  bool Holds(int64_t index, int32_t hostSecond) const {
    if (index > CurrentIndex()) return false;
    size_t k = m_runs.size();
    while (k > 1 && m_runs[k - 1].index > index) --k;
    const Run& run = m_runs[k - 1];
    return run.host + (index - run.index) == static_cast<int64_t>(hostSecond);
  }

 private:
  // Steps older than this lie far behind any sound that can still be placed:
  // every run holds at least one second.
  static constexpr size_t kRunsKept = 64;
  // A run of host seconds that follow one another in the file.
  struct Run {
    int32_t host;   // its first host second
    int64_t index;  // that second's place in the file
  };
  std::vector<Run> m_runs{Run{0, 0}};
  int32_t m_current = 0;
};

// Which second of a backup file holds which second of the host's clock. The
// file's seconds are the host seconds in which pictures came, one after the
// other: host seconds without pictures (a clock that stepped forward, a recorder
// that sent nothing for a while) have no second in the file.
//
// Sound is placed by this map at the second its stamp names, not by how many
// seconds had been skipped when it arrived: sound that comes late, after the
// clock has stepped, still goes to the second it was stamped in.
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
  // Pictures of a later host second begin; the seconds in between are skipped.
  void Advance(int32_t hostSecond) {
    if (hostSecond <= m_current) return;
    const int64_t index = CurrentIndex() + 1;
    if (static_cast<int64_t>(hostSecond) > static_cast<int64_t>(m_current) + 1) {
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
  // The file second of a host second no later than the current one: negative
  // before the file's first second (and before the oldest step remembered),
  // kNoSecond for a skipped one.
  int64_t IndexOf(int32_t hostSecond) const {
    for (size_t k = m_runs.size(); k > 0; --k) {
      const Run& run = m_runs[k - 1];
      if (hostSecond < run.host) continue;
      const int64_t index = run.index + (static_cast<int64_t>(hostSecond) - run.host);
      const bool beforeNextRun = k == m_runs.size() || index < m_runs[k].index;
      return beforeNextRun ? index : kNoSecond;
    }
    return m_runs.front().index - (static_cast<int64_t>(m_runs.front().host) - hostSecond);
  }

 private:
  // Steps older than this lie far behind any sound that can still be placed.
  static constexpr size_t kRunsKept = 64;
  // A run of host seconds that follow one another in the file.
  struct Run {
    int32_t host;   // its first host second
    int64_t index;  // that second's place in the file
  };
  std::vector<Run> m_runs{Run{0, 0}};
  int32_t m_current = 0;
};

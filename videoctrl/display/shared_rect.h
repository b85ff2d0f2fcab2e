// A rectangle written by one thread and read by another, always seen whole.
#pragma once
#include <mutex>

#include "platform/win/types.h"

namespace display {

class SharedRect {
 public:
  RECT Get() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_rect;
  }
  void Set(const RECT& rect) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_rect = rect;
  }

 private:
  mutable std::mutex m_mutex;
  RECT m_rect{0, 0, 0, 0};
};

inline bool RectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
inline RECT Shrink(const RECT& r, int by) { return RECT{r.left + by, r.top + by, r.right - by, r.bottom - by}; }

}  // namespace display

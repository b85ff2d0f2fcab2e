/*
 * Keeps the largest figure across ticks and, on every ticks_per_line-th tick, returns it and
 * starts the next line at 0.
 */
#include "host/vxhost/figure_lines.h"

#include <algorithm>

namespace vxhost {

std::optional<int32_t> FigureLines::OnTick(int32_t figure) {
  largest_ = std::max(largest_, figure);
  if (++ticks_ % ticks_per_line_ != 0) return std::nullopt;
  const int32_t line = largest_;
  largest_ = 0;
  return line;
}

}  // namespace vxhost

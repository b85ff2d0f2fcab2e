// The images-per-second lines of a play. The control replaces its figure once a second with
// the pictures decoded in the second before; vxhost reads it every tick and prints a line every
// `ticks_per_line` ticks. A line gives the largest figure read since the line before: the
// ticks and the control's seconds drift apart, so a figure can come and be replaced between two
// lines, and a play whose pictures are all decoded within one second would otherwise print 0
// throughout.
#pragma once
#include <cstdint>
#include <optional>

namespace vxhost {

class FigureLines {
 public:
  explicit FigureLines(int ticks_per_line) : ticks_per_line_(ticks_per_line) {}

  // One tick's reading of the figure; the figure to print when a line is due.
  std::optional<int32_t> OnTick(int32_t figure);

 private:
  const int ticks_per_line_;
  int ticks_ = 0;
  int32_t largest_ = 0;  // since the last line
};

}  // namespace vxhost

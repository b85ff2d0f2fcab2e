// The images-per-second lines: each line gives the largest figure read since the line before,
// so that a second whose figure the control replaced between two lines is still printed.
#include "host/vxhost/figure_lines.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// `count` ticks that read `figure`.
struct Readings {
  int32_t figure;
  int count;
};

TEST(FigureLines, ALineGivesTheLargestFigureSinceTheLineBefore) {
  constexpr int kTicksPerLine = 10;
  struct Case {
    const char* name;
    std::vector<Readings> readings;
    std::vector<int32_t> lines;
  } const cases[] = {
      {"a steady figure", {{30, 30}}, {30, 30, 30}},
      {"nothing decoded", {{0, 20}}, {0, 0}},
      // Ticks that come late: a second's figure is read on nine ticks, all between two lines.
      {"a burst second between two lines", {{0, 10}, {45, 9}, {0, 11}}, {0, 45, 0}},
      {"a burst second across a line", {{0, 5}, {45, 9}, {0, 16}}, {45, 45, 0}},
      {"the largest of two seconds within one line", {{20, 4}, {40, 5}, {30, 11}}, {40, 30}},
      {"no line before its tick", {{45, 9}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vxhost::FigureLines lines(kTicksPerLine);
    std::vector<int32_t> printed;
    for (const Readings& run : c.readings)
      for (int tick = 0; tick < run.count; ++tick)
        if (const std::optional<int32_t> line = lines.OnTick(run.figure)) printed.push_back(*line);
    EXPECT_EQ(printed, c.lines);
  }
}

}  // namespace

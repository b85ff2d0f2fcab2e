// Started as a separate process: creates the number of windows given as its argument and
// prints their handle values, one per line, as another program would hand them to a host.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/win/window.h"
#include "tests/msgctrl/recording_window.h"

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1;
  std::vector<std::unique_ptr<RecordingWindow>> windows;
  for (int i = 0; i < count; ++i) {
    windows.push_back(std::make_unique<RecordingWindow>());
    std::printf("%d\n", static_cast<int>(LongFromHwnd(windows.back()->m_hWnd)));
  }
  return 0;
}

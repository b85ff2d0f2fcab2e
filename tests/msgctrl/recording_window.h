// A top-level window of the test's thread that records the private messages it receives.
#pragma once
#include <vector>

#include "platform/win/window_impl.h"

struct RecordedMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const RecordedMessage&) const = default;
};

class RecordingWindow : public CWindowImpl<RecordingWindow> {
 public:
  RecordingWindow() {
    RECT rect{0, 0, 400, 300};
    Create(nullptr, rect, u"recorder", WS_OVERLAPPEDWINDOW);
  }
  // IsWindow is checked first, so a window already destroyed elsewhere is not destroyed again.
  ~RecordingWindow() override {
    if (IsWindow()) DestroyWindow();
  }

  // Only messages from WM_USER through 0x7FFF reach OnPrivate, so system traffic never enters
  // received.
  BEGIN_MSG_MAP(RecordingWindow)
    MESSAGE_RANGE_HANDLER(WM_USER, 0x7FFFu, OnPrivate)
  END_MSG_MAP()

  std::vector<RecordedMessage> received;

 private:
  LRESULT OnPrivate(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
    // Appended in arrival order; tests compare the whole vector.
    received.push_back({message, wParam, lParam});
    return 0;
  }
};

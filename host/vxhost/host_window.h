// The container's top-level window: the window a control is placed in, and the window that
// hears the private messages (WM_USER and above) a control sends back to its host.
#pragma once
#include <vector>

#include "platform/win/window_impl.h"

namespace vxhost {

struct ReceivedMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class HostWindow : public CWindowImpl<HostWindow> {
 public:
  BEGIN_MSG_MAP(HostWindow)
    MESSAGE_RANGE_HANDLER(WM_USER, 0x7FFFu, OnPrivateMessage)
  END_MSG_MAP()

  // Creates the window at the screen origin with the given client size.
  bool Open(int width, int height);
  const std::vector<ReceivedMessage>& Received() const { return received_; }

 private:
  LRESULT OnPrivateMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);

  std::vector<ReceivedMessage> received_;
};

}  // namespace vxhost

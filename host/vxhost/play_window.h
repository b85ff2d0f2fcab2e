// The window `vxhost play` puts the video control in: a top-level window whose client area
// the control fills. Closing it ends the play; a 100 ms timer drives the play's checks.
#pragma once
#include <functional>

#include "platform/win/window_impl.h"

namespace vxhost {

class PlayWindow : public CWindowImpl<PlayWindow> {
 public:
  static constexpr UINT_PTR kTickTimer = 1;
  static constexpr UINT kTickMs = 100;

  BEGIN_MSG_MAP(PlayWindow)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
  END_MSG_MAP()

  // on_tick runs on every tick; on_resize with the new client size.
  bool Open(int width, int height, std::function<void()> on_tick, std::function<void(int, int)> on_resize);

 private:
  LRESULT OnClose(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnSize(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnTimer(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);

  std::function<void()> on_tick_;
  std::function<void(int, int)> on_resize_;
};

}  // namespace vxhost

// Drives the message-relay control as a page's script host does: create it by ProgID through
// the registry, place it in a host window, give it that window as its owner and ask it to
// relay a version number, all through IDispatch by name.
#pragma once
#include <string>
#include <vector>

#include "host/vxhost/host_window.h"
#include "platform/com/hresult.h"

namespace vxhost {

struct RelayReport {
  HRESULT hr = E_FAIL;          // the first failing step's result, else S_OK
  std::string failed_step;      // empty on success
  HWND host_window = nullptr;
  HWND control_window = nullptr;
  bool control_is_child = false;  // the control's window is a child of the host window
  HRESULT set_owner_hr = E_FAIL;
  HRESULT notify_hr = E_FAIL;
  std::vector<ReceivedMessage> received;  // what reached the host window
};

// Runs on the calling thread, which owns the host window for the run.
RelayReport RunRelay(const std::string& progid, LONG version);

}  // namespace vxhost

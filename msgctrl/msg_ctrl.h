// CMsgCtrl: the message-relay control. The host names an owner window with SetOwnerHwnd, and
// NotSupportBrowser sends that window kNotSupportBrowserMessage carrying a version number.
// Everything else (in-place activation, view, persistence of the extent, object safety,
// connection points) is the platform's standard control behaviour.
//
// The control is marked safe for scripting, so the handle a script gives is not trusted:
// NotSupportBrowser sends only to a live window of this process, and treats any other value
// as if no owner had been set.
#pragma once
#include <memory>

#include "msgctrl/imsg_ctrl.h"
#include "msgctrl/msg_ctrl_window.h"
#include "platform/com/control_base.h"
#include "platform/com/dispatch.h"

namespace plotlet {

class CMsgCtrl : public com::ControlBase,
                 public com::DispatchImpl<CMsgCtrl, IMsgCtrl>,
                 private ControlPainter {
 public:
  CMsgCtrl();
  ~CMsgCtrl() override;

  IUnknown* FindInterface(REFIID riid) override;
  static std::span<const com::DispMember> DispatchMembers();

  // IMsgCtrl
  HRESULT SetOwnerHwnd(LONG hWnd) override;
  HRESULT NotSupportBrowser(LONG ver) override;

 protected:
  HRESULT CreateControlWindow(HWND parent, const RECT& position, HWND* window) override;
  void DestroyControlWindow() override;
  void MoveControlWindow(const RECT& position) override;
  HRESULT OnDraw(HDC hdc, const RECT& bounds) override;

 private:
  void PaintOnto(HDC hdc, const RECT& bounds) override { OnDraw(hdc, bounds); }

  com::ConnectionPoint m_events;
  std::unique_ptr<CMsgCtrlWindow> m_window;
  HWND m_hOwner = nullptr;
};

}  // namespace plotlet

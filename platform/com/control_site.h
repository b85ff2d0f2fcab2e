// The container side of one embedded control: a client site and in-place site over a parent
// window and a rectangle, plus the steps a host takes to show a control and hear its events.
#pragma once
#include "platform/com/ole.h"

namespace com {

class ControlSite : public ObjectRoot, public IOleClientSite, public IOleInPlaceSite {
 public:
  // parent: the host window the control's window becomes a child of; rect in its client
  // coordinates.
  ControlSite(HWND parent, const RECT& rect) : parent_(parent), rect_(rect) {}

  IUnknown* FindInterface(REFIID riid) override;

  // IOleClientSite
  HRESULT SaveObject() override { return S_OK; }
  HRESULT GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
  HRESULT GetContainer(IOleContainer** container) override;
  HRESULT ShowObject() override { return S_OK; }
  HRESULT OnShowWindow(BOOL) override { return S_OK; }
  HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow, IOleInPlaceSite
  HRESULT GetWindow(HWND* window) override;
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT CanInPlaceActivate() override { return S_OK; }
  HRESULT OnInPlaceActivate() override;
  HRESULT OnUIActivate() override { return S_OK; }
  HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                           LPRECT position, LPRECT clip, OLEINPLACEFRAMEINFO* info) override;
  HRESULT Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT OnUIDeactivate(BOOL) override { return S_OK; }
  HRESULT OnInPlaceDeactivate() override;
  HRESULT DiscardUndoState() override { return S_OK; }
  HRESULT DeactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT OnPosRectChange(LPCRECT position) override;

  bool IsActive() const { return active_; }
  const RECT& Rect() const { return rect_; }

 private:
  HWND parent_;
  RECT rect_;
  bool active_ = false;
};

// Gives the control its site and activates it in place: the control creates its window as a
// child of the site's window at the site's rectangle.
HRESULT ActivateControl(IUnknown* control, ControlSite* site);
// Resizes an active control (IOleInPlaceObject::SetObjectRects).
HRESULT MoveControl(IUnknown* control, const RECT& rect);
// Deactivates and closes the control and takes its site away: its window is destroyed.
HRESULT CloseControl(IUnknown* control);

// Connects sink to the control's connection point for events; *cookie for DisconnectEvents.
HRESULT ConnectEvents(IUnknown* control, REFIID events, IUnknown* sink, DWORD* cookie);
HRESULT DisconnectEvents(IUnknown* control, REFIID events, DWORD cookie);

}  // namespace com

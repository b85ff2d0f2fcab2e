/*
 * A host-side site for one control, with a fixed parent window and rectangle, plus free functions
 * that drive a control through it. ActivateControl gives the control the site and an in-place
 * verb; a ControlBase control then calls back into GetWindow, GetWindowContext and
 * OnInPlaceActivate, so the site's parent and rect_ become the control's window parent and
 * position. MoveControl repositions an active control, CloseControl closes it without saving and
 * detaches the site, and ConnectEvents and DisconnectEvents find the control's connection point
 * for an event interface to advise or unadvise a sink.
 */
#include "platform/com/control_site.h"

namespace com {

IUnknown* ControlSite::FindInterface(REFIID riid) {
  static constexpr InterfaceEntry<ControlSite> kMap[] = {
      Entry<ControlSite, IOleClientSite>(), Entry<ControlSite, IOleInPlaceSite>(),
      Entry<ControlSite, IOleInPlaceSite>(IID_IOleWindow)};
  return FindInMap(this, kMap, riid);
}

HRESULT ControlSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}

HRESULT ControlSite::GetContainer(IOleContainer** container) {
  if (container) *container = nullptr;
  // There is no container object; the output is still set to null.
  return E_NOINTERFACE;
}

HRESULT ControlSite::GetWindow(HWND* window) {
  if (!window) return E_POINTER;
  *window = parent_;
  return parent_ ? S_OK : E_FAIL;
}

// active_ is true between the control's activation and deactivation notices.
HRESULT ControlSite::OnInPlaceActivate() {
  active_ = true;
  return S_OK;
}

HRESULT ControlSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                      LPRECT position, LPRECT clip, OLEINPLACEFRAMEINFO* info) {
  if (!frame || !document || !position || !clip) return E_POINTER;
  *frame = nullptr;
  *document = nullptr;
  *position = rect_;
  *clip = rect_;
  if (info) {
    info->fMDIApp = FALSE;
    info->hwndFrame = parent_;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
  }
  return S_OK;
}

HRESULT ControlSite::OnInPlaceDeactivate() {
  active_ = false;
  return S_OK;
}

// Only the stored rectangle changes; the control itself is moved with MoveControl.
HRESULT ControlSite::OnPosRectChange(LPCRECT position) {
  if (!position) return E_POINTER;
  rect_ = *position;
  return S_OK;
}

HRESULT ActivateControl(IUnknown* control, ControlSite* site) {
  if (!control || !site) return E_POINTER;
  ComPtr<IOleObject> object;
  HRESULT hr = control->QueryInterface(IID_IOleObject, object.receive_void());
  if (FAILED(hr)) return hr;
  IOleClientSite* client = site;
  hr = object->SetClientSite(client);
  if (FAILED(hr)) return hr;
  HWND parent = nullptr;
  // The result is ignored: a null parent is passed on, and a ControlBase control takes the parent
  // from the site anyway.
  site->GetWindow(&parent);
  RECT rect = site->Rect();
  return object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, client, 0, parent, &rect);
}

HRESULT MoveControl(IUnknown* control, const RECT& rect) {
  if (!control) return E_POINTER;
  ComPtr<IOleInPlaceObject> in_place;
  HRESULT hr = control->QueryInterface(IID_IOleInPlaceObject, in_place.receive_void());
  if (FAILED(hr)) return hr;
  // The same rectangle serves as position and clip.
  return in_place->SetObjectRects(&rect, &rect);
}

HRESULT CloseControl(IUnknown* control) {
  if (!control) return E_POINTER;
  ComPtr<IOleObject> object;
  HRESULT hr = control->QueryInterface(IID_IOleObject, object.receive_void());
  if (FAILED(hr)) return hr;
  // The site is detached even when Close fails; the Close result is what the caller sees.
  hr = object->Close(OLECLOSE_NOSAVE);
  object->SetClientSite(nullptr);
  return hr;
}

namespace {

HRESULT FindPoint(IUnknown* control, REFIID events, ComPtr<IConnectionPoint>* point) {
  if (!control) return E_POINTER;
  ComPtr<IConnectionPointContainer> container;
  HRESULT hr = control->QueryInterface(IID_IConnectionPointContainer, container.receive_void());
  if (FAILED(hr)) return hr;
  // The container reference is released on return; the point holds its own.
  return container->FindConnectionPoint(events, point->receive());
}

}  // namespace

HRESULT ConnectEvents(IUnknown* control, REFIID events, IUnknown* sink, DWORD* cookie) {
  ComPtr<IConnectionPoint> point;
  HRESULT hr = FindPoint(control, events, &point);
  if (FAILED(hr)) return hr;
  // The cookie must later go to DisconnectEvents with the same events identifier.
  return point->Advise(sink, cookie);
}

HRESULT DisconnectEvents(IUnknown* control, REFIID events, DWORD cookie) {
  ComPtr<IConnectionPoint> point;
  HRESULT hr = FindPoint(control, events, &point);
  if (FAILED(hr)) return hr;
  return point->Unadvise(cookie);
}

}  // namespace com

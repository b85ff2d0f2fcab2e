#include "msgctrl/msg_ctrl.h"

#include <new>

#include "msgctrl/msg_ctrl_ids.h"
#include "platform/gfx/gdi.h"
#include "platform/win/window.h"

namespace plotlet {
namespace {

// OLEMISC_RECOMPOSEONRESIZE | CANTLINKINSIDE | INSIDEOUT | ACTIVATEWHENVISIBLE | SETCLIENTSITEFIRST
constexpr DWORD kMiscStatus = 131473;

const com::ControlClassInfo kClassInfo{
    &kMsgCtrlClsid,
    &kMsgCtrlEventsIid,
    &IID_IMsgCtrl,
    "MsgCtrl Class",
    kMiscStatus,
    INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA,
    0x0900,
};

constexpr char16_t kCaption[] = u"ATL 8.0 : MsgCtrl";

}  // namespace

CMsgCtrl::CMsgCtrl() : ControlBase(kClassInfo), m_events(Identity(), this, kMsgCtrlEventsIid) {
  AddConnectionPoint(&m_events);
}

CMsgCtrl::~CMsgCtrl() = default;

IUnknown* CMsgCtrl::FindInterface(REFIID riid) {
  static constexpr com::InterfaceEntry<CMsgCtrl> kMap[] = {
      com::Entry<CMsgCtrl, IMsgCtrl>(),
      com::Entry<CMsgCtrl, IMsgCtrl>(IID_IDispatch),
  };
  if (IUnknown* found = com::FindInMap(this, kMap, riid)) return found;
  return ControlBase::FindInterface(riid);
}

std::span<const com::DispMember> CMsgCtrl::DispatchMembers() {
  static constexpr com::DispMember kMembers[] = {
      com::DispMethod<CMsgCtrl, &CMsgCtrl::SetOwnerHwnd>("SetOwnerHwnd", 1),
      com::DispMethod<CMsgCtrl, &CMsgCtrl::NotSupportBrowser>("NotSupportBrowser", 2),
  };
  return kMembers;
}

HRESULT CMsgCtrl::SetOwnerHwnd(LONG hWnd) {
  // Kept as given; whether it names a window is decided at each send.
  m_hOwner = HwndFromLong(hWnd);
  return S_OK;
}

HRESULT CMsgCtrl::NotSupportBrowser(LONG ver) {
  // A script may hand over any number: only a live window of this process is sent to.
  if (m_hOwner && ::IsWindow(m_hOwner)) {
    ::SendMessageW(m_hOwner, kNotSupportBrowserMessage,
                   static_cast<WPARAM>(ver), 0);
  }
  return S_OK;
}

HRESULT CMsgCtrl::CreateControlWindow(HWND parent, const RECT& position, HWND* window) {
  if (!window) return E_POINTER;
  *window = nullptr;
  auto created = std::unique_ptr<CMsgCtrlWindow>(new (std::nothrow) CMsgCtrlWindow(this));
  if (!created) return E_OUTOFMEMORY;
  HWND handle = created->Create(parent, position, nullptr, CMsgCtrlWindow::kStyle);
  if (!handle) return E_FAIL;
  m_window = std::move(created);
  *window = handle;
  return S_OK;
}

void CMsgCtrl::DestroyControlWindow() {
  if (!m_window) return;
  if (m_window->IsWindow()) m_window->DestroyWindow();
  m_window.reset();
}

void CMsgCtrl::MoveControlWindow(const RECT& position) {
  if (m_window && m_window->IsWindow())
    m_window->MoveWindow(position.left, position.top, position.right - position.left, position.bottom - position.top);
}

HRESULT CMsgCtrl::OnDraw(HDC hdc, const RECT& bounds) {
  if (!hdc) return S_OK;
  // The frame lies on the bounds; the text is clipped to them and centred on their middle.
  ::Rectangle(hdc, bounds.left, bounds.top, bounds.right, bounds.bottom);
  RECT textArea = bounds;
  ::DrawTextW(hdc, kCaption, -1, &textArea, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  return S_OK;
}

}  // namespace plotlet

/*
 * Implements the OLE control behaviour shared by every ControlBase: interface lookup, in-place
 * activation, drawing and hit testing, stream persistence of the extent, quick activation, class
 * info and object safety. Activation state flows one way: DoVerb with a show verb goes through
 * ActivateInPlace to CreateControlWindow and records window_, position_, in_place_site_ and
 * in_place_active_; InPlaceDeactivate undoes all four, and both Close and FinalRelease go through
 * it. dirty_ is set only by SetExtent when the size changes and cleared by Load, InitNew and a
 * Save with clear_dirty.
 */
#include "platform/com/control_base.h"

#include <cstring>

#include "platform/com/loader.h"
#include "platform/com/text.h"

namespace com {
namespace {

constexpr HRESULT DV_E_DVASPECT = MakeHresult(0x8004006Bu);
constexpr DWORD HITRESULT_OUTSIDE = 0;
constexpr DWORD HITRESULT_HIT = 3;
// Load reads, Save writes and GetSizeMax reports this many bytes: one four-byte word each at
// offsets 0, 4 and 8.
constexpr ULONG kStateBytes = 12;

// These four verbs all lead to in-place activation in DoVerb; hide, open and any other verb are
// answered separately.
bool IsShowVerb(LONG verb) {
  return verb == OLEIVERB_PRIMARY || verb == OLEIVERB_SHOW || verb == OLEIVERB_INPLACEACTIVATE ||
         verb == OLEIVERB_UIACTIVATE;
}

// Least significant byte first: 5080 (0x13D8) becomes D8 13 00 00.
void PutWord(BYTE* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(value >> (8 * i));
}

// The inverse of PutWord: D8 13 00 00 reads back as 5080.
uint32_t GetWord(const BYTE* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

}  // namespace

// The point's owner is the IOleObject base, so its AddRef and Release reach this object's count;
// registering it puts it among ConnectionPoints, which FinalRelease walks.
ControlBase::ControlBase(const ControlClassInfo& info)
    : info_(info),
      property_notify_(static_cast<IOleObject*>(this), this, IID_IPropertyNotifySink) {
  AddConnectionPoint(&property_notify_);
}

// Several identifiers map to one base, e.g. IViewObject and IViewObject2 both resolve to the
// IViewObjectEx pointer.
IUnknown* ControlBase::FindInterface(REFIID riid) {
  static constexpr InterfaceEntry<ControlBase> kMap[] = {
      Entry<ControlBase, IViewObjectEx>(),
      Entry<ControlBase, IViewObjectEx>(IID_IViewObject2),
      Entry<ControlBase, IViewObjectEx>(IID_IViewObject),
      Entry<ControlBase, IOleInPlaceObjectWindowless>(),
      Entry<ControlBase, IOleInPlaceObjectWindowless>(IID_IOleInPlaceObject),
      Entry<ControlBase, IOleInPlaceObjectWindowless>(IID_IOleWindow),
      Entry<ControlBase, IOleInPlaceActiveObject>(),
      Entry<ControlBase, IOleControl>(),
      Entry<ControlBase, IOleObject>(),
      Entry<ControlBase, IPersistStreamInit>(),
      Entry<ControlBase, IPersistStreamInit>(IID_IPersist),
      Entry<ControlBase, ISupportErrorInfo>(),
      Entry<ControlBase, IConnectionPointContainer>(),
      Entry<ControlBase, IQuickActivate>(),
      Entry<ControlBase, IProvideClassInfo2>(IID_IProvideClassInfo),
      Entry<ControlBase, IProvideClassInfo2>(),
  };
  // A control whose safety_supported is zero answers as if it had no IObjectSafety at all.
  if (riid == IID_IObjectSafety)
    return info_.safety_supported ? static_cast<IObjectSafety*>(this) : nullptr;
  return FindInMap(this, kMap, riid);
}

// Deactivating first destroys the window and tells the in-place site while it is still held;
// dropping connections last releases every sink's reference.
void ControlBase::FinalRelease() {
  InPlaceDeactivate();
  client_site_.reset();
  for (ConnectionPoint* point : ConnectionPoints()) point->UnadviseAll();
}

// --- IOleObject ------------------------------------------------------------------------

HRESULT ControlBase::SetClientSite(IOleClientSite* site) {
  client_site_ = ComPtr<IOleClientSite>(site);
  return S_OK;
}

HRESULT ControlBase::GetClientSite(IOleClientSite** site) {
  // The caller receives its own reference; with no site this is S_OK with null.
  if (!site) return E_POINTER;
  *site = client_site_.get();
  if (*site) (*site)->AddRef();
  return S_OK;
}

HRESULT ControlBase::Close(DWORD save_option) {
  // A save is asked for only when dirty, save-if-dirty was requested and a site exists; its result
  // does not stop the close. The client site is kept.
  if (dirty_ && save_option == OLECLOSE_SAVEIFDIRTY && client_site_) client_site_->SaveObject();
  InPlaceDeactivate();
  in_place_site_.reset();
  return S_OK;
}

HRESULT ControlBase::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}

HRESULT ControlBase::DoVerb(LONG verb, void*, IOleClientSite* site, LONG, HWND parent,
                            LPCRECT position) {
  // A site passed to DoVerb takes precedence over the stored client site.
  if (IsShowVerb(verb)) return ActivateInPlace(site ? site : client_site_.get(), parent, position);
  if (verb == OLEIVERB_HIDE) return S_OK;  // the container hides its site
  if (verb == OLEIVERB_OPEN) return E_NOTIMPL;
  return OLEOBJ_E_INVALIDVERB;
}

HRESULT ControlBase::ActivateInPlace(IOleClientSite* site, HWND parent, LPCRECT position) {
  // Without a position or an in-place site, the rectangle is empty; GetWindowContext overwrites it
  // when the site provides one.
  RECT rect = position ? *position : RECT{0, 0, 0, 0};
  ComPtr<IOleInPlaceSite> in_place;
  if (site) site->QueryInterface(IID_IOleInPlaceSite, in_place.receive_void());
  if (in_place) {
    // Anything but S_OK, including S_FALSE, refuses activation.
    if (in_place->CanInPlaceActivate() != S_OK) return E_FAIL;
    HWND site_window = nullptr;
    if (SUCCEEDED(in_place->GetWindow(&site_window)) && site_window) parent = site_window;
    RECT clip{};
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* document = nullptr;
    OLEINPLACEFRAMEINFO frame_info{sizeof(OLEINPLACEFRAMEINFO), FALSE, nullptr, nullptr, 0};
    if (SUCCEEDED(in_place->GetWindowContext(&frame, &document, &rect, &clip, &frame_info))) {
      // The frame and document windows are not used: let go of what the site handed over.
      if (frame) reinterpret_cast<IUnknown*>(frame)->Release();
      if (document) reinterpret_cast<IUnknown*>(document)->Release();
    }
  }
  if (!parent) return E_INVALIDARG;
  // Already active: only the rectangle changes, no second window is created; it is passed as both
  // position and clip.
  if (in_place_active_) return SetObjectRects(&rect, &rect);

  // The site hears of activation before the window exists; a failed creation is balanced with
  // OnInPlaceDeactivate. A success that yields no window becomes E_FAIL.
  if (in_place) in_place->OnInPlaceActivate();
  HWND created = nullptr;
  HRESULT hr = CreateControlWindow(parent, rect, &created);
  if (FAILED(hr) || !created) {
    if (in_place) in_place->OnInPlaceDeactivate();
    return FAILED(hr) ? hr : E_FAIL;
  }
  // State is recorded only after the window exists, so InPlaceDeactivate never sees an active flag
  // without a window.
  window_ = created;
  position_ = rect;
  in_place_site_ = in_place;
  in_place_active_ = true;
  return S_OK;
}

HRESULT ControlBase::GetUserClassID(CLSID* clsid) { return GetClassID(clsid); }

HRESULT ControlBase::GetUserType(DWORD, LPOLESTR* user_type) {
  if (!user_type) return E_POINTER;
  // A null user_type gives an empty string. The block is CoTaskMemAlloc memory the caller frees;
  // it includes the terminator, so five characters take 12 bytes.
  std::u16string text = Utf8ToUtf16(info_.user_type ? info_.user_type : "");
  auto* out = static_cast<char16_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
  if (!out) return E_OUTOFMEMORY;
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  *user_type = out;
  return S_OK;
}

HRESULT ControlBase::SetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  // Setting the same extent again leaves the object clean.
  if (size->cx != extent_.cx || size->cy != extent_.cy) dirty_ = true;
  extent_ = *size;
  return S_OK;
}

HRESULT ControlBase::GetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  *size = extent_;
  return S_OK;
}

// The aspect is not examined; the registered bits are returned for any aspect.
HRESULT ControlBase::GetMiscStatus(DWORD, DWORD* status) {
  if (!status) return E_POINTER;
  *status = info_.misc_status;
  return S_OK;
}

// --- In-place object ---------------------------------------------------------------------

HRESULT ControlBase::GetWindow(HWND* window) {
  // Serves IOleWindow through both the in-place object and the active object.
  if (!window) return E_POINTER;
  *window = window_;
  return window_ ? S_OK : E_FAIL;
}

HRESULT ControlBase::InPlaceDeactivate() {
  // Calling it again is harmless; the flag is cleared first so a reentrant call returns at once.
  if (!in_place_active_) return S_OK;
  in_place_active_ = false;
  DestroyControlWindow();
  window_ = nullptr;
  // The site is moved out before it is told, so in_place_site_ is already empty when it runs.
  if (ComPtr<IOleInPlaceSite> site = std::move(in_place_site_)) site->OnInPlaceDeactivate();
  return S_OK;
}

// The clip rectangle is ignored. The position is stored even while inactive; only an existing
// window is moved.
HRESULT ControlBase::SetObjectRects(LPCRECT position, LPCRECT) {
  if (!position) return E_POINTER;
  position_ = *position;
  if (window_) MoveControlWindow(position_);
  return S_OK;
}

// --- View --------------------------------------------------------------------------------

HRESULT ControlBase::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC hdc_draw,
                          LPCRECTL bounds, LPCRECTL, BOOL (*)(ULONG_PTR), ULONG_PTR) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!bounds) return E_INVALIDARG;
  return OnDraw(hdc_draw, *bounds);
}

// Index and device are ignored; this answers exactly as IOleObject::GetExtent.
HRESULT ControlBase::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
  return GetExtent(aspect, size);
}

HRESULT ControlBase::GetViewStatus(DWORD* status) {
  if (!status) return E_POINTER;
  *status = VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
  return S_OK;
}

HRESULT ControlBase::QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT location, LONG,
                                   DWORD* hit) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!bounds || !hit) return E_POINTER;
  // Left and top are inclusive, right and bottom exclusive: with bounds {0,0,100,50}, (99,49) hits
  // and (100,10) is outside.
  bool inside = location.x >= bounds->left && location.x < bounds->right &&
                location.y >= bounds->top && location.y < bounds->bottom;
  *hit = inside ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}

// --- Persistence -------------------------------------------------------------------------

HRESULT ControlBase::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = *info_.clsid;
  return S_OK;
}

HRESULT ControlBase::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  BYTE state[kStateBytes];
  ULONG read = 0;
  HRESULT hr = stream->Read(state, kStateBytes, &read);
  if (FAILED(hr)) return hr;
  if (read != kStateBytes) return STG_E_READFAULT;  // a short stream changes nothing
  // With the default version 0x0900, a stream written with 0x0800 loads and one written with
  // 0x0A00 is refused, leaving the extent unchanged.
  if (GetWord(state) > info_.persist_version) return E_FAIL;  // written by a newer version
  // Width and height go through unsigned words and back, so negative values round-trip.
  extent_.cx = static_cast<LONG>(GetWord(state + 4));
  extent_.cy = static_cast<LONG>(GetWord(state + 8));
  dirty_ = false;
  return S_OK;
}

HRESULT ControlBase::Save(IStream* stream, BOOL clear_dirty) {
  if (!stream) return E_POINTER;
  BYTE state[kStateBytes];
  // The version written is this control's current one, whatever version was loaded.
  PutWord(state, info_.persist_version);
  PutWord(state + 4, static_cast<uint32_t>(extent_.cx));
  PutWord(state + 8, static_cast<uint32_t>(extent_.cy));
  ULONG written = 0;
  HRESULT hr = stream->Write(state, kStateBytes, &written);
  if (FAILED(hr)) return hr;
  if (written != kStateBytes) return STG_E_MEDIUMFULL;
  // A failed or short write leaves dirty_ as it was.
  if (clear_dirty) dirty_ = false;
  return S_OK;
}

HRESULT ControlBase::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = kStateBytes;
  return S_OK;
}

HRESULT ControlBase::InitNew() {
  // Two inches square in HIMETRIC.
  extent_ = {kDefaultExtent, kDefaultExtent};
  dirty_ = false;
  return S_OK;
}

// --- Quick activation, class info, error info, safety ----------------------------------

HRESULT ControlBase::QuickActivate(QACONTAINER* container, QACONTROL* control) {
  if (!container || !control) return E_POINTER;
  // Each structure must be at least as large as the one this code knows.
  if (container->cbSize < sizeof(QACONTAINER) || control->cbSize < sizeof(QACONTROL))
    return E_INVALIDARG;
  SetClientSite(container->pClientSite);
  control->dwMiscStatus = info_.misc_status;
  control->dwViewStatus = VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
  // Cookies start at zero, so a missing sink or a failed Advise leaves 0 for the container.
  control->dwEventCookie = 0;
  control->dwPropNotifyCookie = 0;
  control->dwPointerActivationPolicy = 0;
  // The event sink is advised on the point found for the default source; the property sink goes
  // straight to property_notify_.
  if (container->pUnkEventSink && info_.default_source) {
    ComPtr<IConnectionPoint> point;
    if (SUCCEEDED(FindConnectionPoint(*info_.default_source, point.receive())))
      point->Advise(container->pUnkEventSink, &control->dwEventCookie);
  }
  if (container->pPropertyNotifySink)
    property_notify_.Advise(container->pPropertyNotifySink, &control->dwPropNotifyCookie);
  return S_OK;
}

HRESULT ControlBase::SetContentExtent(LPSIZEL size) { return SetExtent(DVASPECT_CONTENT, size); }
HRESULT ControlBase::GetContentExtent(LPSIZEL size) { return GetExtent(DVASPECT_CONTENT, size); }

HRESULT ControlBase::GetClassInfo(ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;  // no type information is carried at run time
}

HRESULT ControlBase::GetGUID(DWORD kind, GUID* guid) {
  if (!guid) return E_POINTER;
  // Only the default-source kind is answered, and only when the control names one.
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID || !info_.default_source) return E_INVALIDARG;
  *guid = *info_.default_source;
  return S_OK;
}

HRESULT ControlBase::InterfaceSupportsErrorInfo(REFIID riid) {
  // S_FALSE for any other interface, and for every interface when none is configured.
  return info_.error_info_iid && *info_.error_info_iid == riid ? S_OK : S_FALSE;
}

HRESULT ControlBase::GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) {
  if (!supported || !enabled) return E_POINTER;
  ComPtr<IUnknown> probe;
  // The interface must be one the object answers; the probe reference is released when it goes out
  // of scope. The same supported and enabled bits are reported for every such interface.
  if (FAILED(Identity()->QueryInterface(riid, probe.receive_void()))) {
    *supported = *enabled = 0;
    return E_NOINTERFACE;
  }
  *supported = info_.safety_supported;
  *enabled = safety_enabled_;
  return S_OK;
}

HRESULT ControlBase::SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) {
  ComPtr<IUnknown> probe;
  if (FAILED(Identity()->QueryInterface(riid, probe.receive_void()))) return E_NOINTERFACE;
  // A mask with any unsupported bit is refused whole, changing nothing.
  if (mask & ~info_.safety_supported) return E_FAIL;  // asks for a safety it does not have
  // Only masked bits change: enabled 0b01, mask 0b10, new value 0b10 gives 0b11.
  safety_enabled_ = (safety_enabled_ & ~mask) | (enabled & mask);
  return S_OK;
}

HRESULT PropertyPagesStorageDataStubs::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  // An empty list with no allocation, so the caller has nothing to free.
  pages->cElems = 0;
  pages->pElems = nullptr;
  return S_OK;
}

}  // namespace com

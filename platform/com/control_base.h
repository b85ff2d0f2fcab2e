// A reusable base for windowed OLE controls: the object root, the OLE interfaces every
// control answers (object, in-place object, active object, view, stream persistence of the
// extent, control, quick activation, class info, error info, object safety), and the
// connection point container with an IPropertyNotifySink point.
//
// A control derives from ControlBase and its own dual interface, lists its interfaces first
// in FindInterface and falls back to ControlBase::FindInterface, adds its event point with
// AddConnectionPoint, and creates its window in CreateControlWindow through the window layer:
//
//   class CMyCtrl : public com::ControlBase, public com::DispatchImpl<CMyCtrl, IMyCtrl> {
//    public:
//     CMyCtrl() : ControlBase(kClassInfo), events_(Identity(), this, kEventsIid) {
//       AddConnectionPoint(&events_);
//     }
//     IUnknown* FindInterface(REFIID riid) override {
//       static constexpr com::InterfaceEntry<CMyCtrl> kMap[] = {
//           com::Entry<CMyCtrl, IMyCtrl>(), com::Entry<CMyCtrl, IMyCtrl>(IID_IDispatch)};
//       if (IUnknown* found = com::FindInMap(this, kMap, riid)) return found;
//       return ControlBase::FindInterface(riid);
//     }
//     ...
//   };
//
// In-place activation (DoVerb with a show or activate verb): the site's IOleInPlaceSite gives
// the parent window (GetWindow) and the rectangle (GetWindowContext); without an in-place
// site the parent and rectangle given to DoVerb are used. SetObjectRects moves the window;
// InPlaceDeactivate and Close destroy it.
#pragma once
#include "platform/com/ole.h"

namespace com {

struct ControlClassInfo {
  const CLSID* clsid;
  const IID* default_source;   // the event dispinterface, or NULL
  const IID* error_info_iid;   // the interface that reports rich errors, or NULL
  const char* user_type;       // "MsgCtrl Class"
  DWORD misc_status;           // OLEMISC bits, as registered under MiscStatus
  DWORD safety_supported;      // IObjectSafety options; 0: the control has no IObjectSafety
  DWORD persist_version = 0x0900;  // the version word written before the extent
};

class ControlBase : public ObjectRoot,
                    public IOleObject,
                    public IOleInPlaceObjectWindowless,
                    public IOleInPlaceActiveObject,
                    public IViewObjectEx,
                    public IPersistStreamInit,
                    public IOleControl,
                    public IQuickActivate,
                    public IProvideClassInfo2,
                    public ISupportErrorInfo,
                    public IObjectSafety,
                    public ConnectionPointContainerImpl {
 public:
  // The default extent: two inches in HIMETRIC units.
  static constexpr LONG kDefaultExtent = 5080;

  explicit ControlBase(const ControlClassInfo& info);

  IUnknown* FindInterface(REFIID riid) override;
  // Deactivates (destroying the window), drops the site and every event connection. A control
  // that overrides it calls it at the end of its own.
  void FinalRelease() override;

  // IOleObject
  HRESULT SetClientSite(IOleClientSite* site) override;
  HRESULT GetClientSite(IOleClientSite** site) override;
  HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  HRESULT Close(DWORD save_option) override;
  HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  HRESULT GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
  HRESULT InitFromData(void*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT GetClipboardData(DWORD, void**) override { return E_NOTIMPL; }
  HRESULT DoVerb(LONG verb, void* msg, IOleClientSite* site, LONG index, HWND parent,
                 LPCRECT position) override;
  HRESULT EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
  HRESULT Update() override { return S_OK; }
  HRESULT IsUpToDate() override { return S_OK; }
  HRESULT GetUserClassID(CLSID* clsid) override;
  HRESULT GetUserType(DWORD form, LPOLESTR* user_type) override;
  HRESULT SetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT GetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT Advise(IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT Unadvise(DWORD) override { return OLE_E_NOCONNECTION; }
  HRESULT EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  HRESULT GetMiscStatus(DWORD aspect, DWORD* status) override;
  HRESULT SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // IOleWindow (through both the in-place object and the active object)
  HRESULT GetWindow(HWND* window) override;
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceObject, IOleInPlaceObjectWindowless
  HRESULT InPlaceDeactivate() override;
  HRESULT UIDeactivate() override { return S_OK; }
  HRESULT SetObjectRects(LPCRECT position, LPCRECT clip) override;
  HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT*) override { return S_FALSE; }
  HRESULT GetDropTarget(IDropTarget**) override { return E_NOTIMPL; }

  // IOleInPlaceActiveObject
  HRESULT TranslateAccelerator(void*) override { return S_FALSE; }
  HRESULT OnFrameWindowActivate(BOOL) override { return S_OK; }
  HRESULT OnDocWindowActivate(BOOL) override { return S_OK; }
  HRESULT ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  HRESULT EnableModeless(BOOL) override { return S_OK; }

  // IViewObject, IViewObject2, IViewObjectEx
  HRESULT Draw(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* device,
               HDC hdc_target, HDC hdc_draw, LPCRECTL bounds, LPCRECTL window_bounds,
               BOOL (*cont)(ULONG_PTR), ULONG_PTR cont_arg) override;
  HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override {
    return E_NOTIMPL;
  }
  HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
  HRESULT SetAdvise(DWORD, DWORD, IAdviseSink*) override { return S_OK; }
  HRESULT GetAdvise(DWORD*, DWORD*, IAdviseSink**) override { return E_NOTIMPL; }
  HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, LPSIZEL size) override;
  HRESULT GetRect(DWORD, RECTL*) override { return E_NOTIMPL; }
  HRESULT GetViewStatus(DWORD* status) override;
  HRESULT QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT location, LONG close_hint,
                        DWORD* hit) override;
  HRESULT QueryHitRect(DWORD, LPCRECT, LPCRECT, LONG, DWORD*) override { return E_NOTIMPL; }
  HRESULT GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, void*, LPSIZEL) override {
    return E_NOTIMPL;
  }

  // IPersist, IPersistStreamInit: the stream holds three little-endian 32-bit words, the
  // version, the width and the height of the extent.
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clear_dirty) override;
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override;
  HRESULT InitNew() override;

  // IOleControl
  HRESULT GetControlInfo(CONTROLINFO*) override { return E_NOTIMPL; }
  HRESULT OnMnemonic(void*) override { return E_NOTIMPL; }
  HRESULT OnAmbientPropertyChange(DISPID) override { return S_OK; }
  HRESULT FreezeEvents(BOOL) override { return S_OK; }

  // IQuickActivate
  HRESULT QuickActivate(QACONTAINER* container, QACONTROL* control) override;
  HRESULT SetContentExtent(LPSIZEL size) override;
  HRESULT GetContentExtent(LPSIZEL size) override;

  // IProvideClassInfo, IProvideClassInfo2
  HRESULT GetClassInfo(ITypeInfo** info) override;
  HRESULT GetGUID(DWORD kind, GUID* guid) override;

  // ISupportErrorInfo
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  // IObjectSafety
  HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override;
  HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) override;

  HWND ControlWindow() const { return window_; }
  bool IsInPlaceActive() const { return in_place_active_; }
  SIZEL Extent() const { return extent_; }
  const RECT& Position() const { return position_; }

 protected:
  // The control's window: created as a child of parent at position (in parent's client
  // coordinates) and destroyed by DestroyControlWindow; moved when the site resizes it.
  virtual HRESULT CreateControlWindow(HWND parent, const RECT& position, HWND* window) = 0;
  virtual void DestroyControlWindow() = 0;
  virtual void MoveControlWindow(const RECT& position) { (void)position; }
  // Drawing through IViewObject::Draw (hdc is the drawing context handle).
  virtual HRESULT OnDraw(HDC hdc, const RECT& bounds) {
    (void)hdc;
    (void)bounds;
    return S_OK;
  }

  // The object's controlling IUnknown, for connection points made in the constructor.
  IUnknown* Identity() { return static_cast<IOleObject*>(this); }
  ConnectionPoint& PropertyNotifyPoint() { return property_notify_; }

 private:
  HRESULT ActivateInPlace(IOleClientSite* site, HWND parent, LPCRECT position);

  ControlClassInfo info_;
  ConnectionPoint property_notify_;
  ComPtr<IOleClientSite> client_site_;
  ComPtr<IOleInPlaceSite> in_place_site_;
  HWND window_ = nullptr;
  RECT position_{0, 0, 0, 0};
  SIZEL extent_{kDefaultExtent, kDefaultExtent};
  bool in_place_active_ = false;
  bool dirty_ = false;
  DWORD safety_enabled_ = 0;
};

// Interfaces a control answers without behaviour of its own (property pages, storage
// persistence, data transfer): mix in and list them in the control's interface map.
class PropertyPagesStorageDataStubs : public ISpecifyPropertyPages,
                                      public IPersistStorage,
                                      public IDataObject {
 public:
  HRESULT GetPages(CAUUID* pages) override;
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT InitNew(IStorage*) override { return E_NOTIMPL; }
  HRESULT Load(IStorage*) override { return E_NOTIMPL; }
  HRESULT Save(IStorage*, BOOL) override { return E_NOTIMPL; }
  HRESULT SaveCompleted(IStorage*) override { return E_NOTIMPL; }
  HRESULT HandsOffStorage() override { return E_NOTIMPL; }
  HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT DUnadvise(DWORD) override { return OLE_E_NOCONNECTION; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
};

}  // namespace com

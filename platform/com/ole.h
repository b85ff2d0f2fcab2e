// The OLE control interfaces a container and a control exchange: client site, in-place
// activation, view drawing, persistence, object safety, class info, quick activation and the
// rest a control answers. Slots follow the platform's documented order. Parameters whose types
// this system never looks into (monikers, storages, device contexts, messages, palettes) are
// carried as opaque pointers.
#pragma once
#include "platform/com/connection_point.h"
#include "platform/com/stream.h"
#include "platform/win/types.h"

using SIZEL = SIZE;
using RECTL = RECT;
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPCRECTL = const RECTL*;
using LPSIZEL = SIZEL*;
using OLE_HANDLE = UINT;

// These types are incomplete here, so only pointers to them can cross these interfaces. Code that
// needs their members cannot compile against this header alone.
struct IMoniker;
struct IOleContainer;
struct IOleInPlaceFrame;
struct IOleInPlaceUIWindow;
struct IAdviseSink;
struct IEnumOLEVERB;
struct IEnumSTATDATA;
struct IDropTarget;
struct IStorage;
struct DVTARGETDEVICE;
struct LOGPALETTE;
struct FORMATETC;
struct STGMEDIUM;
struct IEnumFORMATETC;

// Verb numbers for IOleObject::DoVerb. Zero is the object's primary verb, and the negative numbers
// name the standard verbs a container may ask for.
constexpr LONG OLEIVERB_PRIMARY = 0;
constexpr LONG OLEIVERB_SHOW = -1;
constexpr LONG OLEIVERB_OPEN = -2;
constexpr LONG OLEIVERB_HIDE = -3;
constexpr LONG OLEIVERB_UIACTIVATE = -4;
constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;

// Values for the save_option of IOleObject::Close. They choose between saving a changed object
// first, discarding changes, or asking the user.
constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
constexpr DWORD OLECLOSE_NOSAVE = 1;
constexpr DWORD OLECLOSE_PROMPTSAVE = 2;

// The aspect of the object's normal full-content rendering. It is the aspect passed to Draw,
// GetExtent, SetExtent and GetMiscStatus.
constexpr DWORD DVASPECT_CONTENT = 1;

// Bit flags combined in the supported and enabled masks of IObjectSafety. For example, both bits
// together give 0x3.
constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x1;
constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x2;

// The one kind IProvideClassInfo2::GetGUID is asked for here: the IID of the object's default
// outgoing (event) dispinterface.
constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

// Bits answered by IViewObjectEx::GetViewStatus, and copied into QACONTROL::dwViewStatus. For
// example, OPAQUE together with SOLIDBKGND gives 3.
constexpr DWORD VIEWSTATUS_OPAQUE = 1;
constexpr DWORD VIEWSTATUS_SOLIDBKGND = 2;

// Frame information an in-place site gives the object (the accelerator table is not used).
struct OLEINPLACEFRAMEINFO {
  // The structure's size in bytes. Under the OLE convention it is filled in before the call, so
  // the callee can tell which layout it was handed.
  UINT cb;
  BOOL fMDIApp;
  HWND hwndFrame;
  void* haccel;
  UINT cAccelEntries;
};

// Filled by IOleControl::GetControlInfo: an accelerator table, its entry count in cAccel, and
// flags.
struct CONTROLINFO {
  ULONG cb;
  void* hAccel;
  USHORT cAccel;
  DWORD dwFlags;
};

struct IOleClientSite;
struct IPropertyNotifySink;

// What a container hands a control in one call instead of several (only the site and the
// event sinks are looked at).
struct QACONTAINER {
  // Size of the structure as the container filled it. Fields past that size were not supplied.
  ULONG cbSize;
  IOleClientSite* pClientSite;
  IAdviseSink* pAdviseSink;
  IPropertyNotifySink* pPropertyNotifySink;
  // The container's event sink. The control connects it to its default source and reports the
  // connection cookie in QACONTROL::dwEventCookie.
  IUnknown* pUnkEventSink;
  DWORD dwAmbientFlags;
  ULONG colorFore;
  ULONG colorBack;
  void* pFont;
  void* pUndoMgr;
  DWORD dwAppearance;
  LONG lcid;
  void* hpal;
  void* pBindHost;
  void* pOleControlSite;
  void* pServiceProvider;
};

// What the control hands back from QuickActivate. The two cookies identify the connections it made
// to the container's event sink and property-notify sink. dwMiscStatus and dwViewStatus repeat
// what GetMiscStatus and GetViewStatus would answer.
struct QACONTROL {
  ULONG cbSize;
  DWORD dwMiscStatus;
  DWORD dwViewStatus;
  DWORD dwEventCookie;
  DWORD dwPropNotifyCookie;
  DWORD dwPointerActivationPolicy;
};

// A counted array of GUIDs, as ISpecifyPropertyPages::GetPages returns its page CLSIDs. Under the
// OLE rule, the callee allocates pElems with CoTaskMemAlloc and the caller frees it with
// CoTaskMemFree.
struct CAUUID {
  ULONG cElems;
  GUID* pElems;
};

// Gives each interface a compile-time kIid, parsed from the text by com::GuidLiteral. Entry<T, I>
// uses kIid as its default identifier. The macro is undefined after the last interface, so it
// stays local to this header.
#define COM_INTERFACE_IID(text) static constexpr IID kIid = com::GuidLiteral(text)

// Base of the in-place interfaces. A class that implements both IOleInPlaceObject and
// IOleInPlaceActiveObject holds two IOleWindow bases, and a plain cast to IOleWindow would be
// ambiguous. An IID_IOleWindow entry must therefore name one path, e.g. Entry<T,
// IOleInPlaceObject>(IID_IOleWindow).
struct IOleWindow : IUnknown {
  COM_INTERFACE_IID("00000114-0000-0000-C000-000000000046");
  virtual HRESULT GetWindow(HWND* window) = 0;
  virtual HRESULT ContextSensitiveHelp(BOOL enter) = 0;

 protected:
  // The destructor is protected and non-virtual, so nobody can delete through an interface
  // pointer, and an object's life ends only through Release. Every interface below follows the
  // same pattern.
  ~IOleWindow() = default;
};

// The container's site for one embedded object. The control receives it through
// IOleObject::SetClientSite or QACONTAINER::pClientSite.
struct IOleClientSite : IUnknown {
  COM_INTERFACE_IID("00000118-0000-0000-C000-000000000046");
  virtual HRESULT SaveObject() = 0;
  virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
  virtual HRESULT GetContainer(IOleContainer** container) = 0;
  virtual HRESULT ShowObject() = 0;
  virtual HRESULT OnShowWindow(BOOL show) = 0;
  virtual HRESULT RequestNewObjectLayout() = 0;

 protected:
  ~IOleClientSite() = default;
};

// The container side of in-place activation. The control calls CanInPlaceActivate, then
// OnInPlaceActivate and OnUIActivate on the way in, and the two matching Deactivate calls in
// reverse order on the way out.
struct IOleInPlaceSite : IOleWindow {
  COM_INTERFACE_IID("00000119-0000-0000-C000-000000000046");
  virtual HRESULT CanInPlaceActivate() = 0;
  virtual HRESULT OnInPlaceActivate() = 0;
  virtual HRESULT OnUIActivate() = 0;
  // position: where the object sits in the site's window; clip: the visible part of it.
  virtual HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                   LPRECT position, LPRECT clip,
                                   OLEINPLACEFRAMEINFO* frame_info) = 0;
  virtual HRESULT Scroll(SIZE extent) = 0;
  virtual HRESULT OnUIDeactivate(BOOL undoable) = 0;
  virtual HRESULT OnInPlaceDeactivate() = 0;
  virtual HRESULT DiscardUndoState() = 0;
  virtual HRESULT DeactivateAndUndo() = 0;
  virtual HRESULT OnPosRectChange(LPCRECT position) = 0;

 protected:
  ~IOleInPlaceSite() = default;
};

// Callers reach these methods by vtable position, not by name. Inserting, removing or reordering a
// slot here breaks every container and control built against the order.
struct IOleObject : IUnknown {
  COM_INTERFACE_IID("00000112-0000-0000-C000-000000000046");
  virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
  virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
  virtual HRESULT SetHostNames(LPCOLESTR container_app, LPCOLESTR container_object) = 0;
  virtual HRESULT Close(DWORD save_option) = 0;
  virtual HRESULT SetMoniker(DWORD which, IMoniker* moniker) = 0;
  virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
  virtual HRESULT InitFromData(void* data_object, BOOL creation, DWORD reserved) = 0;
  virtual HRESULT GetClipboardData(DWORD reserved, void** data_object) = 0;
  // msg is the window message that caused the verb (opaque here); position in parent's client
  // coordinates.
  virtual HRESULT DoVerb(LONG verb, void* msg, IOleClientSite* site, LONG index, HWND parent,
                         LPCRECT position) = 0;
  virtual HRESULT EnumVerbs(IEnumOLEVERB** verbs) = 0;
  virtual HRESULT Update() = 0;
  virtual HRESULT IsUpToDate() = 0;
  virtual HRESULT GetUserClassID(CLSID* clsid) = 0;
  virtual HRESULT GetUserType(DWORD form, LPOLESTR* user_type) = 0;
  // Under the OLE convention, extents are in HIMETRIC units (hundredths of a millimetre), given
  // per aspect.
  virtual HRESULT SetExtent(DWORD aspect, SIZEL* size) = 0;
  virtual HRESULT GetExtent(DWORD aspect, SIZEL* size) = 0;
  // Returns a connection cookie in *connection. The same cookie is later passed to Unadvise to end
  // that one connection.
  virtual HRESULT Advise(IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT Unadvise(DWORD connection) = 0;
  virtual HRESULT EnumAdvise(IEnumSTATDATA** advise) = 0;
  // The OLEMISC bits for the aspect. They are the same bits a registration script may write under
  // the class key.
  virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;
  virtual HRESULT SetColorScheme(LOGPALETTE* palette) = 0;

 protected:
  ~IOleObject() = default;
};

// SetObjectRects takes the same position and clip rectangles that
// IOleInPlaceSite::GetWindowContext handed out, and the container calls it again whenever they
// change.
struct IOleInPlaceObject : IOleWindow {
  COM_INTERFACE_IID("00000113-0000-0000-C000-000000000046");
  virtual HRESULT InPlaceDeactivate() = 0;
  virtual HRESULT UIDeactivate() = 0;
  virtual HRESULT SetObjectRects(LPCRECT position, LPCRECT clip) = 0;
  virtual HRESULT ReactivateAndUndo() = 0;

 protected:
  ~IOleInPlaceObject() = default;
};

// For a control with no window of its own: the container forwards window messages to
// OnWindowMessage, and *result receives what the control would have returned from a window
// procedure.
struct IOleInPlaceObjectWindowless : IOleInPlaceObject {
  COM_INTERFACE_IID("1C2056CC-5EF4-101B-8BC8-00AA003E3B29");
  virtual HRESULT OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) = 0;
  virtual HRESULT GetDropTarget(IDropTarget** target) = 0;

 protected:
  ~IOleInPlaceObjectWindowless() = default;
};

// The active object's side of UI activation. TranslateAccelerator receives the message (opaque
// here) before the container handles it.
struct IOleInPlaceActiveObject : IOleWindow {
  COM_INTERFACE_IID("00000117-0000-0000-C000-000000000046");
  virtual HRESULT TranslateAccelerator(void* msg) = 0;
  virtual HRESULT OnFrameWindowActivate(BOOL activate) = 0;
  virtual HRESULT OnDocWindowActivate(BOOL activate) = 0;
  virtual HRESULT ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frame) = 0;
  virtual HRESULT EnableModeless(BOOL enable) = 0;

 protected:
  ~IOleInPlaceActiveObject() = default;
};

// During a long Draw, cont is called with cont_arg from time to time. If it answers FALSE, the
// drawing is asked to stop early.
struct IViewObject : IUnknown {
  COM_INTERFACE_IID("0000010D-0000-0000-C000-000000000046");
  // hdc_draw: the drawing context (opaque here); bounds in its coordinates.
  virtual HRESULT Draw(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* device,
                       HDC hdc_target, HDC hdc_draw, LPCRECTL bounds, LPCRECTL window_bounds,
                       BOOL (*cont)(ULONG_PTR), ULONG_PTR cont_arg) = 0;
  virtual HRESULT GetColorSet(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* device,
                              HDC hdc_target, LOGPALETTE** colors) = 0;
  virtual HRESULT Freeze(DWORD aspect, LONG index, void* aspect_info, DWORD* freeze) = 0;
  virtual HRESULT Unfreeze(DWORD freeze) = 0;
  virtual HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) = 0;
  virtual HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) = 0;

 protected:
  ~IViewObject() = default;
};

// IViewObject, IViewObject2 and IViewObjectEx form a single chain. A cast from IViewObjectEx to
// either base is therefore unambiguous, and one interface can answer all three identifiers.
struct IViewObject2 : IViewObject {
  COM_INTERFACE_IID("00000127-0000-0000-C000-000000000046");
  virtual HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, LPSIZEL size) = 0;

 protected:
  ~IViewObject2() = default;
};

struct IViewObjectEx : IViewObject2 {
  COM_INTERFACE_IID("3AF24292-0C96-11CE-A0CF-00AA00600AB8");
  virtual HRESULT GetRect(DWORD aspect, RECTL* rect) = 0;
  virtual HRESULT GetViewStatus(DWORD* status) = 0;
  virtual HRESULT QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT location, LONG close_hint,
                                DWORD* hit) = 0;
  virtual HRESULT QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT location, LONG close_hint,
                               DWORD* hit) = 0;
  virtual HRESULT GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device,
                                   HDC hdc_target, void* extent_info, LPSIZEL size) = 0;

 protected:
  ~IViewObjectEx() = default;
};

// IPersistStreamInit and IPersistStorage each derive from IPersist on their own, so a class with
// both holds two IPersist bases, and an IID_IPersist entry must name one of them. A single
// GetClassID or IsDirty override still fills both sets of slots, because the signatures match.
struct IPersist : IUnknown {
  COM_INTERFACE_IID("0000010C-0000-0000-C000-000000000046");
  virtual HRESULT GetClassID(CLSID* clsid) = 0;

 protected:
  ~IPersist() = default;
};

// Before first use, a container calls either InitNew for a fresh object or Load from a saved
// stream. Save clears the dirty state only when clear_dirty is TRUE.
struct IPersistStreamInit : IPersist {
  COM_INTERFACE_IID("7FD52380-4E07-101B-AE2D-08002B2EC713");
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clear_dirty) = 0;
  virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;
  virtual HRESULT InitNew() = 0;

 protected:
  ~IPersistStreamInit() = default;
};

// Same persistence contract over a storage. HandsOffStorage tells the object to let go of the
// storage until SaveCompleted gives one back.
struct IPersistStorage : IPersist {
  COM_INTERFACE_IID("0000010A-0000-0000-C000-000000000046");
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT InitNew(IStorage* storage) = 0;
  virtual HRESULT Load(IStorage* storage) = 0;
  virtual HRESULT Save(IStorage* storage, BOOL same_as_load) = 0;
  virtual HRESULT SaveCompleted(IStorage* storage) = 0;
  virtual HRESULT HandsOffStorage() = 0;

 protected:
  ~IPersistStorage() = default;
};

struct IDataObject : IUnknown {
  COM_INTERFACE_IID("0000010E-0000-0000-C000-000000000046");
  virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT QueryGetData(FORMATETC* format) = 0;
  virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
  virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
  virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) = 0;
  virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT DUnadvise(DWORD connection) = 0;
  virtual HRESULT EnumDAdvise(IEnumSTATDATA** advise) = 0;

 protected:
  ~IDataObject() = default;
};

struct ISpecifyPropertyPages : IUnknown {
  COM_INTERFACE_IID("B196B28B-BAB4-101A-B69C-00AA00341D07");
  virtual HRESULT GetPages(CAUUID* pages) = 0;

 protected:
  ~ISpecifyPropertyPages() = default;
};

// Per interface riid. In SetInterfaceSafetyOptions, mask selects which INTERFACESAFE_ bits change
// and enabled gives their new values. Asking to enable a bit that is not supported is refused.
struct IObjectSafety : IUnknown {
  COM_INTERFACE_IID("CB5BDC81-93C1-11CF-8F20-00805F2CD064");
  virtual HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) = 0;
  virtual HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) = 0;

 protected:
  ~IObjectSafety() = default;
};

// Answers S_OK when riid's methods set error information, so a caller knows to fetch it after a
// failure.
struct ISupportErrorInfo : IUnknown {
  COM_INTERFACE_IID("DF0B3D60-548F-101B-8E65-08002B2BD119");
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};

struct IProvideClassInfo : IUnknown {
  COM_INTERFACE_IID("B196B283-BAB4-101A-B69C-00AA00341D07");
  virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;

 protected:
  ~IProvideClassInfo() = default;
};

struct IProvideClassInfo2 : IProvideClassInfo {
  COM_INTERFACE_IID("A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851");
  virtual HRESULT GetGUID(DWORD kind, GUID* guid) = 0;

 protected:
  ~IProvideClassInfo2() = default;
};

// One call that replaces a container's separate steps: SetClientSite, connecting the event and
// property-notify sinks, and reading misc and view status.
struct IQuickActivate : IUnknown {
  COM_INTERFACE_IID("CF51ED10-62FE-11CF-BF86-00A0C9034836");
  virtual HRESULT QuickActivate(QACONTAINER* container, QACONTROL* control) = 0;
  virtual HRESULT SetContentExtent(LPSIZEL size) = 0;
  virtual HRESULT GetContentExtent(LPSIZEL size) = 0;

 protected:
  ~IQuickActivate() = default;
};

// OnAmbientPropertyChange passes the dispatch id of the ambient that changed. FreezeEvents asks
// the control to hold back its events while frozen.
struct IOleControl : IUnknown {
  COM_INTERFACE_IID("B196B288-BAB4-101A-B69C-00AA00341D07");
  virtual HRESULT GetControlInfo(CONTROLINFO* info) = 0;
  virtual HRESULT OnMnemonic(void* msg) = 0;
  virtual HRESULT OnAmbientPropertyChange(DISPID id) = 0;
  virtual HRESULT FreezeEvents(BOOL freeze) = 0;

 protected:
  ~IOleControl() = default;
};

// OnRequestEdit is asked before a property changes, and an answer of S_FALSE refuses the change.
// OnChanged is sent after the change.
struct IPropertyNotifySink : IUnknown {
  COM_INTERFACE_IID("9BFBBC02-EFF1-101A-84ED-00AA00341D07");
  virtual HRESULT OnChanged(DISPID id) = 0;
  virtual HRESULT OnRequestEdit(DISPID id) = 0;

 protected:
  ~IPropertyNotifySink() = default;
};

#undef COM_INTERFACE_IID

// Platform-style names for each kIid. Being inline constexpr, each has one definition shared by
// every translation unit, and because each equals kIid, FindInMap matches whichever spelling an
// entry used.
inline constexpr IID IID_IOleWindow = IOleWindow::kIid;
inline constexpr IID IID_IOleClientSite = IOleClientSite::kIid;
inline constexpr IID IID_IOleInPlaceSite = IOleInPlaceSite::kIid;
inline constexpr IID IID_IOleObject = IOleObject::kIid;
inline constexpr IID IID_IOleInPlaceObject = IOleInPlaceObject::kIid;
inline constexpr IID IID_IOleInPlaceObjectWindowless = IOleInPlaceObjectWindowless::kIid;
inline constexpr IID IID_IOleInPlaceActiveObject = IOleInPlaceActiveObject::kIid;
inline constexpr IID IID_IViewObject = IViewObject::kIid;
inline constexpr IID IID_IViewObject2 = IViewObject2::kIid;
inline constexpr IID IID_IViewObjectEx = IViewObjectEx::kIid;
inline constexpr IID IID_IPersist = IPersist::kIid;
inline constexpr IID IID_IPersistStreamInit = IPersistStreamInit::kIid;
inline constexpr IID IID_IPersistStorage = IPersistStorage::kIid;
inline constexpr IID IID_IDataObject = IDataObject::kIid;
inline constexpr IID IID_ISpecifyPropertyPages = ISpecifyPropertyPages::kIid;
inline constexpr IID IID_IObjectSafety = IObjectSafety::kIid;
inline constexpr IID IID_ISupportErrorInfo = ISupportErrorInfo::kIid;
inline constexpr IID IID_IProvideClassInfo = IProvideClassInfo::kIid;
inline constexpr IID IID_IProvideClassInfo2 = IProvideClassInfo2::kIid;
inline constexpr IID IID_IQuickActivate = IQuickActivate::kIid;
inline constexpr IID IID_IOleControl = IOleControl::kIid;
inline constexpr IID IID_IPropertyNotifySink = IPropertyNotifySink::kIid;

// Component categories a control declares in its registration.
inline constexpr GUID CATID_SafeForScripting = com::GuidLiteral("7DD95801-9882-11CF-9FA9-00AA006C42C4");
// Category identifiers a control lists under its class key during registration.
inline constexpr GUID CATID_SafeForInitializing = com::GuidLiteral("7DD95802-9882-11CF-9FA9-00AA006C42C4");

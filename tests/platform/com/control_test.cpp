/*
 * Exercises the COM control framework through a sample control that logs its window calls instead
 * of creating windows, paired with a scripted container site. SampleCtrl joins ControlBase, which
 * supplies the OLE control interfaces, with DispatchImpl for its one Ping method, and registers
 * one connection point through which Ping fires events. Tests activate, move, deactivate and close
 * the control through a container site, a bare parent window or the host helpers. They also check
 * interface identity, IObjectSafety options, the persisted byte layout, QuickActivate, aggregation
 * and the memory IStream. WindowLog keeps each create, move and destroy the base asks for, in
 * order, so a test can assert exactly which window operations a call caused.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/control_base.h"
#include "platform/com/control_site.h"
#include "platform/com/dispatch.h"

namespace {

constexpr CLSID kClsid = com::GuidLiteral("0F0E0D0C-0B0A-0908-0706-050403020100");
constexpr IID kEventsIid = com::GuidLiteral("0F0E0D0C-0B0A-0908-0706-050403020101");

struct ISample : IDispatch {
  static constexpr IID kIid = com::GuidLiteral("0F0E0D0C-0B0A-0908-0706-050403020102");
  virtual HRESULT Ping(LONG value, LONG* result) = 0;
};

// These are the class data handed to ControlBase: class id, events IID, which IProvideClassInfo2
// reports as default source, primary dispatch IID, name, misc status that QuickActivate returns,
// and the supported IObjectSafety options.
const com::ControlClassInfo kInfo{&kClsid, &kEventsIid, &ISample::kIid, "Sample Class", 0x20191,
                                  INTERFACESAFE_FOR_UNTRUSTED_CALLER |
                                      INTERFACESAFE_FOR_UNTRUSTED_DATA};

struct WindowLog {
  std::vector<std::string> calls;
  HWND parent = nullptr;
  RECT rect{};
};

// A control whose window is a fake handle: the log shows what the base asked of it.
class SampleCtrl : public com::ControlBase, public com::DispatchImpl<SampleCtrl, ISample> {
 public:
  // The connection point takes the control's identity and the events IID. It is registered through
  // AddConnectionPoint so that QuickActivate and the connection-point helpers can reach it.
  explicit SampleCtrl(WindowLog* log)
      : ControlBase(kInfo), events_(Identity(), this, kEventsIid), log_(log) {
    AddConnectionPoint(&events_);
  }
  // The control's own map is searched first and answers ISample both for its own IID and for
  // IID_IDispatch. Every other IID falls through to ControlBase.
  IUnknown* FindInterface(REFIID riid) override {
    static constexpr com::InterfaceEntry<SampleCtrl> kMap[] = {
        com::Entry<SampleCtrl, ISample>(), com::Entry<SampleCtrl, ISample>(IID_IDispatch)};
    if (IUnknown* found = com::FindInMap(this, kMap, riid)) return found;
    return ControlBase::FindInterface(riid);
  }
  static std::span<const com::DispMember> DispatchMembers() {
    static constexpr com::DispMember kMembers[] = {
        com::DispMethod<SampleCtrl, &SampleCtrl::Ping>("Ping", 1)};
    return kMembers;
  }
  // Ping echoes the value as its result and fires event DISPID 1 with the value as the only
  // argument. The firing HRESULT becomes Ping's.
  HRESULT Ping(LONG value, LONG* result) override {
    *result = value;
    return events_.FireLongs(1, {value});
  }

 protected:
  // Returns a fixed fake handle and records the parent and rect the base chose, so tests can check
  // where the window would have gone.
  HRESULT CreateControlWindow(HWND parent, const RECT& rect, HWND* window) override {
    log_->calls.push_back("create");
    log_->parent = parent;
    log_->rect = rect;
    *window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5000));
    return S_OK;
  }
  void DestroyControlWindow() override { log_->calls.push_back("destroy"); }
  void MoveControlWindow(const RECT& rect) override {
    log_->calls.push_back("move");
    log_->rect = rect;
  }

 private:
  com::ConnectionPoint events_;
  WindowLog* log_;
};

// A container site: client site and in-place site over a fake parent window.
class Site : public com::ObjectRoot, public IOleClientSite, public IOleInPlaceSite {
 public:
  // IOleWindow is answered by the IOleInPlaceSite part, whose GetWindow reports the fake parent.
  IUnknown* FindInterface(REFIID riid) override {
    static constexpr com::InterfaceEntry<Site> kMap[] = {
        com::Entry<Site, IOleClientSite>(), com::Entry<Site, IOleInPlaceSite>(),
        com::Entry<Site, IOleInPlaceSite>(IID_IOleWindow)};
    return com::FindInMap(this, kMap, riid);
  }
  HRESULT SaveObject() override { ++saves; return S_OK; }
  HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  HRESULT GetContainer(IOleContainer**) override { return E_NOINTERFACE; }
  HRESULT ShowObject() override { return S_OK; }
  HRESULT OnShowWindow(BOOL) override { return S_OK; }
  HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }
  HRESULT GetWindow(HWND* window) override {
    *window = parent;
    return S_OK;
  }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT CanInPlaceActivate() override { return S_OK; }
  HRESULT OnInPlaceActivate() override { ++activations; return S_OK; }
  HRESULT OnUIActivate() override { return S_OK; }
  // Always gives a null frame and document window, and the same 10,20,330,260 rectangle for both
  // position and clip, which is why activation through this site logs right == 330.
  HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                           LPRECT clip, OLEINPLACEFRAMEINFO*) override {
    *frame = nullptr;
    *doc = nullptr;
    *pos = *clip = RECT{10, 20, 330, 260};
    return S_OK;
  }
  HRESULT Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT OnUIDeactivate(BOOL) override { return S_OK; }
  HRESULT OnInPlaceDeactivate() override { ++deactivations; return S_OK; }
  HRESULT DiscardUndoState() override { return E_NOTIMPL; }
  HRESULT DeactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT OnPosRectChange(LPCRECT) override { return S_OK; }

  HWND parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4000));
  // SaveObject, OnInPlaceActivate and OnInPlaceDeactivate bump these counters, so tests can check
  // how often the control called back.
  int activations = 0, deactivations = 0, saves = 0;
};

class ControlTest : public ::testing::Test {
 protected:
  // The trailing &log_ is forwarded to SampleCtrl's constructor. log_ is declared before control_,
  // so it is destroyed after the control and is still valid if the control's last release logs
  // "destroy".
  void SetUp() override {
    ASSERT_EQ(com::ComObject<SampleCtrl>::CreateInstance(nullptr, IID_IUnknown,
                                                         control_.receive_void(), &log_),
              S_OK);
    ASSERT_EQ(com::ComObject<Site>::Create(nullptr, &site_), S_OK);
  }
  template <class I>
  com::ComPtr<I> As() {
    return control_.As<I>();
  }
  WindowLog log_;
  com::ComPtr<IUnknown> control_;
  com::ComPtr<com::ComObject<Site>> site_;
};

// COM identity rule: asking any interface for IUnknown must give the same pointer as the object's
// own IUnknown.
TEST_F(ControlTest, AnswersTheControlInterfacesWithOneIdentity) {
  const IID* expected[] = {
      &ISample::kIid,          &IID_IDispatch,          &IID_IViewObjectEx,
      &IID_IViewObject2,       &IID_IViewObject,        &IID_IOleInPlaceObjectWindowless,
      &IID_IOleInPlaceObject,  &IID_IOleWindow,         &IID_IOleInPlaceActiveObject,
      &IID_IOleControl,        &IID_IOleObject,         &IID_IPersistStreamInit,
      &IID_IPersist,           &IID_ISupportErrorInfo,  &IID_IConnectionPointContainer,
      &IID_IQuickActivate,     &IID_IProvideClassInfo,  &IID_IProvideClassInfo2,
      &IID_IObjectSafety,
  };
  for (const IID* iid : expected) {
    com::ComPtr<IUnknown> itf;
    ASSERT_EQ(control_->QueryInterface(*iid, itf.receive_void()), S_OK) << com::FormatGuid(*iid);
    com::ComPtr<IUnknown> identity;
    ASSERT_EQ(itf->QueryInterface(IID_IUnknown, identity.receive_void()), S_OK);
    EXPECT_EQ(identity.get(), control_.get());
  }
  com::ComPtr<IUnknown> none;
  // An unsupported IID fails with E_NOINTERFACE and leaves the out pointer null.
  EXPECT_EQ(control_->QueryInterface(IID_IClassFactory, none.receive_void()), E_NOINTERFACE);
  EXPECT_EQ(none.get(), nullptr);

  auto errors = As<ISupportErrorInfo>();
  // Rich error info is claimed for ISample only, not for plain IDispatch.
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(ISample::kIid), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  GUID source{};
  EXPECT_EQ(As<IProvideClassInfo2>()->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_EQ(source, kEventsIid);
}

TEST_F(ControlTest, ObjectSafetyOptions) {
  auto safety = As<IObjectSafety>();
  // enabled starts at 9 so the test can tell whether the call wrote it.
  DWORD supported = 0, enabled = 9;
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  // The supported value is the two INTERFACESAFE flags from kInfo, which make 3, and nothing is
  // enabled until it is set.
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                              INTERFACESAFE_FOR_UNTRUSTED_CALLER),
            S_OK);
  // Option 4 is not among the supported ones, so the request fails and the caller flag set before
  // stays enabled (value 1).
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 4, 4), E_FAIL);
  safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled);
  EXPECT_EQ(enabled, 1u);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IClassFactory, &supported, &enabled),
            E_NOINTERFACE);
}

TEST_F(ControlTest, InPlaceActivationCreatesMovesAndDestroysTheWindow) {
  auto object = As<IOleObject>();
  ASSERT_EQ(object->SetClientSite(site_.get()), S_OK);
  // With a client site set, in-place activation takes the parent from the site's GetWindow and the
  // rect from GetWindowContext. It then creates the window once and calls OnInPlaceActivate.
  ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"create"}));
  EXPECT_EQ(log_.parent, site_->parent);
  EXPECT_EQ(log_.rect.right, 330);
  EXPECT_EQ(site_->activations, 1);

  auto in_place = As<IOleInPlaceObject>();
  HWND window = nullptr;
  ASSERT_EQ(in_place->GetWindow(&window), S_OK);
  EXPECT_EQ(window, reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5000)));
  RECT bigger{0, 0, 800, 600};
  // SetObjectRects moves the existing window, which logs the first "move".
  ASSERT_EQ(in_place->SetObjectRects(&bigger, &bigger), S_OK);
  EXPECT_EQ(log_.rect.bottom, 600);
  // Showing again while active only moves.
  ASSERT_EQ(object->DoVerb(OLEIVERB_SHOW, nullptr, site_.get(), 0, nullptr, nullptr), S_OK);
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"create", "move", "move"}));

  // Deactivating destroys the window and notifies the site once. After that GetWindow fails
  // because no window exists.
  ASSERT_EQ(in_place->InPlaceDeactivate(), S_OK);
  EXPECT_EQ(log_.calls.back(), "destroy");
  EXPECT_EQ(site_->deactivations, 1);
  EXPECT_EQ(in_place->GetWindow(&window), E_FAIL);
  // An unknown verb number is refused with OLEOBJ_E_INVALIDVERB.
  EXPECT_EQ(object->DoVerb(42, nullptr, site_.get(), 0, nullptr, nullptr), OLEOBJ_E_INVALIDVERB);
}

TEST_F(ControlTest, ActivationWithoutAnInPlaceSiteUsesTheGivenParent) {
  auto object = As<IOleObject>();
  HWND parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4444));
  RECT rect{1, 2, 3, 4};
  // With neither a site nor a parent window there is nowhere to put the window, so the verb is
  // refused. Passing hwndParent and the rect lets activation go ahead without any site.
  EXPECT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, nullptr, &rect),
            E_INVALIDARG);
  ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent, &rect), S_OK);
  EXPECT_EQ(log_.parent, parent);
  EXPECT_EQ(log_.rect.bottom, 4);
  // Releasing the last reference while active takes the window down.
  object.reset();
  // Both references are dropped, and the last release tears down the still-active window, so the
  // log holds only create and destroy.
  control_.reset();
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"create", "destroy"}));
}

TEST_F(ControlTest, CloseSavesWhenDirtyAndDeactivates) {
  auto object = As<IOleObject>();
  object->SetClientSite(site_.get());
  // Activates through the client site set just before, so Close has a window to take down.
  object->DoVerb(OLEIVERB_PRIMARY, nullptr, nullptr, 0, nullptr, nullptr);
  SIZEL extent{100, 200};
  // Setting the extent marks the control dirty, so Close with OLECLOSE_SAVEIFDIRTY calls the
  // site's SaveObject once before destroying the window.
  ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
  ASSERT_EQ(object->Close(OLECLOSE_SAVEIFDIRTY), S_OK);
  EXPECT_EQ(site_->saves, 1);
  EXPECT_EQ(log_.calls.back(), "destroy");
  // Detaches the site from the control before the fixture releases both.
  object->SetClientSite(nullptr);
}

TEST_F(ControlTest, PersistenceKeepsTheExtent) {
  auto persist = As<IPersistStreamInit>();
  ASSERT_EQ(persist->InitNew(), S_OK);
  SIZEL extent{1234, 5678};
  As<IOleObject>()->SetExtent(DVASPECT_CONTENT, &extent);
  // IsDirty gives S_OK after the extent changes. Save with fClearDirty TRUE resets it to S_FALSE.
  EXPECT_EQ(persist->IsDirty(), S_OK);
  com::ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.receive()), S_OK);
  ASSERT_EQ(persist->Save(stream.get(), TRUE), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  auto bytes = com::ReadAllBytes(stream.get());
  // The saved form is 12 bytes: a 2-byte version, low byte first, then two zero bytes, then cx and
  // cy as 4-byte little-endian values.
  EXPECT_EQ(bytes, (std::vector<BYTE>{0x00, 0x09, 0, 0, 0xD2, 0x04, 0, 0, 0x2E, 0x16, 0, 0}));

  WindowLog other_log;
  com::ComPtr<IPersistStreamInit> other;
  ASSERT_EQ(com::ComObject<SampleCtrl>::CreateInstance(nullptr, IID_IPersistStreamInit,
                                                       other.receive_void(), &other_log),
            S_OK);
  LARGE_INTEGER start{};
  start.QuadPart = 0;
  // Save left the position at the end of the stream, so it is rewound before a second control
  // loads from it.
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(other->Load(stream.get()), S_OK);
  SIZEL loaded{};
  other.As<IOleObject>()->GetExtent(DVASPECT_CONTENT, &loaded);
  EXPECT_EQ(loaded.cx, 1234);
  EXPECT_EQ(loaded.cy, 5678);

  // A newer version and a short stream are refused; the extent stays.
  bytes[0] = 0x01;  // version 0x0901
  com::ComPtr<IStream> newer;
  com::CreateMemoryStream(bytes, newer.receive());
  EXPECT_EQ(other->Load(newer.get()), E_FAIL);
  com::ComPtr<IStream> short_stream;
  // Only 8 bytes remain, so cy is missing. The failed loads leave the extent loaded before in
  // place.
  com::CreateMemoryStream(std::span<const BYTE>(bytes.data(), 8), short_stream.receive());
  EXPECT_TRUE(FAILED(other->Load(short_stream.get())));
  other.As<IOleObject>()->GetExtent(DVASPECT_CONTENT, &loaded);
  EXPECT_EQ(loaded.cx, 1234);
  // An older version is accepted.
  bytes[0] = 0x00;
  // Version 0x0800 is older and is accepted. Byte 4 set to 0x01, next to the 0x04 still in byte 5,
  // makes cx 0x401.
  bytes[1] = 0x08;
  bytes[4] = 0x01;
  com::ComPtr<IStream> older;
  com::CreateMemoryStream(bytes, older.receive());
  EXPECT_EQ(other->Load(older.get()), S_OK);
  other.As<IOleObject>()->GetExtent(DVASPECT_CONTENT, &loaded);
  EXPECT_EQ(loaded.cx, 0x401);
}

TEST_F(ControlTest, QuickActivateConnectsTheEventSink) {
  std::vector<LONG> seen;
  com::ComPtr<com::ComObject<com::EventSink>> sink;
  com::ComObject<com::EventSink>::Create(nullptr, &sink, kEventsIid,
                                         [&](DISPID, DISPPARAMS* params) -> HRESULT {
                                           seen.push_back(params->rgvarg[0].lVal);
                                           return S_OK;
                                         });
  // QuickActivate takes the client site and the event sink from QACONTAINER in one call. cbSize is
  // filled in on both structures as the interface expects.
  QACONTAINER container{};
  container.cbSize = sizeof container;
  container.pClientSite = site_.get();
  container.pUnkEventSink = static_cast<IDispatch*>(sink.get());
  QACONTROL control{};
  control.cbSize = sizeof control;
  ASSERT_EQ(As<IQuickActivate>()->QuickActivate(&container, &control), S_OK);
  // A nonzero cookie shows the sink was connected to the events connection point, and dwMiscStatus
  // repeats the value from kInfo.
  EXPECT_NE(control.dwEventCookie, 0u);
  EXPECT_EQ(control.dwMiscStatus, 0x20191u);
  com::Variant args[] = {com::Variant(5)};
  com::Variant result;
  // Lower-case "ping" resolves because names match without case. Ping then fires event 1, whose
  // single argument 5 reaches the sink.
  ASSERT_EQ(com::InvokeByName(As<IDispatch>().get(), "ping", args, &result), S_OK);
  EXPECT_EQ(seen, (std::vector<LONG>{5}));
  As<IOleObject>()->SetClientSite(nullptr);
}

TEST_F(ControlTest, HostHelpersActivateMoveCloseAndConnect) {
  HWND host = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7000));
  com::ComPtr<com::ComObject<com::ControlSite>> site;
  // ControlSite acts as a host container over the given window and rectangle, so activation logs
  // 0x7000 as the parent and a right edge of 640.
  ASSERT_EQ(com::ComObject<com::ControlSite>::Create(nullptr, &site, host, RECT{0, 0, 640, 480}),
            S_OK);
  ASSERT_EQ(com::ActivateControl(control_.get(), site.get()), S_OK);
  EXPECT_TRUE(site->IsActive());
  EXPECT_EQ(log_.parent, host);
  EXPECT_EQ(log_.rect.right, 640);
  ASSERT_EQ(com::MoveControl(control_.get(), RECT{0, 0, 320, 240}), S_OK);
  EXPECT_EQ(log_.rect.right, 320);

  std::vector<DISPID> seen;
  com::ComPtr<com::ComObject<com::EventSink>> sink;
  com::ComObject<com::EventSink>::Create(nullptr, &sink, kEventsIid,
                                         [&](DISPID id, DISPPARAMS*) -> HRESULT {
                                           seen.push_back(id);
                                           return S_OK;
                                         });
  DWORD cookie = 0;
  // ConnectEvents hands out the cookie that DisconnectEvents needs. After the disconnect, the
  // second Ping reaches no sink and seen stays at one entry.
  ASSERT_EQ(com::ConnectEvents(control_.get(), kEventsIid, static_cast<IDispatch*>(sink.get()),
                               &cookie),
            S_OK);
  com::Variant args[] = {com::Variant(1)};
  com::Variant result;
  com::InvokeByName(As<IDispatch>().get(), "Ping", args, &result);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(com::DisconnectEvents(control_.get(), kEventsIid, cookie), S_OK);
  com::InvokeByName(As<IDispatch>().get(), "Ping", args, &result);
  EXPECT_EQ(seen.size(), 1u);

  // CloseControl deactivates through the site, which then reports itself inactive, and the window
  // is destroyed.
  ASSERT_EQ(com::CloseControl(control_.get()), S_OK);
  EXPECT_FALSE(site->IsActive());
  EXPECT_EQ(log_.calls.back(), "destroy");
}

// An outer object that exposes the aggregated control's interfaces as its own.
class Outer : public com::ObjectRoot, public IPersist {
 public:
  // IUnknown and IPersist are answered by the outer object itself. Every other IID is passed on to
  // the aggregated inner object when there is one.
  IUnknown* FindInterface(REFIID riid) override {
    if (riid == IID_IUnknown || riid == IID_IPersist) return static_cast<IPersist*>(this);
    com::ComPtr<IUnknown> found;
    if (!inner || FAILED(inner->QueryInterface(riid, found.receive_void()))) return nullptr;
    return found.get();  // the reference taken was on this object; the pointer stays valid
  }
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  com::ComPtr<IUnknown> inner;
};

TEST(Aggregation, InnerInterfacesBelongToTheOuterObject) {
  WindowLog log;
  com::ComPtr<com::ComObject<Outer>> outer;
  ASSERT_EQ(com::ComObject<Outer>::Create(nullptr, &outer), S_OK);
  IUnknown* outer_unknown = static_cast<IPersist*>(outer.get());
  // Aggregated creation may ask only for IID_IUnknown, as COM requires, so IID_IDispatch is
  // refused with CLASS_E_NOAGGREGATION.
  EXPECT_EQ(com::ComAggObject<SampleCtrl>::CreateInstance(nullptr, outer_unknown, IID_IDispatch,
                                                          outer->inner.receive_void(), &log),
            CLASS_E_NOAGGREGATION);
  ASSERT_EQ(com::ComAggObject<SampleCtrl>::CreateInstance(nullptr, outer_unknown, IID_IUnknown,
                                                          outer->inner.receive_void(), &log),
            S_OK);
  com::ComPtr<IOleObject> object;
  // Outer has no IOleObject of its own, so this reaches the inner control through
  // Outer::FindInterface.
  ASSERT_EQ(outer_unknown->QueryInterface(IID_IOleObject, object.receive_void()), S_OK);
  // Asking the inner interface for IUnknown or IPersist reaches the outer object.
  com::ComPtr<IUnknown> identity;
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, identity.receive_void()), S_OK);
  EXPECT_EQ(identity.get(), outer_unknown);
  com::ComPtr<IDispatch> dispatch;
  ASSERT_EQ(object->QueryInterface(IID_IDispatch, dispatch.receive_void()), S_OK);
  com::Variant args[] = {com::Variant(3)};
  com::Variant result;
  // The inner control's dispatch table runs Ping, which echoes 3, even though identity belongs to
  // the outer object.
  EXPECT_EQ(com::InvokeByName(dispatch.get(), "Ping", args, &result), S_OK);
  EXPECT_EQ(result.lVal, 3);
  // Interfaces obtained through the aggregate are released first, and the outer object's hold on
  // the inner one goes last.
  object.reset();
  dispatch.reset();
  identity.reset();
  outer->inner.reset();  // the outer object lets go of the inner one
}

TEST(MemoryStream, SeekReadWriteAndClone) {
  com::ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.receive()), S_OK);
  const BYTE data[] = {1, 2, 3, 4, 5};
  ULONG done = 0;
  ASSERT_EQ(stream->Write(data, 5, &done), S_OK);
  LARGE_INTEGER move{};
  move.QuadPart = -2;
  ULARGE_INTEGER position{};
  // Seeking -2 from the end of 5 bytes lands at position 3.
  ASSERT_EQ(stream->Seek(move, STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position.QuadPart, 3u);
  com::ComPtr<IStream> clone;
  // The clone starts at the same position 3, so its read gets only bytes 4 and 5 and returns
  // S_FALSE for the short read.
  ASSERT_EQ(stream->Clone(clone.receive()), S_OK);
  BYTE out[4] = {};
  EXPECT_EQ(clone->Read(out, 4, &done), S_FALSE);  // only two bytes left
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(out[0], 4);
  // From position 3, -10 would go before the start, and INT64_MIN and INT64_MAX overflow the
  // offset arithmetic, so each seek fails.
  for (LONGLONG bad : {LONGLONG{-10}, INT64_MIN, INT64_MAX}) {
    move.QuadPart = bad;
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_CUR, nullptr), STG_E_INVALIDFUNCTION);
  }
  // 7 is not a STREAM_SEEK origin, so the seek fails whatever offset is left in move.
  EXPECT_EQ(stream->Seek(move, 7, nullptr), STG_E_INVALIDFUNCTION);
  // A non-null handle is refused with E_INVALIDARG. The other calls pass null so the stream
  // allocates its own memory.
  EXPECT_EQ(CreateStreamOnHGlobal(reinterpret_cast<void*>(1), TRUE, stream.receive()),
            E_INVALIDARG);
}

}  // namespace

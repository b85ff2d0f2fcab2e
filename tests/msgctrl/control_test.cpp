// The control as a container sees it: its interfaces, error info and safety, saved state,
// in-place window and drawing, aggregation and the library's lock count.
#include <array>
#include <vector>

#include "platform/com/control_site.h"
#include "platform/com/stream.h"
#include "platform/gfx/gdi.h"
#include "platform/win/window.h"
#include "tests/msgctrl/plotlet_library.h"
#include "tests/msgctrl/recording_window.h"

namespace {

// Each test gets a new control from the one library object that PlotletLibrary::Get returns, so
// the library's count of live objects is shared by every test in the process.
class PlotletControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = library_.CreateControl();
    ASSERT_TRUE(control_);
  }
  const PlotletLibrary& library_ = PlotletLibrary::Get();
  com::ComPtr<IUnknown> control_;
};

TEST_F(PlotletControlTest, AnswersItsInterfacesWithOneIdentity) {
  const IID* interfaces[] = {
      &IID_IMsgCtrl,          &IID_IDispatch,          &IID_IViewObjectEx,
      &IID_IViewObject2,      &IID_IViewObject,        &IID_IOleInPlaceObjectWindowless,
      &IID_IOleInPlaceObject, &IID_IOleWindow,         &IID_IOleInPlaceActiveObject,
      &IID_IOleControl,       &IID_IOleObject,         &IID_IPersistStreamInit,
      &IID_IPersist,          &IID_ISupportErrorInfo,  &IID_IConnectionPointContainer,
      &IID_IQuickActivate,    &IID_IProvideClassInfo,  &IID_IProvideClassInfo2,
      &IID_IObjectSafety,
  };
  for (const IID* iid : interfaces) {
    com::ComPtr<IUnknown> itf;
    // COM's identity rule: asking any interface for IUnknown must give the same pointer as the
    // control's own IUnknown, so the raw pointers are compared.
    ASSERT_EQ(control_->QueryInterface(*iid, itf.receive_void()), S_OK) << com::FormatGuid(*iid);
    com::ComPtr<IUnknown> identity;
    ASSERT_EQ(itf->QueryInterface(IID_IUnknown, identity.receive_void()), S_OK);
    EXPECT_EQ(identity.get(), control_.get());
  }
  CLSID clsid{};
  EXPECT_EQ(control_.As<IPersistStreamInit>()->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, plotlet::kMsgCtrlClsid);
  GUID events{};
  EXPECT_EQ(control_.As<IProvideClassInfo2>()->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
  EXPECT_EQ(events, plotlet::kMsgCtrlEventsIid);
  com::ComPtr<IConnectionPoint> point;
  // The events interface named as the default source must also have a connection point in the
  // container.
  EXPECT_EQ(control_.As<IConnectionPointContainer>()->FindConnectionPoint(plotlet::kMsgCtrlEventsIid,
                                                                          point.receive()),
            S_OK);
  DWORD misc = 0;
  EXPECT_EQ(control_.As<IOleObject>()->GetMiscStatus(DVASPECT_CONTENT, &misc), S_OK);
  EXPECT_EQ(misc, 131473u);
}

TEST_F(PlotletControlTest, RichErrorsOnlyForItsOwnInterface) {
  auto errors = control_.As<ISupportErrorInfo>();
  // Only IMsgCtrl answers S_OK; the standard interfaces the control also answers give S_FALSE.
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IMsgCtrl), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IOleObject), S_FALSE);
}

TEST_F(PlotletControlTest, IsSafeForUntrustedCallersAndData) {
  auto safety = control_.As<IObjectSafety>();
  DWORD supported = 0, enabled = 0;
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  // The supported mask is 3. Enabling both of its bits is accepted, while a request for bit 4,
  // outside that mask, fails.
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3), S_OK);
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(enabled, 3u);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 4, 4), E_FAIL);  // not offered
}

// Each word becomes four bytes, low byte first, as the control saves them. 0x0900 gives 00 09 00
// 00, so three words make the 12 bytes of a saved state.
std::vector<BYTE> Words(std::initializer_list<uint32_t> words) {
  std::vector<BYTE> bytes;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(w >> (8 * i)));
  return bytes;
}

// Checks with EXPECT rather than ASSERT, since ASSERT cannot return from a function that yields a
// value. Without IOleObject the result stays {0, 0}.
SIZEL ExtentOf(IUnknown* control) {
  SIZEL size{};
  com::ComPtr<IOleObject> object;
  EXPECT_EQ(control->QueryInterface(IID_IOleObject, object.receive_void()), S_OK);
  if (object) {
    EXPECT_EQ(object->GetExtent(DVASPECT_CONTENT, &size), S_OK);
  }
  return size;
}

TEST_F(PlotletControlTest, SavesItsExtentAndRefusesNewerStreams) {
  // A new control starts at 5080 by 5080, the extent that the refused loads below must leave
  // untouched.
  EXPECT_EQ(ExtentOf(control_.get()).cx, 5080);
  EXPECT_EQ(ExtentOf(control_.get()).cy, 5080);
  SIZEL extent{1234, 5678};
  ASSERT_EQ(control_.As<IOleObject>()->SetExtent(DVASPECT_CONTENT, &extent), S_OK);

  com::ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.receive()), S_OK);
  ASSERT_EQ(control_.As<IPersistStreamInit>()->Save(stream.get(), TRUE), S_OK);
  // The saved stream is the version word 0x0900 followed by cx and cy as set just above.
  EXPECT_EQ(com::ReadAllBytes(stream.get()), Words({0x0900, 1234, 5678}));

  struct Case {
    const char* label;
    std::vector<BYTE> bytes;
    HRESULT expected;
    SIZEL extent_after;
  };
  // Each case loads into a new control. Version words 0x0900 and 0x0800 are read and 0x0901 is
  // refused. Seven bytes are too few for the 12-byte state. Both failures keep the default extent.
  const Case cases[] = {
      {"saved by us", Words({0x0900, 1234, 5678}), S_OK, {1234, 5678}},
      {"older version", Words({0x0800, 10, 20}), S_OK, {10, 20}},
      {"newer version", Words({0x0901, 10, 20}), E_FAIL, {5080, 5080}},
      {"short", std::vector<BYTE>(7, 0), E_FAIL, {5080, 5080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    com::ComPtr<IUnknown> fresh = library_.CreateControl();
    com::ComPtr<IStream> input;
    ASSERT_EQ(com::CreateMemoryStream(c.bytes, input.receive()), S_OK);
    HRESULT hr = fresh.As<IPersistStreamInit>()->Load(input.get());
    // Only success or failure is compared, not the exact code.
    EXPECT_EQ(SUCCEEDED(hr), SUCCEEDED(c.expected));
    SIZEL after = ExtentOf(fresh.get());
    EXPECT_EQ(after.cx, c.extent_after.cx);
    EXPECT_EQ(after.cy, c.extent_after.cy);
  }
}

TEST_F(PlotletControlTest, InPlaceWindowIsAChildAtTheSiteRectangle) {
  RecordingWindow host;
  com::ComPtr<com::ComObject<com::ControlSite>> site;
  // A site rectangle from 10,20 to 330,260 should give a child placed at 10,20 with a client area
  // of 320 by 240.
  ASSERT_EQ(com::ComObject<com::ControlSite>::Create(nullptr, &site, host.m_hWnd, RECT{10, 20, 330, 260}), S_OK);
  ASSERT_EQ(com::ActivateControl(control_.get(), site.get()), S_OK);

  HWND window = nullptr;
  ASSERT_EQ(control_.As<IOleInPlaceObject>()->GetWindow(&window), S_OK);
  EXPECT_EQ(::GetParent(window), host.m_hWnd);
  EXPECT_EQ(static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE)) & 0xFF000000u, 0x56000000u);
  RECT rect{};
  ASSERT_TRUE(::GetWindowRect(window, &rect));
  ::ScreenToClient(host.m_hWnd, reinterpret_cast<POINT*>(&rect.left));
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 20);
  ASSERT_TRUE(::GetClientRect(window, &rect));
  EXPECT_EQ(rect.right, 320);
  EXPECT_EQ(rect.bottom, 240);

  ASSERT_EQ(com::MoveControl(control_.get(), RECT{0, 0, 100, 50}), S_OK);
  ASSERT_TRUE(::GetClientRect(window, &rect));
  EXPECT_EQ(rect.right, 100);
  EXPECT_EQ(rect.bottom, 50);

  // The control's own window is live, so it can be its own owner.
  auto relay = control_.As<IMsgCtrl>();
  EXPECT_EQ(relay->SetOwnerHwnd(LongFromHwnd(window)), S_OK);
  EXPECT_EQ(relay->NotSupportBrowser(9), S_OK);

  ASSERT_EQ(com::CloseControl(control_.get()), S_OK);
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_EQ(relay->NotSupportBrowser(9), S_OK);  // its window is gone: ignored
}

// A memory drawing context of one colour.
struct Canvas {
  // Fills the whole bitmap, so any pixel that Draw leaves untouched keeps the fill colour.
  Canvas(int w, int h, COLORREF fill) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(dc, w, h);
    old = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(fill);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
  }
  // The original object is put back before the DC and the bitmap are deleted, since DeleteObject
  // fails on a bitmap still selected into a DC.
  ~Canvas() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  // 0x00RRGGBB of every pixel, rows top down.
  std::vector<uint32_t> Pixels() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // The first call, with no bits buffer, fills in the header. The format is then set to 32 bits
    // with a negative height, so rows come top down.
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, height, nullptr, &info, DIB_RGB_COLORS), height);
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biHeight = -height;
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, height, out.data(), &info, DIB_RGB_COLORS), height);
    // Clearing the top byte leaves 0x00RRGGBB, so RGB(0, 0, 255) reads back as 0x0000FF.
    for (uint32_t& p : out) p &= 0xFFFFFFu;
    return out;
  }
  int width, height;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

TEST_F(PlotletControlTest, DrawsAFrameAndItsCaptionInsideTheBounds) {
  constexpr uint32_t kBlue = 0x0000FF;
  Canvas canvas(200, 80, RGB(0, 0, 255));
  const RECT bounds{20, 10, 70, 60};  // narrower than the caption: it must be cut at the bounds
  ASSERT_EQ(control_.As<IViewObject>()->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.dc,
                                             &bounds, nullptr, nullptr, 0),
            S_OK);
  const std::vector<uint32_t> pixels = canvas.Pixels();
  auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * canvas.width + x]; };
  EXPECT_EQ(at(20, 10), 0u);  // frame corners in the pen's black
  // Bounds include left and top but not right and bottom. For 20,10 to 70,60 the last pixel inside
  // is 69,59.
  EXPECT_EQ(at(69, 59), 0u);
  int dark_inside = 0;
  for (int y = 0; y < canvas.height; ++y) {
    for (int x = 0; x < canvas.width; ++x) {
      // The interior skips the one-pixel frame on each side; any non-white pixel there counts as
      // caption ink.
      const bool inside = x >= bounds.left && x < bounds.right && y >= bounds.top && y < bounds.bottom;
      if (!inside) {
        ASSERT_EQ(at(x, y), kBlue) << x << "," << y;  // nothing outside the bounds
      } else if (x > bounds.left && x < bounds.right - 1 && y > bounds.top && y < bounds.bottom - 1 &&
                 at(x, y) != 0xFFFFFF) {
        ++dark_inside;  // caption ink on the white interior
      }
    }
  }
  // More than 20 ink pixels show that the caption was drawn, while the check above keeps it within
  // the bounds.
  EXPECT_GT(dark_inside, 20);
}

// A bare controlling object for aggregation.
class Outer final : public IUnknown {
 public:
  // Answers IUnknown itself and passes every other request to the inner object's own IUnknown, as
  // the controlling object of an aggregate does.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown) {
      *object = this;
      AddRef();
      return S_OK;
    }
    return inner ? inner->QueryInterface(riid, object) : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  ULONG refs = 1;
  IUnknown* inner = nullptr;
};

TEST_F(PlotletControlTest, CanBeAggregated) {
  com::ComPtr<IClassFactory> factory;
  ASSERT_EQ(library_.get_class_object(plotlet::kMsgCtrlClsid, IID_IClassFactory, factory.receive_void()), S_OK);
  Outer outer;
  void* refused = nullptr;
  // COM lets an aggregated object be created only for IID_IUnknown, so any other interface asked
  // for with an outer object is refused.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IMsgCtrl, &refused), CLASS_E_NOAGGREGATION);
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  {
    com::ComPtr<IMsgCtrl> relay;
    ASSERT_EQ(outer.QueryInterface(IID_IMsgCtrl, relay.receive_void()), S_OK);
    // This is the 1 it starts with plus the AddRef that relay's QueryInterface passed on to the
    // outer object.
    EXPECT_EQ(outer.refs, 2u);  // the inner interface counts on the outer object
    com::ComPtr<IUnknown> identity;
    ASSERT_EQ(relay->QueryInterface(IID_IUnknown, identity.receive_void()), S_OK);
    EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&outer));
  }
  // The inner object is released only after the block has dropped relay and identity, since their
  // Releases go through the outer object.
  outer.inner->Release();
}

TEST_F(PlotletControlTest, LibraryCanUnloadOnlyWhenNothingIsAlive) {
  EXPECT_EQ(library_.can_unload_now(), S_FALSE);  // this test's control
  control_.reset();
  // Once control_ is reset, nothing this test made is alive, so the library may unload.
  EXPECT_EQ(library_.can_unload_now(), S_OK);
  com::ComPtr<IClassFactory> factory;
  ASSERT_EQ(library_.get_class_object(plotlet::kMsgCtrlClsid, IID_IClassFactory, factory.receive_void()), S_OK);
  EXPECT_EQ(library_.can_unload_now(), S_FALSE);
  factory.reset();
  EXPECT_EQ(library_.can_unload_now(), S_OK);
  void* none = nullptr;
  // A CLSID the library does not serve gets CLASS_E_CLASSNOTAVAILABLE.
  EXPECT_EQ(library_.get_class_object(IID_IDispatch, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
}

}  // namespace

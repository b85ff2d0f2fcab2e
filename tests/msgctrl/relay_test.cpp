// The relay itself: SetOwnerHwnd and NotSupportBrowser, through the interface and by name.
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "platform/win/window.h"
#include "tests/msgctrl/plotlet_library.h"
#include "tests/msgctrl/recording_window.h"
#include "tests/support/reference_tools.h"

namespace {

// What the owner must record for NotSupportBrowser(9): the version in wParam and a zero lParam.
const RecordedMessage kVersion9{0x040A, 9, 0};

class PlotletRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = PlotletLibrary::Get().CreateControl();
    ASSERT_TRUE(control_);
    // The control must answer both as IMsgCtrl and as IDispatch, since the tests call it directly
    // and by name.
    relay_ = control_.As<IMsgCtrl>();
    dispatch_ = control_.As<IDispatch>();
    ASSERT_TRUE(relay_ && dispatch_);
    // owner_ is created with the fixture, before SetUp runs.
    ASSERT_TRUE(owner_.IsWindow());
  }

  HRESULT CallByName(const char* name, const com::Variant& arg, UINT* argerr = nullptr) {
    const com::Variant args[] = {arg};
    // The single argument is passed as a one-element array; argerr, when given, receives the
    // position of an argument that failed conversion.
    return com::InvokeByName(dispatch_.get(), name, args, nullptr, argerr);
  }

  RecordingWindow owner_;
  com::ComPtr<IUnknown> control_;
  com::ComPtr<IMsgCtrl> relay_;
  com::ComPtr<IDispatch> dispatch_;
};

TEST_F(PlotletRelayTest, SendsToTheOwnerOnlyWhileOneIsSet) {
  // Without an owner the call still succeeds and simply sends nothing.
  EXPECT_EQ(relay_->NotSupportBrowser(9), S_OK);  // no owner yet
  EXPECT_TRUE(owner_.received.empty());

  EXPECT_EQ(relay_->SetOwnerHwnd(LongFromHwnd(owner_.m_hWnd)), S_OK);
  EXPECT_EQ(relay_->NotSupportBrowser(9), S_OK);
  EXPECT_EQ(owner_.received, std::vector<RecordedMessage>{kVersion9});

  // Zero clears the owner.
  EXPECT_EQ(relay_->SetOwnerHwnd(0), S_OK);
  EXPECT_EQ(relay_->NotSupportBrowser(9), S_OK);
  EXPECT_EQ(owner_.received.size(), 1u);  // nothing more after the owner was cleared
}

TEST_F(PlotletRelayTest, CarriesTheVersionAsGivenInWParam) {
  ASSERT_EQ(relay_->SetOwnerHwnd(LongFromHwnd(owner_.m_hWnd)), S_OK);
  ASSERT_EQ(relay_->NotSupportBrowser(0), S_OK);
  ASSERT_EQ(relay_->NotSupportBrowser(-1), S_OK);
  ASSERT_EQ(relay_->NotSupportBrowser(0x7FFFFFFF), S_OK);
  // -1 must arrive sign-extended, so every WPARAM bit is set, while 0x7FFFFFFF arrives unchanged.
  EXPECT_EQ(owner_.received, (std::vector<RecordedMessage>{
                                 {0x040A, 0, 0}, {0x040A, static_cast<WPARAM>(LONG{-1}), 0}, {0x040A, 0x7FFFFFFF, 0}}));
}

TEST_F(PlotletRelayTest, HandlesThatAreNotLiveWindowsAreIgnored) {
  HWND destroyed = nullptr;
  {
    // Its destructor destroys the window at the end of this block, leaving a handle value that
    // names no live window.
    RecordingWindow gone;
    destroyed = gone.m_hWnd;
  }
  ASSERT_FALSE(::IsWindow(destroyed));
  // A destroyed window, values never handed out, and the broadcast handle value.
  const LONG not_windows[] = {LongFromHwnd(destroyed), 0x7FFFFFF0, -1, 1, 0xFFFF};
  for (LONG handle : not_windows) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(relay_->SetOwnerHwnd(handle), S_OK);  // accepted as given
    EXPECT_EQ(relay_->NotSupportBrowser(9), S_OK);  // and nothing is sent
  }
  EXPECT_TRUE(owner_.received.empty());

  // A live owner set afterwards still works.
  ASSERT_EQ(relay_->SetOwnerHwnd(LongFromHwnd(owner_.m_hWnd)), S_OK);
  ASSERT_EQ(relay_->NotSupportBrowser(9), S_OK);
  // Exactly one record: none of the dead handles tried earlier reached owner_.
  EXPECT_EQ(owner_.received, std::vector<RecordedMessage>{kVersion9});
}

// Handle values of another process's windows, as that process prints them.
std::vector<LONG> ForeignWindowHandles(int count) {
  std::vector<LONG> handles;
  // The probe is started with the window count as its only argument.
  const std::string command = std::string(WINDOW_PROBE_PATH) + " " + std::to_string(count);
  std::istringstream printed(testsupport::run_command(command).output);
  // Reads whitespace-separated integers until the output ends or stops parsing; the caller checks
  // the count.
  for (LONG value = 0; printed >> value;) handles.push_back(value);
  return handles;
}

TEST_F(PlotletRelayTest, WindowsOfAnotherProcessAreNotLocalWindows) {
  // Windows here and there count from the same start: the probe's first windows have the
  // numbers this process's own windows would have without the process tag.
  RecordingWindow more_here[3];
  const std::vector<LONG> foreign = ForeignWindowHandles(64);
  ASSERT_EQ(foreign.size(), 64u);
  for (LONG handle : foreign) {
    SCOPED_TRACE(handle);
    // Each foreign value must name no window in this process before the relay is tried with it.
    EXPECT_FALSE(::IsWindow(HwndFromLong(handle)));
    EXPECT_EQ(relay_->SetOwnerHwnd(handle), S_OK);
    EXPECT_EQ(relay_->NotSupportBrowser(9), S_OK);
  }
  EXPECT_TRUE(owner_.received.empty());
  for (const RecordingWindow& window : more_here) EXPECT_TRUE(window.received.empty());
}

TEST_F(PlotletRelayTest, ByNameCoercesArgumentsToLong) {
  // A lower-case name still resolves, so lookup by name ignores case.
  ASSERT_EQ(CallByName("setownerhwnd", com::Variant(LongFromHwnd(owner_.m_hWnd))), S_OK);
  // A string argument is converted to the long 9 before the call.
  EXPECT_EQ(CallByName("NotSupportBrowser", com::Variant("9")), S_OK);  // BSTR "9"
  com::Variant as_short;
  as_short.vt = VT_I2;
  as_short.iVal = 9;
  EXPECT_EQ(CallByName("NOTSUPPORTBROWSER", as_short), S_OK);
  EXPECT_EQ(owner_.received, (std::vector<RecordedMessage>{kVersion9, kVersion9}));
}

TEST_F(PlotletRelayTest, ByNameReportsTheStandardErrors) {
  ASSERT_EQ(CallByName("SetOwnerHwnd", com::Variant(LongFromHwnd(owner_.m_hWnd))), S_OK);

  UINT argerr = 99;
  EXPECT_EQ(CallByName("NotSupportBrowser", com::Variant("nine"), &argerr), DISP_E_TYPEMISMATCH);
  // argerr points at the failing argument, index 0 of one.
  EXPECT_EQ(argerr, 0u);
  EXPECT_EQ(CallByName("NoSuchMethod", com::Variant(9)), DISP_E_UNKNOWNNAME);
  // Zero and two arguments are both rejected for a method that takes one.
  EXPECT_EQ(com::InvokeByName(dispatch_.get(), "NotSupportBrowser", std::span<const VARIANT>()),
            DISP_E_BADPARAMCOUNT);
  const com::Variant two[] = {com::Variant(9), com::Variant(9)};
  EXPECT_EQ(com::InvokeByName(dispatch_.get(), "NotSupportBrowser", two), DISP_E_BADPARAMCOUNT);
  const com::Variant one[] = {com::Variant(9)};
  // Dispatch id 3 belongs to no method; id 2 below is NotSupportBrowser, as
  // NamesMapToTheirDispatchIds checks.
  EXPECT_EQ(com::InvokeById(dispatch_.get(), 3, one), DISP_E_MEMBERNOTFOUND);
  EXPECT_TRUE(owner_.received.empty());  // no failed call sent anything

  EXPECT_EQ(com::InvokeById(dispatch_.get(), 2, one), S_OK);
  EXPECT_EQ(owner_.received, std::vector<RecordedMessage>{kVersion9});
}

TEST_F(PlotletRelayTest, NamesMapToTheirDispatchIds) {
  struct Case {
    const char16_t* name;
    DISPID id;
  };
  const Case cases[] = {{u"SetOwnerHwnd", 1}, {u"notsupportbrowser", 2}};
  for (const Case& c : cases) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
    // Preset to a value no method has, so a call that leaves id untouched fails the check.
    DISPID id = -7;
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0x409, &id), S_OK);
    EXPECT_EQ(id, c.id);
  }
}

}  // namespace

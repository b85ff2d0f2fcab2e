/*
 * Runs the relay as a fixed sequence of steps; each step that fails records its name and HRESULT
 * through Fail and returns the report at once. RelaySession owns the window, the control and the
 * site, so its destructor cleans up on every early return as well as on success. The order
 * matters: the host window's handle is needed for the site and for SetOwnerHwnd.
 */
#include "host/vxhost/relay_demo.h"

#include "platform/com/control_site.h"
#include "platform/com/dispatch.h"
#include "platform/com/loader.h"
#include "platform/com/variant.h"

namespace vxhost {
namespace {

constexpr RECT kControlRect{10, 10, 330, 250};

// Everything the run holds, released in the right order whatever step fails.
struct RelaySession {
  HostWindow window;
  com::ComPtr<IUnknown> control;
  com::ComPtr<com::ComObject<com::ControlSite>> site;

  // Closes the control before dropping the references to it and its site, destroys the window only
  // after both, then lets COM unload libraries no longer in use.
  ~RelaySession() {
    if (control) com::CloseControl(control.get());
    control.reset();
    site.reset();
    if (window.IsWindow()) window.DestroyWindow();
    CoFreeUnusedLibraries();
  }
};

HRESULT Fail(RelayReport* report, const char* step, HRESULT hr) {
  report->failed_step = step;
  // A step given a non-failing code, such as S_OK, still gets E_FAIL, so failed_step is never set
  // alongside a succeeding hr.
  report->hr = FAILED(hr) ? hr : E_FAIL;
  return report->hr;
}

}  // namespace

RelayReport RunRelay(const std::string& progid, LONG version) {
  RelayReport report;
  RelaySession session;
  if (!session.window.Open(640, 480)) {
    Fail(&report, "create the host window", E_FAIL);
    return report;
  }
  report.host_window = session.window.m_hWnd;

  HRESULT hr = com::CreateInstanceByName(progid, IID_IUnknown, session.control.receive_void());
  if (FAILED(hr)) {
    Fail(&report, "create the control by ProgID", hr);
    return report;
  }
  hr = com::ComObject<com::ControlSite>::Create(nullptr, &session.site, report.host_window, kControlRect);
  if (SUCCEEDED(hr)) hr = com::ActivateControl(session.control.get(), session.site.get());
  if (FAILED(hr)) {
    Fail(&report, "activate the control in the host window", hr);
    return report;
  }
  if (auto in_place = session.control.As<IOleInPlaceObject>()) in_place->GetWindow(&report.control_window);
  // A control with no window leaves control_is_child false instead of failing the run.
  report.control_is_child = report.control_window && ::GetParent(report.control_window) == report.host_window;

  auto dispatch = session.control.As<IDispatch>();
  if (!dispatch) {
    Fail(&report, "ask the control for IDispatch", E_NOINTERFACE);
    return report;
  }
  const com::Variant owner[] = {com::Variant(LongFromHwnd(report.host_window))};
  report.set_owner_hr = com::InvokeByName(dispatch.get(), "SetOwnerHwnd", owner);
  if (FAILED(report.set_owner_hr)) {
    Fail(&report, "call SetOwnerHwnd", report.set_owner_hr);
    return report;
  }
  const com::Variant ver[] = {com::Variant(version)};
  report.notify_hr = com::InvokeByName(dispatch.get(), "NotSupportBrowser", ver);
  if (FAILED(report.notify_hr)) {
    Fail(&report, "call NotSupportBrowser", report.notify_hr);
    return report;
  }
  report.received = session.window.Received();
  report.hr = S_OK;
  return report;
}

}  // namespace vxhost

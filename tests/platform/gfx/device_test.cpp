// Adapters, their format checks, devices with window-sized back buffers, presenting into
// a window, lost devices and injected failures.
#include <gtest/gtest.h>

#include "platform/gfx/device.h"
#include "platform/gfx/direct3d.h"
#include "platform/gfx/gfx_config.h"
#include "platform/gfx/monitor.h"
#include "platform/gfx/surface.h"
#include "tests/platform/gfx/fake_window.h"

namespace {

// Width and height stay zero and the format stays unknown, so CreateDevice and Reset fill them in
// from the window's client size and the display format. Those calls write back into the struct, so
// each new call gets fresh parameters.
D3DPRESENT_PARAMETERS WindowedParams() {
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferFormat = D3DFMT_UNKNOWN;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  return pp;
}

// Adapters are reset around every test, and TearDown also lifts any device loss, so an assertion
// that stops a test while devices are lost does not carry the loss into the next test.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { gfx::testing::ResetAdapters(); }
  void TearDown() override {
    gfx::testing::LoseDevices(false);
    gfx::testing::ResetAdapters();
  }
  // Constructed with the fixture; its constructor makes it the window link, so windows added
  // through it exist only for the current test.
  FakeWindows windows_;
};

// The first format that passes the check, in the order the display probes them.
D3DFORMAT Probe(IDirect3D9* d3d) {
  // Adapter 0 with the HAL device type; if either query fails the probe reports D3DFMT_UNKNOWN.
  D3DDISPLAYMODE mode{};
  D3DCAPS9 caps{};
  if (d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps) != D3D_OK || d3d->GetAdapterDisplayMode(0, &mode) != D3D_OK)
    return D3DFMT_UNKNOWN;
  // Same order as the default surface list; the adapter's display mode format is passed as the
  // adapter format, and the first format that passes wins.
  for (D3DFORMAT f : {D3DFMT_YUY2, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_R8G8B8})
    if (d3d->CheckDeviceFormat(caps.AdapterOrdinal, caps.DeviceType, mode.Format, 0, D3DRTYPE_SURFACE, f) == D3D_OK)
      return f;
  return D3DFMT_UNKNOWN;
}

TEST_F(DeviceTest, AdaptersAndFormatChecksFollowTheConfiguration) {
  struct Case {
    std::vector<D3DFORMAT> passing;
    D3DFORMAT probed;
  };
  // The probe order decides, not the list order: {R8G8B8, R5G6B5} probes as R5G6B5 because R5G6B5
  // comes first in the probe, and an empty list passes nothing.
  const Case cases[] = {{{D3DFMT_YUY2, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_R8G8B8}, D3DFMT_YUY2},
                        {{D3DFMT_R8G8B8, D3DFMT_R5G6B5}, D3DFMT_R5G6B5},
                        {{D3DFMT_R8G8B8}, D3DFMT_R8G8B8},
                        {{}, D3DFMT_UNKNOWN}};
  for (const Case& c : cases) {
    gfx::AdapterConfig a;
    a.checkedFormats = c.passing;
    // With devCaps at 0 the hardware transform and lighting bit must be clear, as checked below.
    a.devCaps = 0;
    gfx::testing::SetAdapters({a});
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(Probe(d3d), c.probed);
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0u);
    d3d->Release();
  }

  gfx::AdapterConfig first, second;
  // A monitor from x 1920 to 3200 and y 0 to 1024 gives adapter 1 a 1280 x 1024 mode, and its
  // format comes from displayFormat.
  second.monitor = RECT{1920, 0, 3200, 1024};
  second.displayFormat = D3DFMT_R5G6B5;
  gfx::testing::SetAdapters({first, second});
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_EQ(d3d->GetAdapterCount(), 2u);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d->GetAdapterDisplayMode(1, &mode), D3D_OK);
  EXPECT_EQ(mode.Width, 1280u);
  EXPECT_EQ(mode.Height, 1024u);
  EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
  // With two adapters, ordinal 2 is out of range: the mode query fails and the monitor handle is
  // null.
  EXPECT_EQ(d3d->GetAdapterDisplayMode(2, &mode), D3DERR_INVALIDCALL);
  RECT m{};
  ASSERT_TRUE(gfx::GetAdapterMonitorRect(d3d->GetAdapterMonitor(1), &m));
  EXPECT_EQ(m.left, 1920);
  EXPECT_EQ(d3d->GetAdapterMonitor(2), nullptr);
  MONITORINFO info{};
  info.cbSize = sizeof(MONITORINFO);
  ASSERT_TRUE(GetMonitorInfoW(d3d->GetAdapterMonitor(1), &info));
  EXPECT_EQ(info.rcMonitor.right, 3200);
  // No flags: the second adapter's monitor is not marked as primary.
  EXPECT_EQ(info.dwFlags, 0u);
  EXPECT_FALSE(GetMonitorInfoW(nullptr, &info));
  // With the first adapter left at its defaults, the screen width is 1920.
  EXPECT_EQ(gfx::ScreenSize().cx, 1920);
  // An SDK version of 31 yields no object.
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
  d3d->Release();

  // An empty adapter list still creates an object; it reports zero adapters.
  gfx::testing::SetAdapters({});
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  EXPECT_EQ(d3d->GetAdapterCount(), 0u);
  d3d->Release();
}

TEST_F(DeviceTest, BackBufferTakesTheWindowClientSizeAndPresentShowsIt) {
  HWND window = windows_.Add(40, 30);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp = WindowedParams();
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
  // The window was added as 40 x 30, and the default display format gives X8R8G8B8.
  EXPECT_EQ(pp.BackBufferWidth, 40u);
  EXPECT_EQ(pp.BackBufferHeight, 30u);
  EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);

  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  // Grey everywhere, then red over {10,5,20,15}. Right and bottom are exclusive, so red covers x
  // 10..19 and y 5..14, which the four pixel checks below probe at both corners and just outside.
  ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF6E6E6Eu), D3D_OK);
  const RECT red{10, 5, 20, 15};
  ASSERT_EQ(device->ColorFill(back, &red, 0xFFFF0000u), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  // Present is refused between BeginScene and EndScene.
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);  // inside a scene
  ASSERT_EQ(device->EndScene(), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, window, nullptr), D3D_OK);
  EXPECT_EQ(windows_.Get(window).presents, 1);
  EXPECT_EQ(windows_.Pixel(window, 0, 0), 0xFF6E6E6Eu);
  EXPECT_EQ(windows_.Pixel(window, 10, 5), 0xFFFF0000u);
  EXPECT_EQ(windows_.Pixel(window, 19, 14), 0xFFFF0000u);
  EXPECT_EQ(windows_.Pixel(window, 20, 15), 0xFF6E6E6Eu);

  // A window that has grown since shows the back buffer stretched over its client area.
  windows_.Get(window).width = 80;
  // The back buffer stays 40 x 30 while the window is now 80 x 60, so each pixel is doubled: red
  // now covers x 20..39 and y 10..29, and (40,30) is grey. FakeWindows::Present takes only frames
  // of the window's current size, so the device scales before it hands the frame over.
  windows_.Get(window).height = 60;
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(windows_.Pixel(window, 20, 10), 0xFFFF0000u);
  EXPECT_EQ(windows_.Pixel(window, 39, 29), 0xFFFF0000u);
  EXPECT_EQ(windows_.Pixel(window, 40, 30), 0xFF6E6E6Eu);

  back->Release();
  device->Release();

  // Without a live window there is no device.
  pp = WindowedParams();
  // 0x7777 was never added to FakeWindows, so its client size cannot be read and device creation
  // fails.
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, reinterpret_cast<HWND>(0x7777), 0, &pp, &device),
            D3DERR_INVALIDCALL);
  d3d->Release();
}

// The back buffer takes the R5G6B5 display format, and pure green, with channels only at 0 and
// 255, is expected back in the window unchanged after conversion.
TEST_F(DeviceTest, R5G6B5DisplayPresentsConvertedPixels) {
  gfx::AdapterConfig a;
  a.displayFormat = D3DFMT_R5G6B5;
  gfx::testing::SetAdapters({a});
  HWND window = windows_.Add(8, 8);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp = WindowedParams();
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &pp, &device), D3D_OK);
  EXPECT_EQ(pp.BackBufferFormat, D3DFMT_R5G6B5);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  device->ColorFill(back, nullptr, 0xFF00FF00u);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // (7,7) is the last pixel of the 8 x 8 window.
  EXPECT_EQ(windows_.Pixel(window, 7, 7), 0xFF00FF00u);
  back->Release();
  device->Release();
  d3d->Release();
}

TEST_F(DeviceTest, LostDeviceReportsUntilReset) {
  HWND window = windows_.Add(16, 16);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp = WindowedParams();
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &pp, &device), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);

  // While devices are lost, Present, TestCooperativeLevel, Reset and a new CreateDevice all report
  // DEVICELOST, and no frame reaches the window.
  gfx::testing::LoseDevices();
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  pp = WindowedParams();
  EXPECT_EQ(device->Reset(&pp), D3DERR_DEVICELOST);
  IDirect3DDevice9* other = nullptr;
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &pp, &other), D3DERR_DEVICELOST);
  EXPECT_EQ(windows_.Get(window).presents, 0);

  // Once the loss is lifted, the device reports DEVICENOTRESET, and Present keeps failing until
  // Reset succeeds.
  gfx::testing::LoseDevices(false);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  // Reset takes the window's new client size, because the parameters were rebuilt with zero width.
  windows_.Get(window).width = 24;
  ASSERT_EQ(device->Reset(&pp), D3D_OK);
  EXPECT_EQ(pp.BackBufferWidth, 24u);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // A device made after the loss is not lost.
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &pp, &other), D3D_OK);
  EXPECT_EQ(other->TestCooperativeLevel(), D3D_OK);
  other->Release();
  device->Release();
  d3d->Release();
}

TEST_F(DeviceTest, InjectedFailuresHitTheNamedCallOnly) {
  HWND window = windows_.Add(16, 16);
  // With no counts, only the next call fails; the following creation succeeds.
  gfx::testing::FailAt(gfx::FailPoint::CreateDirect3D);
  EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);

  D3DPRESENT_PARAMETERS pp = WindowedParams();
  IDirect3DDevice9* device = nullptr;
  gfx::testing::FailAt(gfx::FailPoint::CreateDevice, 1, 2);  // second and third creations fail
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &pp, &device), D3D_OK);
  IDirect3DDevice9* failed = nullptr;
  // A failed creation leaves the output pointer null; the fourth creation succeeds again.
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &pp, &failed), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &pp, &failed), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(failed, nullptr);
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &pp, &failed), D3D_OK);
  failed->Release();

  IDirect3DSurface9* s = nullptr;
  gfx::testing::FailAt(gfx::FailPoint::CreateSurface);
  // The CreateSurface failure hits CreateRenderTarget once, and the offscreen surface created next
  // succeeds.
  EXPECT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &s, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(s, nullptr);
  ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &s, nullptr), D3D_OK);
  gfx::testing::FailAt(gfx::FailPoint::LockRect);
  D3DLOCKED_RECT lr{};
  // LockRect fails once and then succeeds; it is unlocked before GetDC is tried.
  EXPECT_EQ(s->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
  s->UnlockRect();
  gfx::testing::FailAt(gfx::FailPoint::GetDC);
  HDC dc = nullptr;
  EXPECT_EQ(s->GetDC(&dc), D3DERR_INVALIDCALL);
  ASSERT_EQ(s->GetDC(&dc), D3D_OK);
  // ReleaseDC is paired with the GetDC that succeeded.
  EXPECT_EQ(s->ReleaseDC(dc), D3D_OK);
  s->Release();

  gfx::testing::FailAt(gfx::FailPoint::GetBackBuffer);
  EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s), D3DERR_INVALIDCALL);
  device->Release();
  d3d->Release();
}

}  // namespace

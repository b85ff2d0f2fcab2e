// Presenting through the platform's windows: a device on a child window writes its
// picture into the top-level window's pixel store at the child's place and reports it.
#include <gtest/gtest.h>

#include "platform/gfx/device.h"
#include "platform/gfx/direct3d.h"
#include "platform/gfx/gfx_config.h"
#include "platform/gfx/surface.h"
#include "platform/win/pixel_store.h"
#include "platform/win/window.h"

namespace {

// The static's initialiser registers the class once, on the first call. WS_CHILD is added only
// when a parent is given.
HWND MakeWindow(HWND parent, int x, int y, int w, int h) {
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"GfxPresentTest";
    return RegisterClassW(&wc);
  }();
  EXPECT_NE(atom, 0);
  return CreateWindowExW(0, u"GfxPresentTest", u"", WS_VISIBLE | (parent ? WS_CHILD : 0), x, y, w, h, parent,
                         nullptr, nullptr, nullptr);
}

TEST(WindowPresent, ChildPictureLandsInTheTopLevelStore) {
  gfx::testing::ResetAdapters();
  HWND top = MakeWindow(nullptr, 0, 0, 64, 48);
  HWND child = MakeWindow(top, 8, 4, 32, 20);
  ASSERT_NE(child, nullptr);
  {
    PixelStoreLock store(top);
    ASSERT_TRUE(store.Valid());
    // Marker value, so store pixels that were not presented can be told apart.
    for (int i = 0; i < store.Width() * store.Height(); ++i) store.Bits()[i] = 0x00010203u;
  }

  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  IDirect3DDevice9* device = nullptr;
  // The zero back-buffer sizes in pp are filled in from the child's 32x20 size.
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, child, 0, &pp, &device), D3D_OK);
  EXPECT_EQ(pp.BackBufferWidth, 32u);
  EXPECT_EQ(pp.BackBufferHeight, 20u);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  device->ColorFill(back, nullptr, 0xFFFF0000u);
  // A green pixel in the bottom-right corner shows where the picture's far corner lands.
  const RECT corner{31, 19, 32, 20};
  device->ColorFill(back, &corner, 0xFF00FF00u);

  // Static, so the captureless hook lambda, passed as a plain function pointer, can record the
  // window it is given.
  static HWND presented = nullptr;
  SetPixelStorePresentedHook([](HWND window, void*) { presented = window; }, nullptr);
  ASSERT_EQ(device->Present(nullptr, nullptr, child, nullptr), D3D_OK);
  SetPixelStorePresentedHook(nullptr, nullptr);
  EXPECT_EQ(presented, top);
  {
    PixelStoreLock store(top);
    auto at = [&](int x, int y) { return store.Bits()[y * store.StridePixels() + x]; };
    // Back-buffer pixel (0, 0) lands at the child's offset (8, 4), and (31, 19) lands at (39, 23),
    // with top bytes cleared. The pixels just left of, right of and below the picture keep the
    // marker.
    EXPECT_EQ(at(8, 4), 0x00FF0000u);
    EXPECT_EQ(at(39, 23), 0x0000FF00u);
    EXPECT_EQ(at(7, 4), 0x00010203u);
    EXPECT_EQ(at(40, 23), 0x00010203u);
    EXPECT_EQ(at(8, 24), 0x00010203u);
  }

  // A child moved partly outside its parent is cut at the store's edge.
  MoveWindow(child, 48, 40, 32, 20, TRUE);
  // With a null override, Present goes to the device's own window at its new place.
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  {
    PixelStoreLock store(top);
    EXPECT_EQ(store.Bits()[47 * store.StridePixels() + 63], 0x00FF0000u);
  }

  back->Release();
  device->Release();
  d3d->Release();
  DestroyWindow(top);
}

// Every pixel arrives with its top byte cleared, the last one of an odd-width row too,
// and nothing beyond the window's area is written.
TEST(WindowPresent, OddWidthRowsArriveWholeWithoutAlpha) {
  gfx::testing::ResetAdapters();
  HWND top = MakeWindow(nullptr, 0, 0, 40, 12);
  // An odd width of 33, at (3, 2) inside 40x12.
  HWND child = MakeWindow(top, 3, 2, 33, 5);
  ASSERT_NE(child, nullptr);
  {
    PixelStoreLock store(top);
    ASSERT_TRUE(store.Valid());
    for (int i = 0; i < store.Width() * store.Height(); ++i) store.Bits()[i] = 0x00010203u;
  }
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, child, 0, &pp, &device), D3D_OK);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  // Every pixel gets top byte 0xA5 plus a value from its position, so a shifted or dropped pixel
  // shows up. For example, (1, 0) is 0xA5010307.
  const auto colour = [](int x, int y) { return 0xA5000000u | static_cast<uint32_t>(x * 0x010307 + y * 0x110000); };
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(back->LockRect(&locked, nullptr, 0), D3D_OK);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 33; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = colour(x, y);
  ASSERT_EQ(back->UnlockRect(), D3D_OK);

  ASSERT_EQ(device->Present(nullptr, nullptr, child, nullptr), D3D_OK);
  {
    PixelStoreLock store(top);
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 40; ++x) {
        const bool inside = x >= 3 && x < 36 && y >= 2 && y < 7;
        // Every store pixel is checked. Inside the child's area it must be its position's colour
        // with the top byte cleared; everywhere else it must be the marker.
        ASSERT_EQ(store.Bits()[y * store.StridePixels() + x], inside ? colour(x - 3, y - 2) & 0x00FFFFFFu : 0x00010203u)
            << x << ", " << y;
      }
    }
  }
  back->Release();
  device->Release();
  d3d->Release();
  DestroyWindow(top);
}

}  // namespace

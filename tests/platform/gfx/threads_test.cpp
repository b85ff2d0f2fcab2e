// The drawing layer used from several threads at once, as the render thread and the
// host's snapshot code do: fonts, text and drawing objects on surfaces of each thread.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/gfx/d3dx_font.h"
#include "platform/gfx/device.h"
#include "platform/gfx/direct3d.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/gfx_config.h"
#include "platform/gfx/surface.h"
#include "tests/platform/gfx/fake_window.h"

namespace {

// Four threads each build their own Direct3D object, device, font and lockable render target on
// their own window. Each then mixes device text with context text and lines for 20 rounds.
TEST(GfxThreads, DevicesFontsAndContextsOnSeveralThreads) {
  gfx::testing::ResetAdapters();
  FakeWindows windows;
  std::vector<HWND> handles;
  // The windows are made on the test thread before any worker starts. Each worker only reads its
  // own handle.
  for (int i = 0; i < 4; ++i) handles.push_back(windows.Add(96, 64));
  // One slot per thread. Each thread writes only inked[t], and the main thread reads the slots
  // after join.
  std::vector<int> inked(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value, so each thread keeps its own index while the loop moves on.
    threads.emplace_back([&, t] {
      IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
      D3DPRESENT_PARAMETERS pp{};
      pp.Windowed = TRUE;
      IDirect3DDevice9* device = nullptr;
      // Returning here leaves inked[t] at 0, which fails the check after join.
      if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, handles[t], 0, &pp, &device) != D3D_OK) return;
      ID3DXFont* font = nullptr;
      D3DXCreateFontW(device, 14, 0, 600, D3DX_DEFAULT, FALSE, DEFAULT_CHARSET, 0, 0, 0x20, u"Arial", &font);
      IDirect3DSurface9* target = nullptr;
      device->CreateRenderTarget(96, 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr);
      // The rounds run only while both the font and the target exist.
      for (int round = 0; round < 20 && font && target; ++round) {
        RECT r{0, 0, 96, 64};
        font->DrawTextW(nullptr, u"Ch-1 \uD55C\uAE00", -1, &r, DT_CENTER | DT_VCENTER, 0xFFFFFFFFu);
        HDC dc = nullptr;
        // A refused DC skips the rest of the round.
        if (target->GetDC(&dc) != D3D_OK) continue;
        HFONT label = CreateFontW(15, 0, 0, 0, 900, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
        HPEN pen = CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
        HGDIOBJ oldFont = SelectObject(dc, label);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        TextOutW(dc, 5, 5, u"Ch-2", 4);
        MoveToEx(dc, 0, 60, nullptr);
        LineTo(dc, 95, 60);
        // The previous objects are selected back before ReleaseDC, so label and pen are no longer
        // selected when they are deleted.
        SelectObject(dc, oldFont);
        SelectObject(dc, oldPen);
        target->ReleaseDC(dc);
        DeleteObject(label);
        DeleteObject(pen);
      }
      // The thread's result is 1 only if Present succeeds.
      inked[t] = device->Present(nullptr, nullptr, nullptr, nullptr) == D3D_OK;
      if (target) target->Release();
      if (font) font->Release();
      device->Release();
      d3d->Release();
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(inked[t], 1) << t;
}

}  // namespace

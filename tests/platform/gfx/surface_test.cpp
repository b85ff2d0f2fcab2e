// Surfaces: formats and their conversion into X8R8G8B8, point-sampled stretches,
// clipped colour fills and locking with a pitch.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gfx/d3dx_surface.h"
#include "platform/gfx/device.h"
#include "platform/gfx/direct3d.h"
#include "platform/gfx/gfx_config.h"
#include "platform/gfx/pixel_format.h"
#include "platform/gfx/surface.h"
#include "tests/platform/gfx/fake_window.h"

namespace {

// Fixture giving each test a device on a fresh 64x48 fake window. TearDown releases the device
// before the Direct3D object that created it.
class SurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gfx::testing::ResetAdapters();
    window_ = windows_.Add(64, 48);
    // A fatal assertion here leaves SetUp, and gtest then skips the test body. Pointers that were
    // never set stay null, so TearDown releases only what exists.
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device_),
              D3D_OK);
  }
  void TearDown() override {
    if (device_) device_->Release();
    if (d3d_) d3d_->Release();
  }

  // Creates an offscreen surface in the default pool. A failed creation is a non-fatal failure
  // that returns null, so the calling test keeps running with that null.
  IDirect3DSurface9* Make(UINT w, UINT h, D3DFORMAT f) {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(device_->CreateOffscreenPlainSurface(w, h, f, D3DPOOL_DEFAULT, &s, nullptr), D3D_OK);
    return s;
  }
  // Writes raw bytes into row y of a surface through a lock.
  static void PutRow(IDirect3DSurface9* s, int y, const std::vector<uint8_t>& bytes) {
    // ASSERT inside this void helper returns only from the helper, not from the test that called
    // it.
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
    // Row y starts y times the pitch into the lock, so rows land correctly even when the pitch is
    // wider than the pixels in a row.
    std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, bytes.data(), bytes.size());
    ASSERT_EQ(s->UnlockRect(), D3D_OK);
  }
  // Reads the 4 bytes at column x of row y as one value, so it only means something for 4-byte
  // formats such as X8R8G8B8. Each call locks the surface read-only and unlocks it again.
  static uint32_t At(IDirect3DSurface9* s, int x, int y) {
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(s->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t v;
    std::memcpy(&v, static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch + 4 * x, 4);
    s->UnlockRect();
    return v;
  }

  FakeWindows windows_;
  HWND window_{};
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
};

// Each source format, two pixels of known bytes, converted by a 1:1 stretch.
TEST_F(SurfaceTest, ConvertsEachFormatIntoX8R8G8B8Exactly) {
  // The source bytes of two pixels, and the two values expected back in X8R8G8B8, read from memory
  // byte order as At reads them.
  struct Case {
    D3DFORMAT format;
    std::vector<uint8_t> bytes;
    uint32_t first, second;
  };
  // X8R8G8B8 keeps its unused top byte, so 0x44 comes back, while the other formats gain 0xFF
  // there. R5G6B5's second pixel 0x041F has red 0, green 32 widened to (32 << 2) | (32 >> 4) =
  // 0x82, and blue 31 widened to 0xFF. R8G8B8 is stored blue, green, red, so bytes 01 02 03 read
  // back as 0xFF030201.
  const Case cases[] = {
      {D3DFMT_X8R8G8B8, {0x11, 0x22, 0x33, 0x44, 0xFF, 0x00, 0x80, 0x00}, 0x44332211u, 0x008000FFu},
      // R5G6B5: 0xF800 pure red, 0x07E0 pure green; widened by replicating the top bits.
      {D3DFMT_R5G6B5, {0x00, 0xF8, 0x1F, 0x04}, 0xFFFF0000u, 0xFF0082FFu},
      {D3DFMT_R8G8B8, {0x01, 0x02, 0x03, 0xFE, 0x7F, 0x00}, 0xFF030201u, 0xFF007FFEu},
      // YUY2 (Y0 U Y1 V): studio black and white with neutral chroma, then a saturated pair.
      {D3DFMT_YUY2, {16, 128, 235, 128}, 0xFF000000u, 0xFFFFFFFFu},
      {D3DFMT_YUY2, {81, 90, 145, 240}, 0xFFFF0000u, 0xFFFF4A4Au},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(gfx::FormatName(c.format));
    IDirect3DSurface9* src = Make(2, 1, c.format);
    IDirect3DSurface9* dst = Make(2, 1, D3DFMT_X8R8G8B8);
    PutRow(src, 0, c.bytes);
    // Source and destination have equal sizes and no rectangles, so each pixel maps one to one and
    // only the format conversion is tested.
    ASSERT_EQ(device_->StretchRect(src, nullptr, dst, nullptr, D3DTEXF_NONE), D3D_OK);
    EXPECT_EQ(At(dst, 0, 0), c.first);
    EXPECT_EQ(At(dst, 1, 0), c.second);
    src->Release();
    dst->Release();
  }
}

// Point sampling through an enlargement, a reduction and a sub-rectangle: each destination pixel
// copies one source pixel, with no blending.
TEST_F(SurfaceTest, StretchSamplesThePixelUnderEachCentre) {
  IDirect3DSurface9* src = Make(4, 2, D3DFMT_X8R8G8B8);
  for (int y = 0; y < 2; ++y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < 4; ++x) {
      // Each pixel encodes its own position, row in the green byte and column in the blue byte, so
      // a read-back names its source pixel. For example, (3, 1) is 0xFF000103.
      const uint32_t v = 0xFF000000u | (y << 8) | x;
      row.insert(row.end(), reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 4);
    }
    PutRow(src, y, row);
  }
  IDirect3DSurface9* dst = Make(16, 8, D3DFMT_X8R8G8B8);
  // Marker fill, so the area outside the destination rectangle can be checked as untouched.
  ASSERT_EQ(device_->ColorFill(dst, nullptr, 0xFF123456u), D3D_OK);

  // Enlarge 4x2 into an 8x4 area at (4, 2): every source pixel becomes a 2x2 block.
  RECT d{4, 2, 12, 6};
  ASSERT_EQ(device_->StretchRect(src, nullptr, dst, &d, D3DTEXF_NONE), D3D_OK);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool inside = x >= 4 && x < 12 && y >= 2 && y < 6;
      // Inside the rectangle, destination (x, y) comes from source ((x - 4) / 2, (y - 2) / 2). For
      // example, (7, 3) reads source (1, 0), which is 0xFF000001.
      const uint32_t want = inside ? 0xFF000000u | (((y - 2) / 2) << 8) | ((x - 4) / 2) : 0xFF123456u;
      ASSERT_EQ(At(dst, x, y), want) << x << "," << y;
    }

  // Shrink the 8x4 block back to 4x2 and pick a sub-rectangle of the source.
  IDirect3DSurface9* small = Make(4, 2, D3DFMT_X8R8G8B8);
  // Here dst is the source and d selects the enlarged block. Halving each 2x2 block gives back the
  // original 4x2 pixels.
  ASSERT_EQ(device_->StretchRect(dst, &d, small, nullptr, D3DTEXF_NONE), D3D_OK);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(At(small, x, y), 0xFF000000u | (y << 8) | x);
  // s covers columns 1..2 of row 1, and one is a single destination pixel. That pixel's centre
  // maps to source y = 1 + 0.5 * 1 = 1.5, which lies in row 1.
  RECT s{1, 1, 3, 2}, one{0, 0, 1, 1};
  ASSERT_EQ(device_->StretchRect(src, &s, small, &one, D3DTEXF_NONE), D3D_OK);
  EXPECT_EQ(At(small, 0, 0), 0xFF000102u);  // centre of columns 1..2 lies in column 2

  src->Release();
  dst->Release();
  small->Release();
}

TEST_F(SurfaceTest, StretchRefusesAreasOutsideAndUnconvertibleFormats) {
  IDirect3DSurface9* a = Make(8, 8, D3DFMT_X8R8G8B8);
  IDirect3DSurface9* b = Make(8, 8, D3DFMT_X8R8G8B8);
  IDirect3DSurface9* yuy2 = Make(8, 8, D3DFMT_YUY2);
  // outside ends at column 9 of an 8-wide surface, empty has zero width, and negative starts at
  // column -1. outside is tried as both source and destination.
  const RECT outside{4, 4, 9, 8}, empty{2, 2, 2, 6}, negative{-1, 0, 4, 4};
  EXPECT_EQ(device_->StretchRect(a, &outside, b, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->StretchRect(a, nullptr, b, &outside, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->StretchRect(a, &empty, b, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->StretchRect(a, nullptr, b, &negative, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  // YUY2 is refused as a stretch destination even with whole, valid areas.
  EXPECT_EQ(device_->StretchRect(a, nullptr, yuy2, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  // Using the same surface as both source and destination is refused.
  EXPECT_EQ(device_->StretchRect(a, nullptr, a, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->StretchRect(nullptr, nullptr, a, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  a->Release();
  b->Release();
  yuy2->Release();
}

// Pixels in memory stretched onto a surface give what the same pixels in a surface give
// through StretchRect; misuse is refused and leaves the surface alone.
TEST_F(SurfaceTest, LoadFromMemoryStretchesLikeASurfaceAndRefusesMisuse) {
  // 12x5 X8R8G8B8 pixels at 48 bytes per row. Each byte steps by 37, so neighbouring pixels
  // differ.
  std::vector<uint8_t> pixels(12 * 5 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 11);
  IDirect3DSurface9* from = Make(12, 5, D3DFMT_X8R8G8B8);
  // from gets the same bytes as pixels, row by row, so both paths start from identical data.
  for (int y = 0; y < 5; ++y) PutRow(from, y, std::vector<uint8_t>(&pixels[y * 48], &pixels[y * 48] + 48));
  IDirect3DSurface9* viaSurface = Make(16, 8, D3DFMT_X8R8G8B8);
  IDirect3DSurface9* viaMemory = Make(16, 8, D3DFMT_X8R8G8B8);
  // A 10x3 source area spread over a 13x6 destination area: an uneven scale on both axes.
  const RECT source{1, 1, 11, 4}, dest{2, 1, 15, 7};
  ASSERT_EQ(device_->StretchRect(from, &source, viaSurface, &dest, D3DTEXF_NONE), D3D_OK);
  // The memory pitch is 48 bytes. For the per-pixel comparison below to hold, the point filter
  // must pick exactly the pixels StretchRect picked.
  ASSERT_EQ(D3DXLoadSurfaceFromMemory(viaMemory, nullptr, &dest, pixels.data(), D3DFMT_X8R8G8B8, 48, nullptr, &source,
                                      D3DX_FILTER_POINT, 0),
            D3D_OK);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(At(viaMemory, x, y), At(viaSurface, x, y)) << x << "," << y;

  // tooWide has 13 columns, 52 bytes per row against a 48-byte pitch. oddYuy2 starts at column 1.
  // outside runs past the 16x8 destination.
  const RECT whole{0, 0, 12, 5}, outside{4, 4, 17, 8}, oddYuy2{1, 0, 4, 2}, tooWide{0, 0, 13, 5};
  // A null dest means the whole 16x8 surface, so the unfiltered 12x5 source differs in size from
  // it.
  const struct {
    const char* what;
    const RECT* dest;
    D3DFORMAT format;
    const RECT* source;
    DWORD filter;
    D3DCOLOR key;
  } refused[] = {
      {"no source area", nullptr, D3DFMT_X8R8G8B8, nullptr, D3DX_FILTER_POINT, 0},
      {"destination outside", &outside, D3DFMT_X8R8G8B8, &whole, D3DX_FILTER_POINT, 0},
      {"rows longer than the pitch", nullptr, D3DFMT_X8R8G8B8, &tooWide, D3DX_FILTER_POINT, 0},
      {"YUY2 from an odd column", nullptr, D3DFMT_YUY2, &oddYuy2, D3DX_FILTER_POINT, 0},
      {"unfiltered with another size", nullptr, D3DFMT_X8R8G8B8, &whole, D3DX_FILTER_NONE, 0},
      {"a filter not offered", nullptr, D3DFMT_X8R8G8B8, &whole, 4, 0},
      {"a colour key", nullptr, D3DFMT_X8R8G8B8, &whole, D3DX_FILTER_POINT, 0xFF000000u},
      {"an unknown format", nullptr, D3DFMT_UNKNOWN, &whole, D3DX_FILTER_POINT, 0},
  };
  // Marker fill before the refused calls. The corner reads after unlocking show that none of them
  // wrote to the surface.
  ASSERT_EQ(device_->ColorFill(viaMemory, nullptr, 0xFF123456u), D3D_OK);
  for (const auto& c : refused)
    EXPECT_EQ(D3DXLoadSurfaceFromMemory(viaMemory, nullptr, c.dest, pixels.data(), c.format, 48, nullptr, c.source,
                                        c.filter, c.key),
              D3DERR_INVALIDCALL)
        << c.what;
  // The test holds a lock of its own during this call and releases it before reading back.
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(viaMemory->LockRect(&locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(viaMemory, nullptr, nullptr, pixels.data(), D3DFMT_X8R8G8B8, 48, nullptr, &whole,
                                      D3DX_FILTER_POINT, 0),
            D3DERR_INVALIDCALL)
      << "a locked surface";
  ASSERT_EQ(viaMemory->UnlockRect(), D3D_OK);
  EXPECT_EQ(At(viaMemory, 0, 0), 0xFF123456u);
  EXPECT_EQ(At(viaMemory, 15, 7), 0xFF123456u);
  const RECT same{0, 0, 12, 5};
  // With equal 12x5 areas, D3DX_FILTER_NONE is accepted and copies the bytes unchanged, so the
  // read matches from exactly, top byte included.
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(viaMemory, nullptr, &same, pixels.data(), D3DFMT_X8R8G8B8, 48, nullptr, &whole,
                                      D3DX_FILTER_NONE, 0),
            D3D_OK);
  EXPECT_EQ(At(viaMemory, 11, 4), At(from, 11, 4));
  from->Release();
  viaSurface->Release();
  viaMemory->Release();
}

TEST_F(SurfaceTest, ColorFillIsClippedToTheSurfaceInEveryFormat) {
  // R5G6B5 example: red 0x20 keeps 5 bits as 4 and widens to (4 << 3) | (4 >> 2) = 0x21. Green
  // 0xC0 keeps 48 and widens to 0xC3. Blue 0x40 keeps 8 and widens to 0x42.
  struct Case {
    D3DFORMAT format;
    uint32_t filled;  // 0xFF20C040 as read back in X8R8G8B8 after conversion
  };
  // R5G6B5 keeps 5/6/5 bits; YUY2 goes through the studio-range matrix and back.
  const Case cases[] = {{D3DFMT_X8R8G8B8, 0xFF20C040u},
                        {D3DFMT_R8G8B8, 0xFF20C040u},
                        {D3DFMT_R5G6B5, 0xFF21C342u},
                        {D3DFMT_YUY2, 0xFF20BF41u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(gfx::FormatName(c.format));
    IDirect3DSurface9* s = Make(8, 6, c.format);
    ASSERT_EQ(device_->ColorFill(s, nullptr, 0xFF000000u), D3D_OK);
    const RECT r{4, -3, 20, 2};  // runs off the top and the right
    ASSERT_EQ(device_->ColorFill(s, &r, 0xFF20C040u), D3D_OK);
    IDirect3DSurface9* x = Make(8, 6, D3DFMT_X8R8G8B8);
    // Every format is read back through a stretch into X8R8G8B8, so At can check each one.
    ASSERT_EQ(device_->StretchRect(s, nullptr, x, nullptr, D3DTEXF_NONE), D3D_OK);
    // Only the clipped area, columns 4..7 of rows 0..1, changes. Every other pixel keeps the black
    // fill.
    for (int y = 0; y < 6; ++y)
      for (int px = 0; px < 8; ++px)
        ASSERT_EQ(At(x, px, y), (px >= 4 && y < 2) ? c.filled : 0xFF000000u) << px << "," << y;
    s->Release();
    x->Release();
  }
}

TEST_F(SurfaceTest, LockGivesAPitchAndRefusesMisuse) {
  // Odd width in a 3-byte format, so each row needs 15 bytes.
  IDirect3DSurface9* s = Make(5, 3, D3DFMT_R8G8B8);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(s->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Width, 5u);
  EXPECT_EQ(desc.Height, 3u);
  EXPECT_EQ(desc.Format, D3DFMT_R8G8B8);

  D3DLOCKED_RECT whole{}, part{};
  ASSERT_EQ(s->LockRect(&whole, nullptr, 0), D3D_OK);
  // The pitch covers a row and is a multiple of 4, so here it is at least 16.
  EXPECT_GE(whole.Pitch, 15);
  EXPECT_EQ(whole.Pitch % 4, 0);
  D3DLOCKED_RECT again{};
  EXPECT_EQ(s->LockRect(&again, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
  HDC dc = nullptr;
  // While the surface is locked, a second lock, GetDC and ColorFill are all refused.
  EXPECT_EQ(s->GetDC(&dc), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->ColorFill(s, nullptr, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(s->UnlockRect(), D3D_OK);
  EXPECT_EQ(s->UnlockRect(), D3DERR_INVALIDCALL);

  const RECT r{2, 1, 4, 3};
  ASSERT_EQ(s->LockRect(&part, &r, 0), D3D_OK);
  EXPECT_EQ(part.Pitch, whole.Pitch);
  // A partial lock gives the whole-surface pitch, with pBits at the rectangle's top-left: one row
  // down plus 2 pixels of 3 bytes.
  EXPECT_EQ(static_cast<uint8_t*>(part.pBits), static_cast<uint8_t*>(whole.pBits) + whole.Pitch + 2 * 3);
  s->UnlockRect();
  // Ends at column 6 of a 5-wide surface.
  const RECT outside{3, 0, 6, 1};
  EXPECT_EQ(s->LockRect(&part, &outside, 0), D3DERR_INVALIDCALL);
  s->Release();
}

TEST_F(SurfaceTest, CreationChecksFormatAndSize) {
  // Each refused creation leaves s null, which is checked once after all four.
  IDirect3DSurface9* s = nullptr;
  EXPECT_EQ(device_->CreateOffscreenPlainSurface(0, 4, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &s, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->CreateOffscreenPlainSurface(3, 4, D3DFMT_YUY2, D3DPOOL_DEFAULT, &s, nullptr),
            D3DERR_INVALIDCALL);  // YUY2 pairs pixels
  EXPECT_EQ(device_->CreateOffscreenPlainSurface(4, 4, static_cast<D3DFORMAT>(99), D3DPOOL_DEFAULT, &s, nullptr),
            D3DERR_INVALIDCALL);
  // 2^20 by 2^20 pixels is refused for its size.
  EXPECT_EQ(device_->CreateOffscreenPlainSurface(1u << 20, 1u << 20, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &s, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(s, nullptr);
  // The frame surface the display uses: 1920 x 1088 in each candidate format.
  for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_R8G8B8, D3DFMT_YUY2}) {
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(1920, 1088, f, D3DPOOL_DEFAULT, &s, nullptr), D3D_OK);
    s->Release();
  }
  // A render target that is not lockable refuses locks.
  ASSERT_EQ(device_->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &s, nullptr), D3D_OK);
  D3DLOCKED_RECT lr{};
  // The render target was created with Lockable FALSE.
  EXPECT_EQ(s->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
  s->Release();
}

}  // namespace

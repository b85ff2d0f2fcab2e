// CDisplayEngine: the video control's drawing machine. It owns the four tiles (their
// records, frame stores, sources, locks and colour-conversion images), the four decode
// threads, one render thread with its five events, and one AdapterNode per display
// adapter in use. Everything that touches the graphics device runs on the render
// thread under the engine lock; other threads only set fields and signal events.
//
// Settings that the host's thread writes while the render thread reads them are
// atomic words; rectangles shared between threads are SharedRect.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/gfx/gfx.h"
#include "platform/win/synch.h"
#include "platform/win/types.h"
#include "videoctrl/common/planar_yuy2.h"
#include "videoctrl/common/xvid_image.h"
#include "videoctrl/display/display_control_link.h"
#include "videoctrl/display/frame_store.h"
#include "videoctrl/display/shared_rect.h"
#include "videoctrl/display/tile_source.h"

enum EngineEvent {
  ENGINE_EVENT_STOP = 0,  // manual-reset: the render thread ends
  ENGINE_EVENT_REINIT,    // rebuild every device and surface
  ENGINE_EVENT_RELEASE,   // release the devices
  ENGINE_EVENT_REPAINT,   // render pass with background
  ENGINE_EVENT_FRAME,     // render pass without background
  ENGINE_EVENT_COUNT
};

// What one position of a composition target shows of a stored picture, so that a frame
// pass can leave a position alone whose picture has not changed since it was drawn there.
struct DrawnPicture {
  bool valid = false;
  int tile = -1;
  uint32_t generation = 0;
  RECT area{};
  D3DFORMAT format = D3DFMT_UNKNOWN;
  SIZE size{};
};

// Device objects of one display adapter.
struct AdapterNode {
  HMONITOR monitor = nullptr;
  IDirect3DDevice9* device = nullptr;
  IDirect3DSurface9* back_buffer = nullptr;
  IDirect3DSurface9* composition = nullptr;  // every tile is stretched into it
  IDirect3DSurface9* frame = nullptr;        // 1920 x 1088 in the surface format
  IDirect3DSurface9* logo = nullptr;
  IDirect3DSurface9* blank = nullptr;
  ID3DXFont* small_font = nullptr;
  ID3DXFont* large_font = nullptr;
  AdapterNode* next = nullptr;
  D3DPRESENT_PARAMETERS present{};
  std::array<DrawnPicture, display::kTileCount> drawn{};  // per position of the composition
};

// What a snapshot shows in single view: kCapture rebuilds the selected tile's stored
// picture at its own size (flipped, mirrored and zoomed as shown, with the channel labels);
// kBackBuffer takes the presented back buffer. In the other layouts both take the layout's
// area of the back buffer.
enum class SnapshotKind { kCapture, kBackBuffer };
enum class SnapshotStatus { kDone, kNoAdapter, kNoBackBuffer, kNoTarget };
// The date and time drawn on a snapshot, when `draw` is set.
struct SnapshotStamp {
  bool draw = false;
  int32_t seconds = 0;
  int32_t dls_flag = 0;
  int32_t time_format = 0;
};
// Reads the finished snapshot; called with the engine lock held.
using SnapshotReader = std::function<void(IDirect3DSurface9* target)>;

// Bits per pixel, XviD colour space and surface format that go together.
struct SurfaceFormat {
  D3DFORMAT format = D3DFMT_X8R8G8B8;
  int colour_space = 64;  // XviD BGRA
  int bits_per_pixel = 32;
};

class CDisplayEngine {
 public:
  static constexpr int kTiles = display::kTileCount;
  static constexpr int kFrameSurfaceWidth = 1920;
  static constexpr int kFrameSurfaceHeight = 1088;
  static constexpr int kLogoWidth = 960;
  static constexpr int kLogoHeight = 540;

  // Builds the engine on the render window and starts its threads; the caller then
  // signals ENGINE_EVENT_REINIT. `control` may be null (nothing to decode, built-in logo).
  CDisplayEngine(HWND renderWindow, display::DisplayControlLink* control);
  ~CDisplayEngine();
  CDisplayEngine(const CDisplayEngine&) = delete;
  CDisplayEngine& operator=(const CDisplayEngine&) = delete;

  // Threads and events.
  void StartRenderThread();
  void StopRenderThread();
  DWORD RenderThread();
  static DWORD RenderThreadProc(void* engine);
  void Signal(EngineEvent event);
  int StopDecodeThread(int tile);
  DWORD DecodeThread(int tile);
  display::DecodeThreadRecord& DecodeRecord(int tile) { return *m_decodeRecords[tile]; }
  display::DisplayControlLink* Control() const { return m_control.load(std::memory_order_acquire); }

  // Devices (render thread, engine lock held).
  int InitDirect3D(HWND focusWindow);
  void ReleaseDevices();
  HRESULT LoadBitmapToSurface(IDirect3DSurface9** surface, HBITMAP bitmap, int srcX, int srcY, int srcWidth,
                              int srcHeight);
  static int ToMonitorRect(const RECT& in, HMONITOR monitor, RECT* out);
  // The format the decode threads convert into.
  SurfaceFormat CurrentSurfaceFormat() const;

  // Layouts.
  static int CalcTileRect(RECT* out, int position, int splitMode, int width, int height);
  int SetSplitMode(int tile, int splitMode);
  int InitDragAndDropPos();
  int HitTest(POINT point) const;

  // Frame stores and tiles.
  int StoreFrame(int tile, int camera, int width, int height, int bytesPerPixel, const uint8_t* pixels);
  // StoreFrame without the copy: the tile's store takes *buffer (kFrameStoreBytes from
  // malloc) and hands back its previous buffer in *buffer (null before the first picture).
  int StoreFrameBuffer(int tile, int camera, int width, int height, int bytesPerPixel, uint8_t** buffer);
  int ClearFrameStore(int tile);
  int CopyFrameStore(int tile, display::FrameStore* dest);
  // Under the tile lock, stretches the part of the tile's stored picture that a frame
  // surface of format x width x height would hold onto `area` of `target`; returns that
  // part's size, {0, 0} when nothing was drawn (no picture, or one converted for another
  // surface format). `drawn` tells what `area` of `target` shows: when it is this very
  // picture there already, nothing is drawn again; after drawing it records the picture.
  SIZE StretchFrameStore(int tile, D3DFORMAT format, UINT width, UINT height, IDirect3DSurface9* target,
                         const RECT& area, DrawnPicture& drawn);
  void ResetTile(int tile);
  // Converts a decoded planar 4:2:0 picture into `output` (rows outputStride bytes apart)
  // in the packed colour space given. YUY2 is made straight from the planes; other colour
  // spaces first gather them into the tile's XviD image. A picture the image refuses
  // leaves it as it was: the output then shows the image's previous picture, or is left
  // untouched when that picture went out as YUY2 without passing through the image.
  int ConvertPicture(int tile, int width, int height, const PlanarSource& input, uint8_t* output, int outputStride,
                     int colourSpace);
  static int EdgedWidth(int width) { return ((width + 15) / 16 + 8) * 16; }

  // On-screen display and per-tile settings.
  int ShowOsdAlarm(int value) { return SetFlag(osd_alarm, value); }
  int ShowOsdMotion(int value) { return SetFlag(osd_motion, value); }
  int ShowOsdSensor(int value) { return SetFlag(osd_sensor, value); }
  int ShowOsdRecord(int value) { return SetFlag(osd_record, value); }
  int ShowOsdChannelName(int value) { return SetFlag(osd_channel_name, value); }
  int ShowCoverImage(int value) { return SetFlag(osd_covert, value); }
  int ShowVideoLossImage(int value) { return SetFlag(osd_video_loss, value); }
  int ShowOsdResolution(int value) { return SetFlag(osd_resolution, value); }
  int ShowOsdNoData(int value) { return SetFlag(osd_no_data, value); }
  int SetNoData(int tile, int value);
  int SetFlipMirror(int tile, int flip, int mirror);
  // Name shown for the tile (up to 39 characters are kept).
  int SetChannelName(int tile, const WCHAR* name);
  display::TileRecord& Tile(int tile) { return *m_tiles[tile]; }

  // Render pass and on-screen display (render thread), and the snapshot overlays.
  int Render(int splitMode, int background);
  void DrawOsd(AdapterNode* node);
  void DrawZoomFrame(IDirect3DSurface9* surface, int unused);
  void DrawChannelLabels(IDirect3DSurface9* surface, int single);
  void DrawTimeStamp(IDirect3DSurface9* surface, int32_t seconds, int dlsFlag, int kind);

  // Builds a lockable render target with the snapshot of the first adapter, stamps it and
  // hands it to `read`, all under the engine lock (so no render pass runs meanwhile).
  SnapshotStatus TakeSnapshot(SnapshotKind kind, const SnapshotStamp& stamp, const SnapshotReader& read);

  // Successful device initialisations so far, and adapter nodes now (for observers).
  uint32_t InitializationCount() const { return m_initCount.load(); }
  int AdapterNodeCount();

  // Settings the control reads and writes directly.
  std::atomic<int32_t> all_adapters{0};
  std::array<std::atomic<int32_t>, kTiles> drag_drop_map{};
  std::array<std::atomic<int32_t>, kTiles> screen_map{};
  std::array<display::SharedRect, kTiles> source_rects;
  std::array<display::SharedRect, kTiles> zoom_rects;
  std::atomic<int32_t> osd_alarm{1}, osd_motion{1}, osd_sensor{1}, osd_record{1}, osd_channel_name{1},
      osd_covert{1}, osd_video_loss{1}, osd_resolution{1};
  std::atomic<int32_t> osd_no_data{0};
  std::atomic<int32_t> split_mode{16};
  std::atomic<int32_t> single_view_saved_position{0};
  std::atomic<int32_t> previous_split_mode{16};
  std::atomic<int32_t> first_drawn_tile{0};
  std::atomic<int32_t> selected_tile{0};
  // Pointer state of the mouse interaction.
  std::atomic<int32_t> drag_active{0}, press_x{0}, press_y{0}, last_x{0}, last_y{0}, drag_source_tile{0},
      zoom_box_mode{0};
  std::atomic<int32_t> zoom_active{0};
  std::atomic<int32_t> zoom_percent{0};
  display::SharedRect zoom_box;
  std::atomic<int32_t> zoom_indicator_ms{0};
  std::atomic<uint32_t> zoom_indicator_tick{0};
  std::atomic<int32_t> draw_zoom_box{0};
  std::atomic<int32_t> layout_width{0}, layout_height{0};
  std::atomic<int32_t> max_split_mode{16};
  display::TileSources tile_sources;

 private:
  static int SetFlag(std::atomic<int32_t>& flag, int value) {
    flag.store(value);
    return 0;
  }
  static bool ValidTile(int tile) { return tile >= 0 && tile < kTiles; }
  void ProbeSurfaceFormat(IDirect3D9* d3d);
  AdapterNode* CreateAdapterNode(UINT adapter, HWND focusWindow, int logoEdition);
  void ReleaseNode(AdapterNode* node);
  HBITMAP LoadLogoBitmap(int logoEdition);
  void StartDecodeThreads();
  void ComposeBackground(AdapterNode* node, int splitMode);
  void ComposeTile(AdapterNode* node, int position, int splitMode, bool firstNode);
  void DrawZoomIndicator(AdapterNode* node, const RECT& monitorRect);
  bool ZoomIndicatorExpired() const;
  int LogoEdition();
  IDirect3DSurface9* BuildSnapshot(AdapterNode* node, SnapshotKind kind, const D3DSURFACE_DESC& back);
  bool RebuildSingleView(AdapterNode* node, int tile, IDirect3DSurface9* target, const RECT& area);
  static void ReleaseObject(gfx::RefCounted* object);

  HWND m_renderWindow;
  std::atomic<display::DisplayControlLink*> m_control;
  std::array<display::TileRecord*, kTiles> m_tiles{};
  IDirect3D9* m_d3d = nullptr;
  AdapterNode* m_adapters = nullptr;
  std::atomic<int32_t> m_bitsPerPixel{32};
  std::atomic<int32_t> m_surfaceFormat{D3DFMT_X8R8G8B8};
  std::atomic<int32_t> m_colourSpace{64};
  int m_hardwareVertexProcessing = 0;
  std::array<CRITICAL_SECTION, kTiles> m_tileLocks{};
  display::FrameStore m_workStore;
  std::array<display::FrameStore*, kTiles> m_stores{};
  int m_eventCount = 0;
  HANDLE m_renderThread = nullptr;
  DWORD m_renderThreadId = 0;
  std::array<HANDLE, ENGINE_EVENT_COUNT> m_events{};
  CRITICAL_SECTION m_engineLock{};
  HFONT m_labelFont = nullptr;
  std::array<display::DecodeThreadRecord*, kTiles> m_decodeRecords{};
  std::array<XvidImage, kTiles> m_xvidImages{};
  // Per tile: its last picture went out without passing through its XviD image.
  std::array<bool, kTiles> m_xvidImageStale{};
  std::atomic<uint32_t> m_initCount{0};
};

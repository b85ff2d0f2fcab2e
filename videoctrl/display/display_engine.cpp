// Construction, destruction and the threads of the display engine.
#include "videoctrl/display/display_engine.h"

#include <cstdlib>
#include <cstring>

#include "platform/win/system_metrics.h"
#include "platform/win/thread.h"
#include "platform/win/tick.h"
#include "videoctrl/common/memory_helpers.h"

namespace {

// Made on the heap for each decode thread, and deleted by the thread once it has copied the tile
// and the engine.
struct DecodeThreadContext {
  int32_t tile;
  CDisplayEngine* engine;
};

DWORD DecodeThreadProc(void* parameter) {
  auto* context = static_cast<DecodeThreadContext*>(parameter);
  const int tile = context->tile;
  CDisplayEngine* engine = context->engine;
  delete context;
  return engine->DecodeThread(tile);
}

constexpr int kXvidImageWidth = 2048;
constexpr int kXvidImageHeight = 1216;

}  // namespace

// The layout starts at the primary screen size until adapter 0's back buffer replaces it, and both
// position maps start as the identity. The threads start last, after every lock, store and record
// they read exists. No device is built here; that happens on the first ENGINE_EVENT_REINIT.
CDisplayEngine::CDisplayEngine(HWND renderWindow, display::DisplayControlLink* control)
    : m_renderWindow(renderWindow), m_control(control) {
  layout_width.store(GetSystemMetrics(SM_CXSCREEN));
  layout_height.store(GetSystemMetrics(SM_CYSCREEN));
  InitializeCriticalSection(&m_engineLock);
  for (int i = 0; i < kTiles; ++i) {
    InitializeCriticalSection(&m_tileLocks[i]);
    m_stores[i] = new display::FrameStore{};
    m_tiles[i] = new display::TileRecord{};
    drag_drop_map[i].store(i);
    screen_map[i].store(i);
  }
  MallocRetry(reinterpret_cast<void**>(&m_workStore.pixels), display::kFrameStoreBytes);
  m_labelFont = CreateFontW(15, 0, 0, 0, FW_HEAVY, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
  StartRenderThread();
  StartDecodeThreads();
}

// Each record's running flag is set before its thread is resumed, so the decode loop sees it set
// from its first check.
void CDisplayEngine::StartDecodeThreads() {
  XvidInitOnce();
  for (int i = 0; i < kTiles; ++i) {
    xvid_image_create(&m_xvidImages[i], kXvidImageWidth, kXvidImageHeight);
    auto* record = new display::DecodeThreadRecord{};
    m_decodeRecords[i] = record;
    record->running.store(1);
    record->thread = CreateThread(nullptr, 0, DecodeThreadProc, new DecodeThreadContext{i, this}, CREATE_SUSPENDED,
                                  &record->thread_id);
    if (record->thread != nullptr) ResumeThread(record->thread);
  }
}

// The decode threads stop first because they use the stores, the XviD images and the control. The
// control pointer is cleared before the render thread stops. Devices are released only after the
// render thread has ended, so no render pass can use them.
CDisplayEngine::~CDisplayEngine() {
  for (int i = 0; i < kTiles; ++i) {
    StopDecodeThread(i);
    delete m_decodeRecords[i];
    m_decodeRecords[i] = nullptr;
  }
  m_control.store(nullptr);
  StopRenderThread();
  std::free(m_workStore.pixels);
  m_workStore.pixels = nullptr;
  for (int i = 0; i < kTiles; ++i) {
    delete m_tiles[i];
    m_tiles[i] = nullptr;
    xvid_image_destroy(&m_xvidImages[i], kXvidImageWidth, kXvidImageHeight);
  }
  ReleaseDevices();
  if (m_labelFont != nullptr) DeleteObject(m_labelFont);
  DeleteCriticalSection(&m_engineLock);
  for (int i = 0; i < kTiles; ++i) {
    DeleteCriticalSection(&m_tileLocks[i]);
    std::free(m_stores[i]->pixels);
    delete m_stores[i];
    m_stores[i] = nullptr;
  }
}

// Stops any earlier thread first. The stop event is manual-reset, so once set it stays set and the
// thread cannot miss it. The other events are auto-reset: each signal wakes one wait, and repeated
// signals before that wait count as one.
void CDisplayEngine::StartRenderThread() {
  StopRenderThread();
  for (int i = 0; i < ENGINE_EVENT_COUNT; ++i) {
    m_events[i] = CreateEventW(nullptr, i == ENGINE_EVENT_STOP ? TRUE : FALSE, FALSE, nullptr);
    if (m_events[i] != nullptr) ++m_eventCount;
  }
  m_renderThread = CreateThread(nullptr, 0, RenderThreadProc, this, CREATE_SUSPENDED, &m_renderThreadId);
  if (m_renderThread != nullptr) ResumeThread(m_renderThread);
}

// Waits for the thread only while the wait times out; a failing wait (a handle that is
// no longer valid) ends the loop instead of spinning forever.
void CDisplayEngine::StopRenderThread() {
  if (m_renderThread == nullptr) return;
  DWORD result;
  do {
    SetEvent(m_events[ENGINE_EVENT_STOP]);
    result = WaitForSingleObject(m_renderThread, 1);
  } while (result == WAIT_TIMEOUT);
  CloseHandle(m_renderThread);
  for (HANDLE& event : m_events) {
    if (event != nullptr) CloseHandle(event);
    event = nullptr;
  }
  m_renderThread = nullptr;
  m_renderThreadId = 0;
  m_eventCount = 0;
}

DWORD CDisplayEngine::RenderThreadProc(void* engine) { return static_cast<CDisplayEngine*>(engine)->RenderThread(); }

void CDisplayEngine::Signal(EngineEvent event) {
  if (event >= 0 && event < ENGINE_EVENT_COUNT && m_events[event] != nullptr) SetEvent(m_events[event]);
}

// When several events are set, WaitForMultipleObjects reports the lowest index, so a stop wins
// over everything else. The timeout is 15 ms while the last split mode is 9 or less, and 10 ms
// otherwise. Every wake except reinit and repaint first sleeps 10 ms; a timeout sleeps twice.
DWORD CDisplayEngine::RenderThread() {
  int lastSplitMode = 0;
  for (;;) {
    const DWORD timeout = lastSplitMode <= 9 ? 15 : 10;
    const DWORD result = WaitForMultipleObjects(ENGINE_EVENT_COUNT, m_events.data(), FALSE, timeout);
    if (result != WAIT_OBJECT_0 + ENGINE_EVENT_REINIT && result != WAIT_OBJECT_0 + ENGINE_EVENT_REPAINT) Sleep(10);
    if (result == WAIT_TIMEOUT) {
      // The zoom indicator's time runs out between pictures too: once no picture comes,
      // its expiry is drawn here, so that it leaves the screen after its time.
      if (ZoomIndicatorExpired()) {
        EnterCriticalSection(&m_engineLock);
        Render(split_mode.load(), 0);
        LeaveCriticalSection(&m_engineLock);
      }
      Sleep(10);
      continue;
    }
    EnterCriticalSection(&m_engineLock);
    lastSplitMode = split_mode.load();
    bool initFailed = false;
    switch (result) {
      case WAIT_OBJECT_0 + ENGINE_EVENT_STOP: LeaveCriticalSection(&m_engineLock); return 0;
      case WAIT_OBJECT_0 + ENGINE_EVENT_REINIT:
        // A reinit without a render window does nothing and counts as no failure.
        if (m_renderWindow != nullptr) initFailed = InitDirect3D(m_renderWindow) == 1;
        break;
      case WAIT_OBJECT_0 + ENGINE_EVENT_RELEASE:
        ReleaseDevices();
        break;
      case WAIT_OBJECT_0 + ENGINE_EVENT_REPAINT:
        // A repaint draws with the background and a frame without it.
        Render(lastSplitMode, 1);
        break;
      case WAIT_OBJECT_0 + ENGINE_EVENT_FRAME:
        Render(lastSplitMode, 0);
        Sleep(1);
        break;
      default:
        break;
    }
    LeaveCriticalSection(&m_engineLock);
    // A failed initialisation is retried after a second, waited for outside the lock
    // so that snapshots and the stop are not held up; a stop ends the wait early.
    if (initFailed && WaitForSingleObject(m_events[ENGINE_EVENT_STOP], 1000) != WAIT_OBJECT_0)
      Signal(ENGINE_EVENT_REINIT);
  }
}

// The indicator is drawn in single view only, and its time is counted down by the render
// pass that draws it.
bool CDisplayEngine::ZoomIndicatorExpired() const {
  const int32_t showFor = zoom_indicator_ms.load();
  if (showFor <= 0 || split_mode.load() != 1) return false;
  return GetTickCount() - zoom_indicator_tick.load() >= static_cast<uint32_t>(showFor);
}

// Clears the running flag every round and waits 10 ms; any result other than a timeout ends the
// wait. An invalid tile or a missing record does nothing. Returns 0.
int CDisplayEngine::StopDecodeThread(int tile) {
  if (!ValidTile(tile) || m_decodeRecords[tile] == nullptr) return 0;
  display::DecodeThreadRecord& record = *m_decodeRecords[tile];
  if (record.thread != nullptr) {
    DWORD result;
    do {
      record.running.store(0);
      result = WaitForSingleObject(record.thread, 10);
    } while (result == WAIT_TIMEOUT);
    CloseHandle(record.thread);
  }
  record.running.store(0);
  record.thread = nullptr;
  record.thread_id = 0;
  return 0;
}

DWORD CDisplayEngine::DecodeThread(int tile) {
  // The control is read once when the thread starts. Without a control, the thread only polls its
  // running flag every 10 ms until it is stopped.
  if (display::DisplayControlLink* control = Control()) return control->RunDecodeLoop(*this, tile);
  while (m_decodeRecords[tile]->running.load() != 0) Sleep(10);
  return 0;
}

int CDisplayEngine::LogoEdition() {
  display::DisplayControlLink* control = Control();
  return control != nullptr ? control->LogoEdition() : 0;
}

// Walks the list under the engine lock, so it cannot overlap a rebuild or release on the render
// thread.
int CDisplayEngine::AdapterNodeCount() {
  EnterCriticalSection(&m_engineLock);
  int count = 0;
  for (AdapterNode* node = m_adapters; node != nullptr; node = node->next) ++count;
  LeaveCriticalSection(&m_engineLock);
  return count;
}

/*
 * Builds and runs the video control: the constructor starts the socket layer, the timer lock and
 * the wave-out player, and the destructor undoes them after stopping the backup and destroying the
 * window. WM_CREATE makes the timer, the render window and the display engine; WM_DESTROY deletes
 * the timer and the engine and frees the slot buffers. Host calls send audio to the player and
 * queue video in StreamSlots. The engine's threads pop those entries and count pictures through
 * the DisplayControlLink methods, with m_timerLock keeping CountFrame and WM_DESTROY apart.
 */
#include "videoctrl/control/zel_ctrl.h"

#include <cstdlib>
#include <new>
#include <string_view>

#include "platform/win/sockets.h"
#include "platform/win/window.h"
#include "videoctrl/backup/avimaker.h"
#include "videoctrl/control/decode_loop.h"
#include "videoctrl/control/zel_ctrl_ids.h"
#include "videoctrl/display/display_engine.h"
#include "videoctrl/display/dlg_render.h"
#include "videoctrl/display/wave_out_player.h"

namespace {

// OLEMISC_RECOMPOSEONRESIZE | CANTLINKINSIDE | INSIDEOUT | ACTIVATEWHENVISIBLE | SETCLIENTSITEFIRST
constexpr DWORD kMiscStatus = 131473;
constexpr WORD kSocketsVersion = 0x0202;  // 2.2

const com::ControlClassInfo kClassInfo{
    &vidrack::kZelCtrlClsid, &vidrack::kZelCtrlEventsIid, &vidrack::kZelCtrlIid, "trelvane_ctrl Class",
    kMiscStatus,           0,                           0x0900,
};

}  // namespace

Czel_ctrl::Czel_ctrl() : ControlBase(kClassInfo), m_events(Identity(), this, vidrack::kZelCtrlEventsIid) {
  AddConnectionPoint(&m_events);
  // The control starts the socket layer for its life and ends it in the destructor; a
  // failure changes nothing the control does.
  WSADATA sockets;
  WSAStartup(kSocketsVersion, &sockets);
  ResetChunkPositionOverrides();
  InitializeCriticalSection(&m_timerLock);
  // When the player cannot be allocated, m_pWaveOut stays null: audio frames are dropped and
  // vx_setvolume answers -1.
  m_pWaveOut = new (std::nothrow) CWaveOutPlayer();
  if (m_pWaveOut) {
    m_pWaveOut->Open();
    m_pWaveOut->SetVolume(kWaveOutVolume);
  }
}

Czel_ctrl::~Czel_ctrl() {
  StopBackup();
  // A window still alive here (never deactivated) goes first: its WM_DESTROY stops the
  // engine's threads while everything they use still exists.
  if (IsWindow()) DestroyWindow();
  // The render window is a child of the control's window, so destroying that window has already
  // destroyed it; here mostly the object is freed.
  DeleteRenderDialog();
  if (m_pWaveOut) {
    m_pWaveOut->Close();
    delete m_pWaveOut;
    m_pWaveOut = nullptr;
  }
  // The lock goes only after the window and the engine, since OnDestroy and the decode threads'
  // CountFrame take it.
  DeleteCriticalSection(&m_timerLock);
  WSACleanup();
}

// Answers the static map first, then the backup-losses interface, then the test-hook interface
// only while the switch is on; anything else goes to ControlBase.
IUnknown* Czel_ctrl::FindInterface(REFIID riid) {
  static constexpr com::InterfaceEntry<Czel_ctrl> kMap[] = {
      com::Entry<Czel_ctrl, Ividrack_ctrl>(),
      com::Entry<Czel_ctrl, Ividrack_ctrl>(IID_IDispatch),
      com::Entry<Czel_ctrl, ISpecifyPropertyPages>(),
      com::Entry<Czel_ctrl, IPersistStorage>(),
      com::Entry<Czel_ctrl, IDataObject>(),
  };
  if (IUnknown* found = com::FindInMap(this, kMap, riid)) return found;
  if (riid == IID_IZelCtrlBackupLosses) return static_cast<IZelCtrlBackupLosses*>(this);
  // When the hooks are off, null is answered at once, so ControlBase is not asked for this
  // interface.
  if (riid == IID_IZelCtrlTestHooks) return TestHooksSwitchedOn() ? static_cast<IZelCtrlTestHooks*>(this) : nullptr;
  return ControlBase::FindInterface(riid);
}

// Read at each request, so that a test can switch the hooks on and off around one control.
bool Czel_ctrl::TestHooksSwitchedOn() {
  // Only the exact value "1" switches the hooks on; "01" or "true" leave them off.
  const char* value = std::getenv(kZelCtrlTestHooksSwitch);
  return value != nullptr && std::string_view(value) == "1";
}

void Czel_ctrl::FinalRelease() {
  // The backup's files are completed before anything else goes.
  StopBackup();
  ControlBase::FinalRelease();
}

// ret_val must not be null; the callers check it before calling.
bool Czel_ctrl::LacksEngine(LONG* ret_val) const {
  if (m_pEngine) return false;
  *ret_val = -1;
  return true;
}

// *window is nulled first, so a caller sees null on every failure; E_UNEXPECTED keeps a second
// call from making a second window.
HRESULT Czel_ctrl::CreateControlWindow(HWND parent, const RECT& position, HWND* window) {
  if (!window) return E_POINTER;
  *window = nullptr;
  if (IsWindow()) return E_UNEXPECTED;
  HWND handle = Create(parent, position, nullptr, kWindowStyle);
  if (!handle) return E_FAIL;
  *window = handle;
  return S_OK;
}

void Czel_ctrl::DestroyControlWindow() {
  if (IsWindow()) DestroyWindow();
}

void Czel_ctrl::MoveControlWindow(const RECT& position) {
  // Edges become a size: left 10 and right 110 give a width of 100.
  if (IsWindow())
    MoveWindow(position.left, position.top, position.right - position.left, position.bottom - position.top);
}

// The pointer and the handle are both cleared, so OnSize and a later OnCreate never use a dead
// render window.
void Czel_ctrl::DeleteRenderDialog() {
  if (!m_pRenderDlg) return;
  if (m_pRenderDlg->IsWindow()) m_pRenderDlg->DestroyWindow();
  delete m_pRenderDlg;
  m_pRenderDlg = nullptr;
  m_hRenderWnd = nullptr;
}

LRESULT Czel_ctrl::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  auto* timer = new (std::nothrow) CMMTimer(0);
  if (timer) {
    timer->SetWindow(m_hWnd);
    timer->Start(1, false);
    // The pointer is published under the lock only after the timer is started, so CountFrame sees
    // either null or a running timer.
    EnterCriticalSection(&m_timerLock);
    m_pTimer = timer;
    LeaveCriticalSection(&m_timerLock);
  }

  RECT client{};
  GetClientRect(&client);
  // A render window object left from an earlier activation belongs to a dead window.
  DeleteRenderDialog();
  m_pRenderDlg = new (std::nothrow) CDlgRender();
  if (m_pRenderDlg) {
    m_hRenderWnd = m_pRenderDlg->Create(m_hWnd, client);
    // The render window fills the client area and is disabled, so it takes no keyboard or mouse
    // input.
    if (m_hRenderWnd) {
      ::SetWindowPos(m_hRenderWnd, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                     SWP_SHOWWINDOW | SWP_NOZORDER);
      ::EnableWindow(m_hRenderWnd, FALSE);
    }
  }

  // The engine is made even when the render window failed, and then gets a null handle.
  m_pEngine = new (std::nothrow) CDisplayEngine(m_hRenderWnd, this);
  if (m_pEngine) m_pEngine->Signal(ENGINE_EVENT_REINIT);
  return 0;
}

LRESULT Czel_ctrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  // After the swap no thread can reach the old timer, because CountFrame uses it only while
  // holding the lock, so deleting it outside the lock is sound.
  EnterCriticalSection(&m_timerLock);
  CMMTimer* timer = m_pTimer;
  m_pTimer = nullptr;
  LeaveCriticalSection(&m_timerLock);
  delete timer;  // kills the timer, handling a report it may be sending to this window

  // The engine stops its decode threads before the slots lose their buffers.
  delete m_pEngine;
  m_pEngine = nullptr;
  // Only the buffers go; the slot locks stay, so a later push allocates again.
  m_slots.FreeBuffers();
  return 0;
}

LRESULT Czel_ctrl::OnMove(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

LRESULT Czel_ctrl::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  RECT client{};
  GetClientRect(&client);
  // GetClientRect gives left and top 0, so right and bottom are the width and height.
  if (m_hRenderWnd && ::IsWindow(m_hRenderWnd))
    ::SetWindowPos(m_hRenderWnd, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER);
  if (m_pEngine) m_pEngine->Signal(ENGINE_EVENT_REINIT);
  return 0;
}

// Reports the background as erased, so the system paints none.
LRESULT Czel_ctrl::OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 1; }

LRESULT Czel_ctrl::OnIpsReport(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // The timer's count arrives in wParam and is stored atomically for vx_getips on the host's
  // thread.
  m_ips.store(static_cast<int32_t>(wParam));
  return 0;
}

HRESULT Czel_ctrl::vx_setstreamdata(LONG pos, LONG t, LONG msec, LONG bAudio, LONG, LONG size, const BYTE* data,
                                    LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = 0;
  // Audio answers 0 even without a player; a null data pointer is written with size 0.
  if (bAudio) {
    if (m_pWaveOut) m_pWaveOut->Write(data, data ? size : 0);
    return S_OK;
  }
  vidrack::StreamEntryHeader header;
  header.time = t;
  header.msec = msec;
  header.size = size;
  header.slot = pos;
  header.data_tag = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
  // Both kRefused and kNoMemory answer -1, while the HRESULT stays S_OK.
  if (PushStreamData(pos, header, data) < 0) *ret_val = -1;
  return S_OK;
}

HRESULT Czel_ctrl::vx_setstreamdatabuffermode(LONG isDelete, LONG* pRetVal) {
  if (!pRetVal) return E_POINTER;
  *pRetVal = 0;
  // The value goes through unchanged: besides 0 and 1, any value is accepted as a mode that
  // refuses only what does not fit.
  m_slots.SetBufferMode(isDelete);
  return S_OK;
}

HRESULT Czel_ctrl::vx_screenclear(LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = 0;
  if (!m_pEngine) {
    *ret_val = -1;
    return S_OK;
  }
  for (int i = 0; i < vidrack::StreamSlots::kSlotCount; ++i) {
    // The captureless lambda becomes a plain function pointer, with the engine as its context; the
    // tile's pictures are cleared under the slot's lock, so no Pop on that slot runs meanwhile.
    m_slots.Clear(
        i, [](void* engine, int tile) { static_cast<CDisplayEngine*>(engine)->ClearFrameStore(tile); }, m_pEngine);
    m_pEngine->SetNoData(i, 0);
  }
  m_pEngine->Signal(ENGINE_EVENT_REPAINT);
  return S_OK;
}

HRESULT Czel_ctrl::vx_setvolume(LONG vol, LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = 0;
  if (m_pWaveOut)
    m_pWaveOut->SetVolume(vol);  // clamps to 0..15
  else
    *ret_val = -1;
  return S_OK;
}

HRESULT Czel_ctrl::vx_getips(LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = m_ips.load();
  return S_OK;
}

int Czel_ctrl::PushStreamData(int slot, const vidrack::StreamEntryHeader& header, const void* data) {
  return m_slots.Push(slot, header, data);
}

int Czel_ctrl::PopStreamData(int slot, vidrack::StreamEntryHeader* header, uint8_t* data, int32_t capacity) {
  return m_slots.Pop(slot, header, data, capacity);
}

int Czel_ctrl::PopStreamData(int32_t site, uint8_t* buffer, size_t capacity, uint32_t* size) {
  vidrack::StreamEntryHeader header;
  // Clamping keeps a large size_t from turning negative: a capacity above 2147483647 is passed as
  // 2147483647.
  const int32_t bounded = capacity > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(capacity);
  const int result = m_slots.Pop(site, &header, buffer, bounded);
  // The size is reported only for an entry actually taken; dropped or missing entries give 0.
  if (size) *size = result == 0 ? static_cast<uint32_t>(header.size) : 0;
  return result;
}

void Czel_ctrl::CountFrame() {
  EnterCriticalSection(&m_timerLock);
  // The timer is null while no window exists, and then the picture is not counted.
  if (m_pTimer) m_pTimer->CountFrame();
  LeaveCriticalSection(&m_timerLock);
}

DWORD Czel_ctrl::RunDecodeLoop(CDisplayEngine& engine, int tile) { return vidrack::RunDecodeLoop(engine, tile); }

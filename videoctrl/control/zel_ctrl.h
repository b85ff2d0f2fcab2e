// Czel_ctrl: the video control. A windowed control that owns, at run time, everything of the
// library: the four stream slots, the images-per-second timer, the render window and the
// display engine (with its render and decode threads), the wave-out player and a running
// backup.
//
// Lifetime of its parts:
//   constructed   slots (locks ready, no buffers), wave-out player open at volume 15, buffer
//                 mode 1: pushed video waits in its slot, audio plays at once;
//   window live   WM_CREATE made the timer, the render window and the engine;
//   window gone   WM_DESTROY deleted the timer and the engine (decode threads stopped) and
//                 freed the slot buffers; the slot locks stay, so pushes remain safe and a
//                 second activation works like the first;
//   destroyed     the destructor closes the player and frees the rest.
//
// Threads: the host's thread calls the methods and runs the window procedure; the decode
// threads take slot entries (under the slot locks) and count pictures through the
// display::DisplayControlLink interface; the timer's callback sends WM_IPS_REPORT. Nothing
// marshals calls between threads, so the backup methods may come from several host threads at
// once (one feeding, another stopping): each call holds its own reference to the backup manager.
//
// Hosts reach it through the dual interface Ividrack_ctrl (ividrack_ctrl.h) and hear its
// events on the _Ividrack_ctrlEvents connection point. A backup still running when the
// control goes away is stopped first, so its files are completed.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "platform/com/connection_point.h"
#include "platform/com/control_base.h"
#include "platform/com/dispatch.h"
#include "platform/win/window_impl.h"
#include "videoctrl/control/ips_timer.h"
#include "videoctrl/control/ividrack_ctrl.h"
#include "videoctrl/control/stream_slots.h"
#include "videoctrl/control/zel_ctrl_backup_losses.h"
#include "videoctrl/control/zel_ctrl_test_hooks.h"
#include "videoctrl/display/display_control_link.h"

// Moves a snapshot request of vx_capture onto the window thread: wParam the time stamp,
// lParam the daylight-saving flag.
inline constexpr UINT WM_CAPTURE_REQUEST = 1226;  // WM_USER + 202

namespace vidrack {
// The process-wide count of mouse moves with the button held (every fourth is handled).
int32_t MouseMoveCount();
void SetMouseMoveCount(int32_t count);
}  // namespace vidrack

class CDisplayEngine;
class CDlgRender;
class CWaveOutPlayer;
class CAvimaker;
class BackupLosses;

class Czel_ctrl : public com::ControlBase,
                  public com::DispatchImpl<Czel_ctrl, Ividrack_ctrl>,
                  public com::PropertyPagesStorageDataStubs,
                  public IZelCtrlTestHooks,
                  public IZelCtrlBackupLosses,
                  public CWindowImpl<Czel_ctrl>,
                  public display::DisplayControlLink {
 public:
  static constexpr int kBackupChannels = 16;
  // WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
  static constexpr DWORD kWindowStyle = 0x56000000;
  static constexpr int kWaveOutVolume = 15;

  Czel_ctrl();
  ~Czel_ctrl() override;

  IUnknown* FindInterface(REFIID riid) override;
  // Whether the test-hook interface is answered (see zel_ctrl_test_hooks.h).
  static bool TestHooksSwitchedOn();
  void FinalRelease() override;
  // The IDispatch table: the 42 methods by name and dispatch id.
  static std::span<const com::DispMember> DispatchMembers();

  BEGIN_MSG_MAP(Czel_ctrl)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_MOVE, OnMove)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
    MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLButtonDblClk)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
    MESSAGE_HANDLER(WM_CAPTURE_REQUEST, OnCaptureRequest)
    MESSAGE_HANDLER(WM_IPS_REPORT, OnIpsReport)
  END_MSG_MAP()

  LRESULT OnCreate(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnDestroy(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnMove(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnSize(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnEraseBkgnd(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnIpsReport(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);

  // The mouse (mouse_handlers.cpp): selection, drag and drop, single view, zoom and pan.
  LRESULT OnLButtonDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnLButtonUp(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnLButtonDblClk(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnMouseWheel(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);

  // Snapshots (snapshot.cpp). A capture is written when the window thread handles
  // WM_CAPTURE_REQUEST: 1 when the dialog was cancelled or there is nothing to capture.
  LRESULT OnCaptureRequest(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);

  // Ividrack_ctrl (see ividrack_ctrl.h for the ids and the result convention).
  HRESULT vx_setsplitmode(LONG pos, LONG split_mode, LONG* ret_val) override;
  HRESULT vx_getsplitmode(LONG* ret_val) override;
  HRESULT vx_getselectpos(LONG* ret_val) override;
  HRESULT vx_paint(LONG* ret_val) override;
  HRESULT vx_setsplitchannel(LONG screen_ch, LONG site_index, LONG device_ch, LONG onoff, LONG* ret_val) override;
  HRESULT vx_getfirstdrawpos(LONG* ret_val) override;
  HRESULT vx_initdraganddroppos(LONG* ret_val) override;
  HRESULT vx_setdecodingframelimit(LONG pos, LONG frame, LONG* ret_val) override;
  // Empties the four slots and the four tiles' pictures and repaints; -1 without an engine.
  HRESULT vx_screenclear(LONG* ret_val) override;
  HRESULT vx_showosdalarm(LONG onoff, LONG* ret_val) override;
  HRESULT vx_showosdmotion(LONG onoff, LONG* ret_val) override;
  HRESULT vx_showosdsensor(LONG onoff, LONG* ret_val) override;
  HRESULT vx_showosdrecord(LONG onoff, LONG* ret_val) override;
  HRESULT vx_showosdchannelname(LONG onoff, LONG* ret_val) override;
  HRESULT vx_showcoverimage(LONG onoff, LONG* ret_val) override;
  HRESULT vx_showvideolossimage(LONG onoff, LONG* ret_val) override;
  HRESULT vx_settimeformat(LONG format, LONG* ret_val) override;
  HRESULT vx_getrealposition(LONG decpos, LONG* ret_val) override;
  HRESULT vx_getdecposition(LONG realpos, LONG* ret_val) override;
  HRESULT vx_setdisplaychannelname(LONG pos, BSTR str, LONG* ret_val) override;
  HRESULT vx_setselectpos(LONG pos, LONG* ret_val) override;
  HRESULT vx_initscreenposition(const LONG* arr, LONG* ret_val) override;
  HRESULT vx_capture(BSTR arr, LONG t, LONG dlsFlag, LONG* ret_val) override;
  HRESULT vx_getdraganddropposition(LONG pos, LONG* ret_val) override;
  // Pictures decoded in the last second (the last report; 0 before the first).
  HRESULT vx_getips(LONG* ret_val) override;
  HRESULT vx_showosdresolution(LONG onoff, LONG* ret_val) override;
  HRESULT vx_setoemlogo(LONG oem, LONG subOEM, LONG* ret_val) override;
  // One compressed frame from the host: audio (bAudio non-zero) goes to the wave-out player,
  // video is queued in slot `pos` (0..3). bKey is not read. ret_val -1 when the frame was
  // refused (bad slot or size, slot full in buffer mode 0, no memory).
  HRESULT vx_setstreamdata(LONG pos, LONG t, LONG msec, LONG bAudio, LONG bKey, LONG size, const BYTE* data,
                           LONG* ret_val) override;
  HRESULT vx_setmaxsplitmode(LONG split_mode, LONG* ret_val) override;
  // The caller's buffer is taken to be large enough (an in-process caller's promise).
  HRESULT vx_getsnapshot(LONG ch, BYTE* buffer, LONG* width, LONG* height, LONG* bpp, LONG osd, LONG time,
                         LONG dlsFlag, LONG* ret_val) override;
  HRESULT vx_setvolume(LONG vol, LONG* ret_val) override;
  HRESULT vx_startlocalavibackup(LONG tStart, LONG tEnd, BSTR bstrPath, const OLECHAR* const* paCamName, LONG dvrch,
                                 LONG fileCnt, LONG* pRetVal) override;
  HRESULT vx_setlocalavibackupdata(LONG nCh, LONG tframe, LONG msec, const BYTE* pData, LONG nSize, LONG bAudio,
                                   LONG bKey, LONG* pRetVal) override;
  HRESULT vx_stoplocalavibackup(LONG* pRetVal) override;
  HRESULT vx_startlocalavibackup_decode(LONG tStart, LONG tEnd, BSTR bstrPath, LONG dvrch, LONG* pRetVal) override;
  HRESULT vx_useavibackupfilename(LONG enable, LONG* pRetVal) override;
  HRESULT vx_usesmi(LONG enable, LONG timeformat, LONG* pRetVal) override;
  // 1: drop the slot and resync when it overflows (the default); 0: refuse while full.
  // A change of mode empties slot 0.
  HRESULT vx_setstreamdatabuffermode(LONG isDelete, LONG* pRetVal) override;
  HRESULT vx_setnodata(LONG nCh, LONG isNoData, LONG* pRetVal) override;
  HRESULT vx_showosdnodata(LONG onoff, LONG* pRetVal) override;
  HRESULT vx_setflipmirror(LONG ch, LONG flip, LONG mirror, LONG* pRetVal) override;
  HRESULT zel_getpositionofchannel(LONG x, LONG y, LONG* ret_val) override;
  HRESULT vx_getsplitchannel(LONG index, LONG* result) override;
  HRESULT vx_setalladapters(LONG value, LONG* result) override;
  HRESULT vx_checkready(LONG unused, LONG* result) override;

  // The IDispatch forms of the methods that take addresses in the virtual table.
  HRESULT DispInitScreenPosition(com::LongArray arr, LONG* ret_val);
  HRESULT DispSetStreamData(LONG pos, LONG t, LONG msec, LONG bAudio, LONG bKey, LONG size, SAFEARRAY* data,
                            LONG* ret_val);
  HRESULT DispGetSnapshot(LONG ch, SAFEARRAY** buffer, LONG* width, LONG* height, LONG* bpp, LONG osd, LONG time,
                          LONG dlsFlag, LONG* ret_val);
  HRESULT DispStartLocalAviBackup(LONG tStart, LONG tEnd, BSTR bstrPath, com::StringArray paCamName, LONG dvrch,
                                  LONG fileCnt, LONG* pRetVal);
  HRESULT DispSetLocalAviBackupData(LONG nCh, LONG tframe, LONG msec, SAFEARRAY* pData, LONG nSize, LONG bAudio,
                                    LONG bKey, LONG* pRetVal);

  // Snapshot into a buffer of `capacity` bytes (SIZE_MAX: the caller vouches for its size).
  HRESULT GetSnapshotInto(LONG ch, BYTE* buffer, size_t capacity, LONG* width, LONG* height, LONG* bpp, LONG osd,
                          LONG time, LONG dlsFlag, LONG* ret_val);

  // Events of _Ividrack_ctrlEvents, fired synchronously on the calling thread to every sink.
  HRESULT Fire_zel_ctrl_event(LONG code, LONG p1, LONG ch, LONG t, LONG p4, LONG p5);
  HRESULT Fire_zel_ctrl_click(LONG x, LONG y);
  HRESULT Fire_zel_ctrl_dblclick(LONG x, LONG y);

  // IZelCtrlBackupLosses
  HRESULT GetBackupLosses(LONG ch, BackupLossCounts* counts) override;

  // IZelCtrlTestHooks
  HRESULT SetLastVideoChunkPosition(LONG ch, ULONG position) override;
  HRESULT SetSizeEventHook(void (*hook)(void* context), void* context) override;

  // The slot operations behind those methods (see StreamSlots for the results).
  int PushStreamData(int slot, const vidrack::StreamEntryHeader& header, const void* data);
  int PopStreamData(int slot, vidrack::StreamEntryHeader* header, uint8_t* data, int32_t capacity);

  // display::DisplayControlLink, called from the engine's threads.
  int32_t LogoEdition() override { return m_oem.load(); }
  int PopStreamData(int32_t site, uint8_t* buffer, size_t capacity, uint32_t* size) override;
  void CountFrame() override;
  DWORD RunDecodeLoop(CDisplayEngine& engine, int tile) override;

  // Observers for the owner and tests.
  CDisplayEngine* Engine() const { return m_pEngine; }
  CMMTimer* Timer() const { return m_pTimer; }
  CDlgRender* RenderDialog() const { return m_pRenderDlg; }
  HWND RenderWindow() const { return m_hRenderWnd; }
  CWaveOutPlayer* WaveOut() const { return m_pWaveOut; }
  // The running backup manager (empty when none runs), held for the caller.
  std::shared_ptr<CAvimaker> Avimaker() const;
  vidrack::StreamSlots& Slots() { return m_slots; }
  int32_t BufferMode() const { return m_slots.BufferMode(); }
  int32_t SubOem() const { return m_subOem; }
  int32_t TimeFormat() const { return m_timeFormat; }

 protected:
  HRESULT CreateControlWindow(HWND parent, const RECT& position, HWND* window) override;
  void DestroyControlWindow() override;
  void MoveControlWindow(const RECT& position) override;

 private:
  void DeleteRenderDialog();
  SIZE ClientSize() const;
  void PanSelectedTile(POINT press, POINT at);
  void ReleaseZoomBox(POINT press, POINT at);
  // Writes -1 and answers true when there is no engine.
  bool LacksEngine(LONG* ret_val) const;
  HRESULT SetOsdFlag(int (CDisplayEngine::*show)(int), LONG onoff, LONG* ret_val);
  HRESULT StartBackup(LONG tStart, LONG tEnd, BSTR bstrPath, const OLECHAR* const* names, LONG dvrch, int decode,
                      LONG* pRetVal);
  void StopBackup();
  bool SizeEventDueFor(CAvimaker& maker, int ch) const;
  // The running backup manager and the generation it belongs to.
  struct HeldBackup {
    std::shared_ptr<CAvimaker> maker;
    uint64_t generation = 0;
  };
  HeldBackup HoldBackup() const;
  void InstallBackup(std::shared_ptr<CAvimaker> maker);
  void RaiseSizeEventIfCurrent(uint64_t generation, LONG ch, LONG tframe);
  void ResetChunkPositionOverrides();
  void RunSizeEventHook() const;

  CMMTimer* m_pTimer = nullptr;            // guarded by m_timerLock against the decode threads
  CDisplayEngine* m_pEngine = nullptr;
  CDlgRender* m_pRenderDlg = nullptr;
  HWND m_hRenderWnd = nullptr;
  vidrack::StreamSlots m_slots;            // buffers, positions, need-key flags and locks
  int32_t m_timeFormat = 0;
  WCHAR m_capturePath[260]{};
  std::atomic<int32_t> m_ips{0};
  std::atomic<int32_t> m_oem{0};
  int32_t m_subOem = -1;
  CWaveOutPlayer* m_pWaveOut = nullptr;
  // Held only to read or swap m_pAvimaker: a call takes its own reference and works outside it,
  // so the last reference (a stop's, or that of a feed still running) deletes the manager.
  mutable std::mutex m_backupLock;
  std::shared_ptr<CAvimaker> m_pAvimaker;
  // Counts every change of m_pAvimaker (under m_backupLock): a feed that read the same count
  // before and after works for the backup that still runs, not for a stopped or a newer one.
  uint64_t m_backupGeneration = 0;
  // The loss counts of the backup started last (under m_backupLock).
  std::shared_ptr<const BackupLosses> m_lastBackupLosses;
  // One start or stop at a time: a stop may take seconds to complete the files, and a start
  // must not open files of the same names meanwhile.
  std::mutex m_backupStartStop;
  int32_t m_backupOption = 0;
  com::ConnectionPoint m_events;
  // Set through the test hooks: the last video chunk position a channel's size check reads
  // instead of its writer's (kNoChunkOverride: the writer's own).
  static constexpr int64_t kNoChunkOverride = -1;
  std::array<std::atomic<int64_t>, kBackupChannels> m_chunkPositionOverride;
  // Set through the test hooks: called between a feed's size check and its event.
  mutable std::mutex m_sizeEventHookLock;
  void (*m_sizeEventHook)(void*) = nullptr;
  void* m_sizeEventHookContext = nullptr;
  // Held while a decode thread counts a picture and while WM_DESTROY takes the timer away,
  // so no thread counts into a deleted timer.
  CRITICAL_SECTION m_timerLock{};
};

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
// display::DisplayControlLink interface; the timer's callback sends WM_IPS_REPORT.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/com/control_base.h"
#include "platform/win/window_impl.h"
#include "videoctrl/control/ips_timer.h"
#include "videoctrl/control/stream_slots.h"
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

class Czel_ctrl : public com::ControlBase,
                  public CWindowImpl<Czel_ctrl>,
                  public display::DisplayControlLink {
 public:
  // WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
  static constexpr DWORD kWindowStyle = 0x56000000;
  static constexpr int kWaveOutVolume = 15;

  Czel_ctrl();
  ~Czel_ctrl() override;

  IUnknown* FindInterface(REFIID riid) override;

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
  // Saves what the control shows as a BMP file: to `arr` (folders created), or, when it is
  // empty, where the save dialog says. t and dlsFlag, when either is non-zero, stamp the
  // date and time. Returns at once; ret_val -1 without an engine.
  HRESULT vx_capture(BSTR arr, LONG t, LONG dlsFlag, LONG* ret_val);
  // Copies what the control shows into `buffer` (capacity bytes writable there) as
  // bottom-up rows of width x bpp / 8 bytes and reports the size and bits per pixel.
  // ret_val 0 on success; -1 with no buffer, no engine or adapter, no render target, or a
  // buffer shorter than width x height x bpp / 8 (then left unwritten). Returns S_FALSE
  // when the first adapter has no back buffer. ch and osd are not read.
  HRESULT GetSnapshotInto(LONG ch, BYTE* buffer, size_t capacity, LONG* width, LONG* height, LONG* bpp, LONG osd,
                          LONG time, LONG dlsFlag, LONG* ret_val);

  // Events through the connection point (control_events.cpp).
  HRESULT Fire_zel_ctrl_click(LONG x, LONG y);
  HRESULT Fire_zel_ctrl_dblclick(LONG x, LONG y);

  // Automation methods of the stream slots and the images-per-second figure. Each returns
  // S_OK and reports its result in the last argument (0, or -1 on failure).
  //
  // One compressed frame from the host: audio (bAudio non-zero) goes to the wave-out player,
  // video is queued in slot `pos` (0..3). bKey is not read. ret_val -1 when the frame was
  // refused (bad slot or size, slot full in buffer mode 0, no memory).
  HRESULT vx_setstreamdata(LONG pos, LONG t, LONG msec, LONG bAudio, LONG bKey, LONG size, const BYTE* data,
                           LONG* ret_val);
  // 1: drop the slot and resync when it overflows (the default); 0: refuse while full.
  // A change of mode empties slot 0.
  HRESULT vx_setstreamdatabuffermode(LONG isDelete, LONG* pRetVal);
  // Empties the four slots and the four tiles' pictures and repaints; -1 without an engine.
  HRESULT vx_screenclear(LONG* ret_val);
  // Pictures decoded in the last second (the last report; 0 before the first).
  HRESULT vx_getips(LONG* ret_val);

  // The slot operations behind those methods (see StreamSlots for the results).
  int PushStreamData(int slot, const vidrack::StreamEntryHeader& header, const void* data);
  int PopStreamData(int slot, vidrack::StreamEntryHeader* header, uint8_t* data, int32_t capacity);

  // display::DisplayControlLink, called from the engine's threads.
  int32_t LogoEdition() override { return m_oem.load(); }
  int PopStreamData(int32_t site, uint8_t* buffer, size_t capacity, uint32_t* size) override;
  void CountFrame() override;

  // Observers for the owner and tests.
  CDisplayEngine* Engine() const { return m_pEngine; }
  CMMTimer* Timer() const { return m_pTimer; }
  CDlgRender* RenderDialog() const { return m_pRenderDlg; }
  HWND RenderWindow() const { return m_hRenderWnd; }
  CWaveOutPlayer* WaveOut() const { return m_pWaveOut; }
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
  CAvimaker* m_pAvimaker = nullptr;
  int32_t m_backupOption = 0;
  // Held while a decode thread counts a picture and while WM_DESTROY takes the timer away,
  // so no thread counts into a deleted timer.
  CRITICAL_SECTION m_timerLock{};
};

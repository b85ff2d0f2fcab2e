// The backup methods of the automation interface. They need no engine; the backup manager
// runs from a successful start until the stop (or until the control goes away).
//
// The methods may be called from several threads at once. Each call takes its own reference to
// the manager under the control's small backup lock and works outside that lock; a stop takes
// the manager out, stops it (later feeds then answer -1) and drops its reference, so the manager
// is deleted by whichever call lets go of it last, never under a call still using it.
//
// Feeding holds the manager's feed lock only around the write. The size event goes out with no
// lock of the control held: a sink may stop and start the backup from its handler, or hand the
// event to another thread and wait while that thread does (a stop waits for the writer threads,
// one of which takes the feed lock). The event goes out only when the backup it was found due
// for is still the one running when that is checked, just before the call. The check and the
// call are not one step: another thread may stop the backup, or stop it and start a new one,
// between them, and the sinks then hear of a backup that has just ended.
#include <memory>
#include <mutex>
#include <new>

#include "platform/win/synch.h"
#include "videoctrl/backup/avimaker.h"
#include "videoctrl/common/time_convert.h"
#include "videoctrl/control/zel_ctrl.h"

namespace {

constexpr DWORD kKeyFrameFeedPauseMs = 2;

bool IsBackupChannel(LONG ch) { return static_cast<ULONG>(ch) < static_cast<ULONG>(Czel_ctrl::kBackupChannels); }

}  // namespace

std::shared_ptr<CAvimaker> Czel_ctrl::Avimaker() const {
  std::lock_guard<std::mutex> hold(m_backupLock);
  return m_pAvimaker;
}

Czel_ctrl::HeldBackup Czel_ctrl::HoldBackup() const {
  std::lock_guard<std::mutex> hold(m_backupLock);
  return HeldBackup{m_pAvimaker, m_backupGeneration};
}

void Czel_ctrl::InstallBackup(std::shared_ptr<CAvimaker> maker) {
  std::lock_guard<std::mutex> hold(m_backupLock);
  if (maker) m_lastBackupLosses = maker->Losses();
  m_pAvimaker = std::move(maker);
  ++m_backupGeneration;
}

void Czel_ctrl::ResetChunkPositionOverrides() {
  for (std::atomic<int64_t>& position : m_chunkPositionOverride) position.store(kNoChunkOverride);
}

HRESULT Czel_ctrl::StartBackup(LONG tStart, LONG tEnd, BSTR bstrPath, const OLECHAR* const* names, LONG dvrch,
                               int decode, LONG* pRetVal) {
  if (!pRetVal) return E_POINTER;
  *pRetVal = 0;
  std::lock_guard<std::mutex> oneAtATime(m_backupStartStop);
  if (Avimaker()) {
    *pRetVal = -1;
    return S_OK;
  }
  std::shared_ptr<CAvimaker> maker;
  try {
    maker = std::make_shared<CAvimaker>();
  } catch (const std::bad_alloc&) {
    *pRetVal = -1;
    return S_OK;
  }
  if (!decode) maker->SetCameraNames(names);
  SYSTEMTIME start{};
  SYSTEMTIME end{};
  UnixTimeToSystemTime(tStart, &start);
  UnixTimeToSystemTime(tEnd, &end);
  // A manager whose channel buffers could not be had is not running: report it and drop it.
  if (!maker->Start(m_hWnd, start, end, bstrPath, dvrch, m_backupOption, decode)) {
    *pRetVal = -1;
    return S_OK;
  }
  ResetChunkPositionOverrides();
  InstallBackup(std::move(maker));
  return S_OK;
}

void Czel_ctrl::StopBackup() {
  std::lock_guard<std::mutex> oneAtATime(m_backupStartStop);
  std::shared_ptr<CAvimaker> maker = HoldBackup().maker;
  if (maker) InstallBackup(nullptr);
  // Completes every channel's files; a feed still holding the manager then answers -1.
  if (maker) maker->Stop();
}

void Czel_ctrl::RaiseSizeEventIfCurrent(uint64_t generation, LONG ch, LONG tframe) {
  {
    const HeldBackup current = HoldBackup();
    if (!current.maker || current.generation != generation || !current.maker->IsRunning()) return;
  }
  // No lock is held here (see the top of this file for the window this leaves).
  Fire_zel_ctrl_event(EVENT_BACKUP_FILE_LIMIT, 0, ch, tframe, 0, 0);
}

// Called under the feed lock. A stopped manager closes its writers outside that lock, so they
// are not read once it has stopped.
bool Czel_ctrl::SizeEventDueFor(CAvimaker& maker, int ch) const {
  if (!maker.IsRunning()) return false;
  const int64_t forced = m_chunkPositionOverride[static_cast<size_t>(ch)].load();
  if (forced == kNoChunkOverride) return maker.SizeEventDue(ch);
  return ::BackupSizeEventDue(maker.Writer(ch).HasAviFile(), static_cast<uint32_t>(forced));
}

HRESULT Czel_ctrl::vx_startlocalavibackup(LONG tStart, LONG tEnd, BSTR bstrPath, const OLECHAR* const* paCamName,
                                          LONG dvrch, LONG, LONG* pRetVal) {
  return StartBackup(tStart, tEnd, bstrPath, paCamName, dvrch, 0, pRetVal);
}

HRESULT Czel_ctrl::vx_startlocalavibackup_decode(LONG tStart, LONG tEnd, BSTR bstrPath, LONG dvrch, LONG* pRetVal) {
  return StartBackup(tStart, tEnd, bstrPath, nullptr, dvrch, 1, pRetVal);
}

HRESULT Czel_ctrl::vx_setlocalavibackupdata(LONG nCh, LONG tframe, LONG msec, const BYTE* pData, LONG nSize,
                                            LONG bAudio, LONG bKey, LONG* pRetVal) {
  if (!pRetVal) return E_POINTER;
  *pRetVal = 0;
  HeldBackup held = HoldBackup();
  std::shared_ptr<CAvimaker> maker = std::move(held.maker);
  if (!maker || !IsBackupChannel(nCh)) {
    *pRetVal = -1;
    return S_OK;
  }
  EnterCriticalSection(maker->FeedLock());
  const int written = maker->WriteFrame(nCh, tframe, msec, pData, nSize, bAudio, bKey);
  const bool sizeEvent = SizeEventDueFor(*maker, nCh);
  if (bKey) Sleep(kKeyFrameFeedPauseMs);
  LeaveCriticalSection(maker->FeedLock());
  maker.reset();  // a sink may stop the backup from the event below

  // -1: no backup runs (any more), or the frame will not be in the file (CAvimaker::WriteFrame
  // lists why).
  if (written < 0) *pRetVal = -1;
  if (sizeEvent) {
    RunSizeEventHook();
    RaiseSizeEventIfCurrent(held.generation, nCh, tframe);
  }
  return S_OK;
}

HRESULT Czel_ctrl::vx_stoplocalavibackup(LONG* pRetVal) {
  if (!pRetVal) return E_POINTER;
  *pRetVal = 0;  // whether or not a backup runs
  StopBackup();
  return S_OK;
}

HRESULT Czel_ctrl::vx_useavibackupfilename(LONG enable, LONG* pRetVal) {
  if (!pRetVal) return E_POINTER;
  *pRetVal = 0;
  std::shared_ptr<CAvimaker> maker = Avimaker();
  if (!maker) {
    *pRetVal = -1;
    return S_OK;
  }
  // A feed on another thread reads the setting when it opens a channel's files.
  EnterCriticalSection(maker->FeedLock());
  maker->SetUseFileName(enable);
  LeaveCriticalSection(maker->FeedLock());
  return S_OK;
}

HRESULT Czel_ctrl::vx_usesmi(LONG enable, LONG timeformat, LONG* pRetVal) {
  if (!pRetVal) return E_POINTER;
  *pRetVal = 0;
  std::shared_ptr<CAvimaker> maker = Avimaker();
  if (!maker) {
    *pRetVal = -1;
    return S_OK;
  }
  EnterCriticalSection(maker->FeedLock());
  maker->SetSmi(enable, timeformat);
  LeaveCriticalSection(maker->FeedLock());
  return S_OK;
}

HRESULT Czel_ctrl::SetLastVideoChunkPosition(LONG ch, ULONG position) {
  if (!IsBackupChannel(ch)) return E_INVALIDARG;
  m_chunkPositionOverride[static_cast<size_t>(ch)].store(position);
  return S_OK;
}

HRESULT Czel_ctrl::SetSizeEventHook(void (*hook)(void* context), void* context) {
  std::lock_guard<std::mutex> hold(m_sizeEventHookLock);
  m_sizeEventHook = hook;
  m_sizeEventHookContext = context;
  return S_OK;
}

void Czel_ctrl::RunSizeEventHook() const {
  void (*hook)(void*) = nullptr;
  void* context = nullptr;
  {
    std::lock_guard<std::mutex> hold(m_sizeEventHookLock);
    hook = m_sizeEventHook;
    context = m_sizeEventHookContext;
  }
  if (hook != nullptr) hook(context);
}

HRESULT Czel_ctrl::GetBackupLosses(LONG ch, BackupLossCounts* counts) {
  if (!counts) return E_POINTER;
  *counts = BackupLossCounts{};
  if (!IsBackupChannel(ch)) return E_INVALIDARG;
  std::shared_ptr<const BackupLosses> losses;
  {
    std::lock_guard<std::mutex> hold(m_backupLock);
    losses = m_lastBackupLosses;
  }
  if (!losses) return S_FALSE;
  *counts = losses->Of(static_cast<int>(ch));
  return S_OK;
}

// The backup methods of the automation interface. They need no engine; the backup manager
// exists from a successful start until the stop (or until the control goes away).
//
// Feeding holds the manager's feed lock only around the write. The size event is fired after
// the lock is released, because a sink may stop the backup from its handler (which waits for
// the writer threads, one of which takes that lock); after the event the method does not
// touch the manager again, since the handler may have deleted it.
#include <new>

#include "platform/win/synch.h"
#include "videoctrl/backup/avimaker.h"
#include "videoctrl/common/time_convert.h"
#include "videoctrl/control/zel_ctrl.h"

namespace {

constexpr DWORD kKeyFrameFeedPauseMs = 2;

bool IsBackupChannel(LONG ch) { return static_cast<ULONG>(ch) < static_cast<ULONG>(Czel_ctrl::kBackupChannels); }

}  // namespace

HRESULT Czel_ctrl::StartBackup(LONG tStart, LONG tEnd, BSTR bstrPath, const OLECHAR* const* names, LONG dvrch,
                               int decode, LONG* pRetVal) {
  if (!pRetVal) return E_POINTER;
  *pRetVal = 0;
  if (m_pAvimaker) {
    *pRetVal = -1;
    return S_OK;
  }
  auto* maker = new (std::nothrow) CAvimaker();
  if (!maker) {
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
    delete maker;
    *pRetVal = -1;
    return S_OK;
  }
  m_chunkPositionOverride.fill(kNoChunkOverride);
  m_pAvimaker = maker;
  return S_OK;
}

void Czel_ctrl::StopBackup() {
  CAvimaker* maker = m_pAvimaker;
  m_pAvimaker = nullptr;
  if (!maker) return;
  maker->Stop();  // completes every channel's files
  delete maker;
}

bool Czel_ctrl::SizeEventDueFor(CAvimaker& maker, int ch) const {
  const int64_t forced = m_chunkPositionOverride[static_cast<size_t>(ch)];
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
  CAvimaker* maker = m_pAvimaker;
  if (!maker || !IsBackupChannel(nCh)) {
    *pRetVal = -1;
    return S_OK;
  }
  EnterCriticalSection(maker->FeedLock());
  const int written = maker->WriteFrame(nCh, tframe, msec, pData, nSize, bAudio, bKey);
  const bool sizeEvent = SizeEventDueFor(*maker, nCh);
  if (bKey) Sleep(kKeyFrameFeedPauseMs);
  LeaveCriticalSection(maker->FeedLock());
  maker = nullptr;  // a sink may stop the backup from the event below

  // -1: not running, or the frame was dropped for lack of room.
  if (written < 0) *pRetVal = -1;
  if (sizeEvent) Fire_zel_ctrl_event(EVENT_BACKUP_FILE_LIMIT, 0, nCh, tframe, 0, 0);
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
  if (m_pAvimaker)
    m_pAvimaker->SetUseFileName(enable);
  else
    *pRetVal = -1;
  return S_OK;
}

HRESULT Czel_ctrl::vx_usesmi(LONG enable, LONG timeformat, LONG* pRetVal) {
  if (!pRetVal) return E_POINTER;
  *pRetVal = 0;
  if (m_pAvimaker)
    m_pAvimaker->SetSmi(enable, timeformat);
  else
    *pRetVal = -1;
  return S_OK;
}

HRESULT Czel_ctrl::SetLastVideoChunkPosition(LONG ch, ULONG position) {
  if (!IsBackupChannel(ch)) return E_INVALIDARG;
  m_chunkPositionOverride[static_cast<size_t>(ch)] = position;
  return S_OK;
}

// A private interface of the video control for its own host program: what the last backup
// left out of each channel's files and why, from the backup's own counts, so that the host
// need not guess the cause of a refusal from the answers alone.
#pragma once
#include "platform/com/unknown.h"
#include "videoctrl/backup/backup_loss_counts.h"

struct IZelCtrlBackupLosses : IUnknown {
  static constexpr IID kIid = com::GuidLiteral("{3C9D27E1-85B4-4F0A-A6D2-91E47B5C0F38}");
  // The counts of channel ch (0..15) of the backup started last, complete once it has stopped.
  // S_FALSE with zero counts when no backup was started; E_INVALIDARG for another channel.
  virtual HRESULT GetBackupLosses(LONG ch, BackupLossCounts* counts) = 0;

 protected:
  ~IZelCtrlBackupLosses() = default;
};

inline constexpr IID IID_IZelCtrlBackupLosses = IZelCtrlBackupLosses::kIid;

// A private interface of the video control for tests that cannot reach a state through the
// automation interface in reasonable time (a backup file beyond 1 GiB).
#pragma once
#include "platform/com/unknown.h"

struct IZelCtrlTestHooks : IUnknown {
  static constexpr IID kIid = com::GuidLiteral("{6A0F4C52-3B1E-4D7A-9C85-2E71B04D9F13}");
  // From now until the backup stops, the backup size check of channel ch (0..15) reads
  // `position` as the file position of the channel's last video chunk. E_INVALIDARG for
  // another channel.
  virtual HRESULT SetLastVideoChunkPosition(LONG ch, ULONG position) = 0;

 protected:
  ~IZelCtrlTestHooks() = default;
};

inline constexpr IID IID_IZelCtrlTestHooks = IZelCtrlTestHooks::kIid;

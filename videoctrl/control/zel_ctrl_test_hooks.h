// A private interface of the video control for tests that cannot reach a state through the
// automation interface in reasonable time or at a chosen moment (a backup file beyond 1 GiB,
// a stop between two steps of a feed on another thread). The control answers
// QueryInterface for it only while the environment variable VIDRACK_TEST_HOOKS is "1" in the
// host's process: the tests set it, and no page's script can, so a shipped control cannot be
// made to raise the backup size event at will.
#pragma once
#include "platform/com/unknown.h"

inline constexpr const char* kZelCtrlTestHooksSwitch = "VIDRACK_TEST_HOOKS";

struct IZelCtrlTestHooks : IUnknown {
  static constexpr IID kIid = com::GuidLiteral("{6A0F4C52-3B1E-4D7A-9C85-2E71B04D9F13}");
  // From now until the backup stops, the backup size check of channel ch (0..15) reads
  // `position` as the file position of the channel's last video chunk. E_INVALIDARG for
  // another channel.
  virtual HRESULT SetLastVideoChunkPosition(LONG ch, ULONG position) = 0;
  // From now on, a feed that found the backup size event due calls hook(context) on its own
  // thread after it has left the feed lock and before the event may go out; null: no call.
  virtual HRESULT SetSizeEventHook(void (*hook)(void* context), void* context) = 0;

 protected:
  ~IZelCtrlTestHooks() = default;
};

inline constexpr IID IID_IZelCtrlTestHooks = IZelCtrlTestHooks::kIid;

// The video control as a page's script sees it: an IDispatch whose methods are found by name.
// Every automation method the host uses is looked up once (GetIDsOfNames) when the wrapper is
// made and then called by its dispatch id; buffers travel as byte arrays, the camera names of
// a backup as an array of strings. Calls may come from the host's thread and the feeder
// thread at the same time.
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/vxhost/feed_plan.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "videoctrl/backup/backup_loss_counts.h"

namespace vxhost {

inline constexpr const char* kVideoControlProgId = "trelvane_library.trelvane_ctrl";

// The control's event interface, _Ividrack_ctrlEvents.
extern const IID kVideoControlEventsIid;
constexpr DISPID kDispidCtrlEvent = 1;  // (code, 0, channel, time, 0, 0)
constexpr DISPID kDispidClick = 2;      // (x, y)
constexpr DISPID kDispidDblClick = 3;   // (x, y)
constexpr int kBackupCameraNames = 16;

// An automation call's outcome: the HRESULT and the method's result word.
struct ControlCall {
  HRESULT hr = E_FAIL;
  LONG result = -1;
  bool Ok() const { return SUCCEEDED(hr) && result >= 0; }
};

// What vx_getsnapshot gives: bottom-up rows of width * bits_per_pixel / 8 bytes.
struct ControlSnapshot {
  ControlCall call;
  LONG width = 0;
  LONG height = 0;
  LONG bits_per_pixel = 0;
  std::vector<uint8_t> pixels;
};

class VideoControl {
 public:
  // Looks up every method; empty with *missing naming the first method the control lacks.
  static std::optional<VideoControl> Bind(IDispatch* control, std::string* missing);

  ControlCall SetSplitMode(LONG position, LONG tiles) const;
  // Raises (or lowers) the largest layout the control accepts; it offers 16 tiles at most
  // until told otherwise.
  ControlCall SetMaxSplitMode(LONG tiles) const;
  ControlCall SetSplitChannel(LONG tile, LONG slot, LONG camera, bool on) const;
  ControlCall SetStreamBufferMode(LONG mode) const;
  ControlCall SetStreamData(LONG slot, FrameStamp stamp, bool audio, bool key, std::span<const uint8_t> bytes) const;
  ControlCall StartBackup(int32_t start, int32_t end, const std::string& folder,
                          const std::array<std::string, kBackupCameraNames>& cameras) const;
  ControlCall SetBackupData(LONG channel, FrameStamp stamp, std::span<const uint8_t> bytes, bool audio, bool key) const;
  ControlCall StopBackup() const;
  // What the last backup left out of a channel's files and why, by its own counts (complete
  // once it has stopped); empty when the control does not tell.
  std::optional<BackupLossCounts> BackupLosses(LONG channel) const;
  ControlCall GetIps() const;
  // Writes the view to a BMP file; the control does it when its window handles the request.
  ControlCall Capture(const std::string& path, int32_t time) const;
  ControlSnapshot GetSnapshot() const;

  IDispatch* Dispatch() const { return control_.get(); }

 private:
  enum Method {
    kSetSplitMode,
    kSetSplitChannel,
    kSetStreamBufferMode,
    kSetStreamData,
    kStartBackup,
    kSetBackupData,
    kStopBackup,
    kGetIps,
    kCapture,
    kGetSnapshot,
    kSetMaxSplitMode,
    kMethodCount,
  };
  static const char* const kMethodNames[kMethodCount];

  VideoControl(com::ComPtr<IDispatch> control, const std::array<DISPID, kMethodCount>& ids)
      : control_(std::move(control)), ids_(ids) {}
  // args in their natural order; they keep ownership of what they hold.
  ControlCall Call(Method method, std::span<const VARIANT> args) const;
  ControlCall Call(Method method, std::initializer_list<const com::Variant*> args) const;

  com::ComPtr<IDispatch> control_;
  std::array<DISPID, kMethodCount> ids_;
};

}  // namespace vxhost

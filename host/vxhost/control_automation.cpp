/*
 * Wraps the video control's IDispatch in typed calls. Bind looks up the dispatch ID of each name
 * in kMethodNames once and stops at the first one missing. Each typed method packs its arguments
 * as com::Variant values in the order the control takes them and goes through Call, which invokes
 * by ID and turns the result into a 32-bit integer when it can. Backup loss counts come through a
 * separate interface queried on the same object. GetSnapshot passes a byte array and three
 * integers by reference for the control to fill.
 */
#include "host/vxhost/control_automation.h"

#include <algorithm>

#include "platform/com/dispatch.h"
#include "platform/com/guid.h"
#include "platform/com/text.h"
#include "platform/com/variant.h"
#include "videoctrl/control/zel_ctrl_backup_losses.h"

namespace vxhost {
namespace {

// Room for the largest picture the control shows (1920 x 1088, 4 bytes a pixel); the control
// may hand back a smaller array.
constexpr ULONG kSnapshotBytes = 1920u * 1088u * 4u;

com::Variant Bytes(std::span<const uint8_t> bytes) {
  com::Variant v;
  v.SetByteArray(com::SafeArrayFromBytes(bytes));
  return v;
}

// VT_ARRAY | VT_BSTR: the sixteen camera names of a backup.
com::Variant NameArray(const std::array<std::string, kBackupCameraNames>& names) {
  std::vector<std::u16string> wide;
  for (const std::string& name : names) wide.push_back(com::Utf8ToUtf16(name));
  // The views point into `wide`, which must live until the array is built.
  const std::vector<std::u16string_view> views(wide.begin(), wide.end());
  com::Variant v;
  v.SetArray(VT_BSTR, com::SafeArrayFromStrings(views));
  return v;
}

// A plain VARIANT pointing at `target`, for the control to write through; target must outlive the
// call.
VARIANT RefLong(LONG* target) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_I4;
  v.plVal = target;
  return v;
}

}  // namespace

// {9E63F8C1-A829-44A4-86C9-F2B43515B269}
const IID kVideoControlEventsIid = {0x9E63F8C1, 0xA829, 0x44A4, {0x86, 0xC9, 0xF2, 0xB4, 0x35, 0x15, 0xB2, 0x69}};

// Entry m's ID is stored at ids_[m] and looked up by Method, so this order must match the Method
// enumerators.
const char* const VideoControl::kMethodNames[kMethodCount] = {
    "vx_setsplitmode",          "vx_setsplitchannel",       "vx_setstreamdatabuffermode", "vx_setstreamdata",
    "vx_startlocalavibackup",   "vx_setlocalavibackupdata", "vx_stoplocalavibackup",      "vx_getips",
    "vx_capture",               "vx_getsnapshot",           "vx_setmaxsplitmode",
};

std::optional<VideoControl> VideoControl::Bind(IDispatch* control, std::string* missing) {
  if (!control) {
    *missing = "IDispatch";
    return std::nullopt;
  }
  std::array<DISPID, kMethodCount> ids{};
  for (int m = 0; m < kMethodCount; ++m) {
    std::u16string wide = com::Utf8ToUtf16(kMethodNames[m]);
    LPOLESTR names[] = {wide.data()};
    if (FAILED(control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &ids[static_cast<size_t>(m)]))) {
      *missing = kMethodNames[m];
      return std::nullopt;
    }
  }
  return VideoControl(com::ComPtr<IDispatch>(control), ids);
}

ControlCall VideoControl::Call(Method method, std::span<const VARIANT> args) const {
  com::Variant result;
  ControlCall call;
  call.hr = com::InvokeById(control_.get(), ids_[method], args, &result);
  // The result is left unset when the invocation fails or its value cannot be converted to VT_I4;
  // hr still tells whether the invocation itself succeeded.
  if (SUCCEEDED(call.hr) && SUCCEEDED(VariantChangeType(&result, &result, 0, VT_I4))) call.result = result.lVal;
  return call;
}

ControlCall VideoControl::Call(Method method, std::initializer_list<const com::Variant*> args) const {
  std::vector<VARIANT> plain;  // shallow copies: the caller's variants keep ownership
  for (const com::Variant* arg : args) plain.push_back(*arg);
  return Call(method, std::span<const VARIANT>(plain));
}

ControlCall VideoControl::SetSplitMode(LONG position, LONG tiles) const {
  const com::Variant pos(position), mode(tiles);
  return Call(kSetSplitMode, {&pos, &mode});
}

ControlCall VideoControl::SetMaxSplitMode(LONG tiles) const {
  const com::Variant mode(tiles);
  return Call(kSetMaxSplitMode, {&mode});
}

ControlCall VideoControl::SetSplitChannel(LONG tile, LONG slot, LONG camera, bool on) const {
  const com::Variant t(tile), s(slot), c(camera), o(LONG{on ? 1 : 0});
  return Call(kSetSplitChannel, {&t, &s, &c, &o});
}

ControlCall VideoControl::SetStreamBufferMode(LONG mode) const {
  const com::Variant m(mode);
  return Call(kSetStreamBufferMode, {&m});
}

ControlCall VideoControl::SetStreamData(LONG slot, FrameStamp stamp, bool audio, bool key,
                                        std::span<const uint8_t> bytes) const {
  const com::Variant pos(slot), t(stamp.seconds), msec(stamp.msec), a(LONG{audio ? 1 : 0}), k(LONG{key ? 1 : 0}),
      size(static_cast<LONG>(bytes.size())), data = Bytes(bytes);
  return Call(kSetStreamData, {&pos, &t, &msec, &a, &k, &size, &data});
}

ControlCall VideoControl::StartBackup(int32_t start, int32_t end, const std::string& folder,
                                      const std::array<std::string, kBackupCameraNames>& cameras) const {
  // dvrch names the channel whose file takes the folder string as its whole name, which only
  // matters with that naming switched on (it is not); fileCnt is not read by the control.
  const com::Variant t0(start), t1(end), path(folder.c_str()), names = NameArray(cameras), dvrch(LONG{0}),
      file_count(LONG{kBackupCameraNames});
  return Call(kStartBackup, {&t0, &t1, &path, &names, &dvrch, &file_count});
}

ControlCall VideoControl::SetBackupData(LONG channel, FrameStamp stamp, std::span<const uint8_t> bytes, bool audio,
                                        bool key) const {
  const com::Variant ch(channel), t(stamp.seconds), msec(stamp.msec), data = Bytes(bytes),
      size(static_cast<LONG>(bytes.size())), a(LONG{audio ? 1 : 0}), k(LONG{key ? 1 : 0});
  return Call(kSetBackupData, {&ch, &t, &msec, &data, &size, &a, &k});
}

ControlCall VideoControl::StopBackup() const { return Call(kStopBackup, std::span<const VARIANT>()); }

std::optional<BackupLossCounts> VideoControl::BackupLosses(LONG channel) const {
  com::ComPtr<IZelCtrlBackupLosses> losses;
  if (FAILED(control_->QueryInterface(IID_IZelCtrlBackupLosses, losses.receive_void())) || !losses) return std::nullopt;
  BackupLossCounts counts;
  // Anything other than S_OK, S_FALSE included, counts as not told.
  if (losses->GetBackupLosses(channel, &counts) != S_OK) return std::nullopt;
  return counts;
}

ControlCall VideoControl::GetIps() const { return Call(kGetIps, std::span<const VARIANT>()); }

ControlCall VideoControl::Capture(const std::string& path, int32_t time) const {
  const com::Variant file(path.c_str()), t(time), dls(LONG{0});
  return Call(kCapture, {&file, &t, &dls});
}

ControlSnapshot VideoControl::GetSnapshot() const {
  ControlSnapshot shot;
  SAFEARRAY* buffer = SafeArrayCreateVector(VT_UI1, 0, kSnapshotBytes);
  if (!buffer) {
    // No call is made when the array cannot be allocated.
    shot.call.hr = E_OUTOFMEMORY;
    return shot;
  }
  VARIANT buffer_ref;
  VariantInit(&buffer_ref);
  buffer_ref.vt = VT_BYREF | VT_ARRAY | VT_UI1;
  // Points at the local `buffer` pointer, so an array the control puts in its place is the one
  // read and destroyed below.
  buffer_ref.pparray = &buffer;
  const com::Variant ch(LONG{0}), osd(LONG{0}), time(LONG{0}), dls(LONG{0});
  const VARIANT args[] = {ch, buffer_ref, RefLong(&shot.width), RefLong(&shot.height), RefLong(&shot.bits_per_pixel),
                          osd, time, dls};
  shot.call = Call(kGetSnapshot, args);
  const std::span<BYTE> bytes = com::SafeArrayBytes(buffer);  // the control may have replaced the array
  // Negative values clamp to 0 and the product is taken in 64 bits: 1920 × 1088 × 32 / 8 =
  // 8,355,840, exactly kSnapshotBytes.
  const uint64_t expected = uint64_t(std::max<LONG>(shot.width, 0)) * uint64_t(std::max<LONG>(shot.height, 0)) *
                            uint64_t(std::max<LONG>(shot.bits_per_pixel, 0)) / 8;
  // Pixels are copied only when the call succeeded and the array holds all of them; otherwise they
  // stay empty.
  if (shot.call.Ok() && expected <= bytes.size()) shot.pixels.assign(bytes.begin(), bytes.begin() + static_cast<long>(expected));
  SafeArrayDestroy(buffer);
  return shot;
}

}  // namespace vxhost

// Ividrack_ctrl through IDispatch: the table of the 42 methods by name and dispatch id, and
// the adaptors of the methods whose virtual-table form takes addresses. Through IDispatch
// no address travels as a number: buffers and lists arrive as SAFEARRAYs whose own size
// bounds what the control reads or writes.
#include <algorithm>

#include "videoctrl/control/zel_ctrl.h"

namespace {

// The adaptor for vx_initscreenposition accepts an array of exactly this many longs and refuses
// any other count with -1.
constexpr size_t kScreenPositions = 4;
// The fixed name table handed to vx_startlocalavibackup has one slot per channel, whatever the
// array holds.
constexpr size_t kCameraNames = 16;

// The bytes a frame method may read: size of them, when the array holds that many.
const BYTE* FrameBytes(SAFEARRAY* data, LONG size) {
  // The span covers the whole SAFEARRAY, so its size is the only bound on what the frame method
  // may read.
  const std::span<BYTE> bytes = com::SafeArrayBytes(data);
  // Checking for a negative size first keeps the unsigned cast from turning it into a huge count.
  // For example, size 120 against a 100-byte array gives nullptr, and the caller answers -1.
  if (size < 0 || static_cast<size_t>(size) > bytes.size()) return nullptr;
  return bytes.data();
}

}  // namespace

// The table is a function-local constexpr array, so the span returned refers to storage that lives
// as long as the program.
std::span<const com::DispMember> Czel_ctrl::DispatchMembers() {
  using T = Czel_ctrl;
  // Dispatch ids run 1..42 in table order. Every name matches its method except ids 22, 28, 30, 32
  // and 33, where a Disp adaptor stands in for a method whose virtual-table form takes raw
  // addresses.
  static constexpr com::DispMember kMembers[] = {
      com::DispMethod<T, &T::vx_setsplitmode>("vx_setsplitmode", 1),
      com::DispMethod<T, &T::vx_getsplitmode>("vx_getsplitmode", 2),
      com::DispMethod<T, &T::vx_getselectpos>("vx_getselectpos", 3),
      com::DispMethod<T, &T::vx_paint>("vx_paint", 4),
      com::DispMethod<T, &T::vx_setsplitchannel>("vx_setsplitchannel", 5),
      com::DispMethod<T, &T::vx_getfirstdrawpos>("vx_getfirstdrawpos", 6),
      com::DispMethod<T, &T::vx_initdraganddroppos>("vx_initdraganddroppos", 7),
      com::DispMethod<T, &T::vx_setdecodingframelimit>("vx_setdecodingframelimit", 8),
      com::DispMethod<T, &T::vx_screenclear>("vx_screenclear", 9),
      com::DispMethod<T, &T::vx_showosdalarm>("vx_showosdalarm", 10),
      com::DispMethod<T, &T::vx_showosdmotion>("vx_showosdmotion", 11),
      com::DispMethod<T, &T::vx_showosdsensor>("vx_showosdsensor", 12),
      com::DispMethod<T, &T::vx_showosdrecord>("vx_showosdrecord", 13),
      com::DispMethod<T, &T::vx_showosdchannelname>("vx_showosdchannelname", 14),
      com::DispMethod<T, &T::vx_showcoverimage>("vx_showcoverimage", 15),
      com::DispMethod<T, &T::vx_showvideolossimage>("vx_showvideolossimage", 16),
      com::DispMethod<T, &T::vx_settimeformat>("vx_settimeformat", 17),
      com::DispMethod<T, &T::vx_getrealposition>("vx_getrealposition", 18),
      com::DispMethod<T, &T::vx_getdecposition>("vx_getdecposition", 19),
      com::DispMethod<T, &T::vx_setdisplaychannelname>("vx_setdisplaychannelname", 20),
      com::DispMethod<T, &T::vx_setselectpos>("vx_setselectpos", 21),
      com::DispMethod<T, &T::DispInitScreenPosition>("vx_initscreenposition", 22),
      com::DispMethod<T, &T::vx_capture>("vx_capture", 23),
      com::DispMethod<T, &T::vx_getdraganddropposition>("vx_getdraganddropposition", 24),
      com::DispMethod<T, &T::vx_getips>("vx_getips", 25),
      com::DispMethod<T, &T::vx_showosdresolution>("vx_showosdresolution", 26),
      com::DispMethod<T, &T::vx_setoemlogo>("vx_setoemlogo", 27),
      com::DispMethod<T, &T::DispSetStreamData>("vx_setstreamdata", 28),
      com::DispMethod<T, &T::vx_setmaxsplitmode>("vx_setmaxsplitmode", 29),
      com::DispMethod<T, &T::DispGetSnapshot>("vx_getsnapshot", 30),
      com::DispMethod<T, &T::vx_setvolume>("vx_setvolume", 31),
      com::DispMethod<T, &T::DispStartLocalAviBackup>("vx_startlocalavibackup", 32),
      com::DispMethod<T, &T::DispSetLocalAviBackupData>("vx_setlocalavibackupdata", 33),
      com::DispMethod<T, &T::vx_stoplocalavibackup>("vx_stoplocalavibackup", 34),
      com::DispMethod<T, &T::vx_startlocalavibackup_decode>("vx_startlocalavibackup_decode", 35),
      com::DispMethod<T, &T::vx_useavibackupfilename>("vx_useavibackupfilename", 36),
      com::DispMethod<T, &T::vx_usesmi>("vx_usesmi", 37),
      com::DispMethod<T, &T::vx_setstreamdatabuffermode>("vx_setstreamdatabuffermode", 38),
      com::DispMethod<T, &T::vx_setnodata>("vx_setnodata", 39),
      com::DispMethod<T, &T::vx_showosdnodata>("vx_showosdnodata", 40),
      com::DispMethod<T, &T::vx_setflipmirror>("vx_setflipmirror", 41),
      com::DispMethod<T, &T::zel_getpositionofchannel>("zel_getpositionofchannel", 42),
  };
  return kMembers;
}

// Unlike the other adaptors, this one leaves the result unwritten when the count is right, so
// vx_initscreenposition alone sets it.
HRESULT Czel_ctrl::DispInitScreenPosition(com::LongArray arr, LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  const std::span<LONG> positions = com::SafeArrayLongs(arr.array);
  if (positions.size() != kScreenPositions) {
    *ret_val = -1;
    return S_OK;
  }
  return vx_initscreenposition(positions.data(), ret_val);
}

// The size goes on unchanged, and FrameBytes has already proved the array holds at least that many
// bytes.
HRESULT Czel_ctrl::DispSetStreamData(LONG pos, LONG t, LONG msec, LONG bAudio, LONG bKey, LONG size, SAFEARRAY* data,
                                     LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  const BYTE* bytes = FrameBytes(data, size);
  if (!bytes) {
    *ret_val = -1;
    return S_OK;
  }
  return vx_setstreamdata(pos, t, msec, bAudio, bKey, size, bytes, ret_val);
}

HRESULT Czel_ctrl::DispGetSnapshot(LONG ch, SAFEARRAY** buffer, LONG* width, LONG* height, LONG* bpp, LONG osd,
                                   LONG time, LONG dlsFlag, LONG* ret_val) {
  // A null out-pointer is read as a null array. An empty array then reaches GetSnapshotInto as a
  // null buffer with size 0.
  const std::span<BYTE> bytes = com::SafeArrayBytes(buffer ? *buffer : nullptr);
  // The array's byte count travels as the buffer's bound. The virtual-table form vx_getsnapshot
  // passes SIZE_MAX instead.
  return GetSnapshotInto(ch, bytes.empty() ? nullptr : bytes.data(), bytes.size(), width, height, bpp, osd, time,
                         dlsFlag, ret_val);
}

HRESULT Czel_ctrl::DispStartLocalAviBackup(LONG tStart, LONG tEnd, BSTR bstrPath, com::StringArray paCamName,
                                           LONG dvrch, LONG fileCnt, LONG* pRetVal) {
  // Fewer than 16 names leave the remaining channels unnamed; names beyond 16 are not read.
  const std::span<BSTR> given = com::SafeArrayStrings(paCamName.array);
  // Zero-initialised, so unfilled slots hold null pointers.
  const OLECHAR* names[kCameraNames] = {};
  // The pointers refer to the BSTRs inside the caller's array and are used only during this call.
  std::copy_n(given.begin(), std::min(given.size(), kCameraNames), names);
  // fileCnt reaches vx_startlocalavibackup, which ignores that parameter.
  return vx_startlocalavibackup(tStart, tEnd, bstrPath, names, dvrch, fileCnt, pRetVal);
}

HRESULT Czel_ctrl::DispSetLocalAviBackupData(LONG nCh, LONG tframe, LONG msec, SAFEARRAY* pData, LONG nSize,
                                             LONG bAudio, LONG bKey, LONG* pRetVal) {
  if (!pRetVal) return E_POINTER;
  // The channel number is checked later by vx_setlocalavibackupdata, which answers -1 for a
  // channel outside the backup's range.
  const BYTE* bytes = FrameBytes(pData, nSize);
  if (!bytes) {
    *pRetVal = -1;
    return S_OK;
  }
  return vx_setlocalavibackupdata(nCh, tframe, msec, bytes, nSize, bAudio, bKey, pRetVal);
}

/*
 * Exposes the waveOut* functions over WaveDevice objects kept in one process-wide table keyed by
 * handle value. Each call looks its device up with Find, which hands back a shared_ptr, so the
 * device stays alive for the whole call even if another thread closes it and removes it from the
 * table meanwhile. waveOutOpen checks its arguments and the format, builds the device and its
 * sink, and starts the device before adding it to the table, so no caller can reach a half-started
 * device. waveOutClose drops the handle only after Close succeeds.
 */
#include "platform/audio/wave_out.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include "platform/audio/wave_device.h"
#include "platform/audio/wave_sink.h"

namespace {

using audio::WaveDevice;

// Live devices by handle value. Values count up from 1 and are never reused, so a stale
// handle finds nothing.
class DeviceTable {
 public:
  // The atomic pre-increment gives concurrent opens distinct values, the first being 1; the handle
  // is only an integer cast to a pointer and is never dereferenced.
  HWAVEOUT NewHandle() { return reinterpret_cast<HWAVEOUT>(static_cast<uintptr_t>(++lastHandle_)); }
  void Add(HWAVEOUT handle, std::shared_ptr<WaveDevice> device) {
    std::lock_guard lock(mutex_);
    devices_[handle] = std::move(device);
  }
  // The returned copy of the shared_ptr keeps the device alive after the lock is released.
  std::shared_ptr<WaveDevice> Find(HWAVEOUT handle) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(handle);
    return it == devices_.end() ? nullptr : it->second;
  }
  void Remove(HWAVEOUT handle) {
    std::lock_guard lock(mutex_);
    devices_.erase(handle);
  }

 private:
  std::atomic<uint32_t> lastHandle_{0};
  std::mutex mutex_;
  std::unordered_map<HWAVEOUT, std::shared_ptr<WaveDevice>> devices_;
};

// A function-local static is built on first use, and its initialisation is thread-safe in C++11
// and later.
DeviceTable& Devices() {
  static DeviceTable table;
  return table;
}

// nAvgBytesPerSec and cbSize are not checked.
bool IsPlayableFormat(const WAVEFORMATEX& f) {
  if (f.nChannels < 1 || f.nChannels > 2) return false;
  if (f.nSamplesPerSec < 1000 || f.nSamplesPerSec > 192000) return false;
  if (f.wFormatTag == WAVE_FORMAT_MULAW) {
    if (f.wBitsPerSample != 8) return false;
  } else if (f.wFormatTag == WAVE_FORMAT_PCM) {
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
  } else {
    return false;
  }
  // Example: 16-bit stereo PCM needs nBlockAlign = 2 x (16 / 8) = 4, and 8-bit mono mu-law needs
  // 1.
  return f.nBlockAlign == f.nChannels * (f.wBitsPerSample / 8);
}

// A headerSize larger than WAVEHDR is accepted.
bool IsHeaderArgument(LPWAVEHDR header, UINT headerSize) {
  return header != nullptr && headerSize >= sizeof(WAVEHDR);
}

}  // namespace

UINT waveOutGetNumDevs() { return 1; }

MMRESULT waveOutOpen(LPHWAVEOUT device, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags) {
  if (format == nullptr) return MMSYSERR_INVALPARAM;
  if (deviceId != 0 && deviceId != WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
  // Any bit outside the callback-kind field and WAVE_FORMAT_QUERY is refused.
  if (flags & ~(CALLBACK_TYPEMASK | WAVE_FORMAT_QUERY)) return MMSYSERR_INVALFLAG;
  const DWORD callbackKind = flags & CALLBACK_TYPEMASK;
  // Window, thread and event callbacks answer MMSYSERR_NOTSUPPORTED; any other value in the mask,
  // such as 0x00040000, is an invalid flag.
  if (callbackKind != CALLBACK_NULL && callbackKind != CALLBACK_FUNCTION) {
    if (callbackKind == CALLBACK_WINDOW || callbackKind == CALLBACK_THREAD || callbackKind == CALLBACK_EVENT)
      return MMSYSERR_NOTSUPPORTED;
    return MMSYSERR_INVALFLAG;
  }
  if (callbackKind == CALLBACK_FUNCTION && callback == 0) return MMSYSERR_INVALPARAM;
  if (!IsPlayableFormat(*format)) return WAVERR_BADFORMAT;
  // A query returns here, before the null check on device, so device may be null for a query.
  if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  if (device == nullptr) return MMSYSERR_INVALPARAM;

  // With CALLBACK_NULL the device gets a null procedure.
  auto proc = callbackKind == CALLBACK_FUNCTION ? reinterpret_cast<LPWAVEOUTPROC>(callback) : nullptr;
  // The handle value is taken before construction, so an open that fails after this point uses up
  // a value that is never given out.
  const HWAVEOUT handle = Devices().NewHandle();
  std::shared_ptr<WaveDevice> opened;
  std::unique_ptr<audio::WaveSink> sink;
  try {
    // make_shared makes the device owned by a shared_ptr, which enable_shared_from_this needs
    // before shared_from_this can be used.
    opened = std::make_shared<WaveDevice>(handle, *format, proc, instance);
    sink = audio::MakeSelectedSink();
  } catch (const std::bad_alloc&) {
    return MMSYSERR_NOMEM;
  }
  // On failure, opened is the only owner, so the device is destroyed when this function returns.
  const MMRESULT result = opened->Open(std::move(sink));
  if (result != MMSYSERR_NOERROR) return result;
  try {
    Devices().Add(handle, opened);
  } catch (const std::bad_alloc&) {
    // The started device is closed again, so its callback thread ends before the error is
    // returned.
    opened->Close();
    return MMSYSERR_NOMEM;
  }
  *device = handle;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
  auto found = Devices().Find(device);
  if (!found) return MMSYSERR_INVALHANDLE;
  const MMRESULT result = found->Close();
  // A refused close, such as WAVERR_STILLPLAYING, leaves the handle in the table, so the caller
  // can reset and try again.
  if (result == MMSYSERR_NOERROR) Devices().Remove(device);
  return result;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT headerSize) {
  if (!IsHeaderArgument(header, headerSize)) return MMSYSERR_INVALPARAM;
  auto found = Devices().Find(device);
  return found ? found->Prepare(header) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT headerSize) {
  if (!IsHeaderArgument(header, headerSize)) return MMSYSERR_INVALPARAM;
  auto found = Devices().Find(device);
  return found ? found->Unprepare(header) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutWrite(HWAVEOUT device, LPWAVEHDR header, UINT headerSize) {
  if (!IsHeaderArgument(header, headerSize)) return MMSYSERR_INVALPARAM;
  auto found = Devices().Find(device);
  return found ? found->Write(header) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutReset(HWAVEOUT device) {
  auto found = Devices().Find(device);
  return found ? found->Reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume) {
  auto found = Devices().Find(device);
  if (!found) return MMSYSERR_INVALHANDLE;
  // Any DWORD is accepted, so setting the volume cannot fail on a live handle.
  found->SetVolume(volume);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetVolume(HWAVEOUT device, DWORD* volume) {
  if (volume == nullptr) return MMSYSERR_INVALPARAM;
  auto found = Devices().Find(device);
  if (!found) return MMSYSERR_INVALHANDLE;
  *volume = found->Volume();
  return MMSYSERR_NOERROR;
}

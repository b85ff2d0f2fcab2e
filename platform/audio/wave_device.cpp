#include "platform/audio/wave_device.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

namespace audio {
namespace {

// Bytes of a buffer that are played: whole blocks only.
size_t PlayableBytes(const WAVEHDR& header, const WAVEFORMATEX& format) {
  const size_t length = header.dwBufferLength;
  return length - length % format.nBlockAlign;
}

}  // namespace

WaveDevice::WaveDevice(HWAVEOUT handle, const WAVEFORMATEX& format, LPWAVEOUTPROC callback, DWORD_PTR instance)
    : handle_(handle), format_(format), callback_(callback), instance_(instance) {}

WaveDevice::~WaveDevice() {
  // Close() normally joined the thread; this covers a device dropped after a failed open.
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && !OnCallbackThread()) thread_.join();
  if (thread_.joinable()) thread_.detach();
}

MMRESULT WaveDevice::Open(std::unique_ptr<WaveSink> sink) {
  sink_ = std::move(sink);
  if (!sink_ || !sink_->Start(shared_from_this())) {
    sink_.reset();
    return MMSYSERR_NODRIVER;
  }
  try {
    thread_ = std::thread([this] { DeliverCallbacks(); });
  } catch (const std::system_error&) {
    sink_->Stop();
    sink_.reset();
    return MMSYSERR_NOMEM;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT WaveDevice::Close() {
  if (OnCallbackThread()) return MMSYSERR_HANDLEBUSY;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return MMSYSERR_INVALHANDLE;
    if (!queued_.empty()) return WAVERR_STILLPLAYING;
    stopping_ = true;
  }
  // The backend may call Consume from its own thread: stop it without holding our lock.
  if (sink_) sink_->Stop();
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  return MMSYSERR_NOERROR;
}

MMRESULT WaveDevice::Prepare(WAVEHDR* header) {
  if (header->lpData == nullptr) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(mutex_);
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveDevice::Unprepare(WAVEHDR* header) {
  std::lock_guard lock(mutex_);
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveDevice::Write(WAVEHDR* header) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return MMSYSERR_INVALHANDLE;
    if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    try {
      queued_.push_back(header);
    } catch (const std::bad_alloc&) {
      return MMSYSERR_NOMEM;
    }
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    header->lpNext = nullptr;
    sink_->OnWritten(reinterpret_cast<const BYTE*>(header->lpData), PlayableBytes(*header, format_));
  }
  sink_->OnQueued(*this);
  return MMSYSERR_NOERROR;
}

MMRESULT WaveDevice::Reset() {
  std::unique_lock lock(mutex_);
  while (!queued_.empty()) FinishFront();
  lock.unlock();
  wake_.notify_all();
  // From inside a callback the rest are delivered after it returns; waiting would deadlock.
  if (OnCallbackThread()) return MMSYSERR_NOERROR;
  lock.lock();
  drained_.wait(lock, [this] { return callbacksPending_ == 0; });
  return MMSYSERR_NOERROR;
}

void WaveDevice::SetVolume(DWORD volume) {
  volume_.store(volume, std::memory_order_relaxed);
  if (sink_) sink_->OnVolume(volume);
}

size_t WaveDevice::Consume(BYTE* out, size_t capacity) {
  size_t copied = 0;
  bool finished = false;
  {
    std::lock_guard lock(mutex_);
    while (!queued_.empty()) {
      WAVEHDR* header = queued_.front();
      const size_t playable = PlayableBytes(*header, format_);
      const size_t take = std::min(playable - playOffset_, capacity - copied);
      if (take > 0) std::memcpy(out + copied, header->lpData + playOffset_, take);
      copied += take;
      playOffset_ += take;
      if (playOffset_ < playable) break;  // out is full
      FinishFront();
      finished = true;
    }
  }
  if (finished) wake_.notify_all();
  return copied;
}

size_t WaveDevice::CompleteBuffers(size_t count) {
  size_t completed = 0;
  {
    std::lock_guard lock(mutex_);
    for (; completed < count && !queued_.empty(); ++completed) FinishFront();
  }
  if (completed > 0) wake_.notify_all();
  return completed;
}

void WaveDevice::FinishFront() {
  WAVEHDR* header = queued_.front();
  queued_.pop_front();
  playOffset_ = 0;
  header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  done_.push_back(header);
  ++callbacksPending_;
}

void WaveDevice::Notify(UINT message, DWORD_PTR param1) {
  if (callback_) callback_(handle_, message, instance_, param1, 0);
}

void WaveDevice::DeliverCallbacks() {
  Notify(WOM_OPEN, 0);
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !done_.empty(); });
    while (!done_.empty()) {
      WAVEHDR* header = done_.front();
      done_.pop_front();
      lock.unlock();
      Notify(WOM_DONE, reinterpret_cast<DWORD_PTR>(header));
      lock.lock();
      if (--callbacksPending_ == 0) drained_.notify_all();
    }
    if (stopping_) break;
  }
  lock.unlock();
  Notify(WOM_CLOSE, 0);
}

}  // namespace audio

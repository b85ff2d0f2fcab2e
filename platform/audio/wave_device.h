// One open output device: its format, the queue of written buffers with the play position
// in the oldest one, and the thread that delivers the device's callbacks.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/wave_out.h"
#include "platform/audio/wave_sink.h"

namespace audio {

class WaveDevice : public std::enable_shared_from_this<WaveDevice> {
 public:
  WaveDevice(HWAVEOUT handle, const WAVEFORMATEX& format, LPWAVEOUTPROC callback, DWORD_PTR instance);
  ~WaveDevice();
  WaveDevice(const WaveDevice&) = delete;
  WaveDevice& operator=(const WaveDevice&) = delete;

  // Starts the backend and the callback thread (which sends WOM_OPEN first).
  MMRESULT Open(std::unique_ptr<WaveSink> sink);
  // Refuses while buffers are queued; otherwise stops the backend, delivers what is left
  // and WOM_CLOSE, and joins the callback thread.
  MMRESULT Close();

  MMRESULT Prepare(WAVEHDR* header);
  MMRESULT Unprepare(WAVEHDR* header);
  MMRESULT Write(WAVEHDR* header);
  MMRESULT Reset();
  void SetVolume(DWORD volume);
  DWORD Volume() const { return volume_.load(std::memory_order_relaxed); }

  const WAVEFORMATEX& Format() const { return format_; }

  // Backend side. Copies up to `capacity` bytes of queued audio, oldest first, into `out`;
  // buffers consumed to their end are returned as done. Answers the bytes copied.
  size_t Consume(BYTE* out, size_t capacity);
  // Returns up to `count` of the oldest queued buffers as done, whatever was consumed.
  size_t CompleteBuffers(size_t count);

 private:
  // Moves the oldest queued header to the done list (device lock held).
  void FinishFront();
  void DeliverCallbacks();
  void Notify(UINT message, DWORD_PTR param1);
  bool OnCallbackThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  const HWAVEOUT handle_;
  const WAVEFORMATEX format_;
  const LPWAVEOUTPROC callback_;
  const DWORD_PTR instance_;
  std::atomic<DWORD> volume_{0xFFFFFFFFu};
  std::unique_ptr<WaveSink> sink_;

  std::mutex mutex_;
  std::condition_variable wake_;     // the callback thread waits for done buffers or stop
  std::condition_variable drained_;  // Reset waits for delivered callbacks
  std::deque<WAVEHDR*> queued_;      // written, not yet done, in play order
  size_t playOffset_ = 0;            // bytes of queued_.front() already consumed
  std::deque<WAVEHDR*> done_;        // done, callback not yet delivered
  size_t callbacksPending_ = 0;      // in done_ or being delivered
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace audio

// Records the callbacks of a wave-out device for tests.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/wave_out.h"

struct CallbackEvent {
  UINT message;
  DWORD_PTR param1;
  std::thread::id thread;
};

class CallbackLog {
 public:
  static void Proc(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    auto* log = reinterpret_cast<CallbackLog*>(instance);
    if (log->onDone && message == WOM_DONE) log->onDone(device, reinterpret_cast<WAVEHDR*>(param1));
    std::lock_guard lock(log->mutex_);
    log->events_.push_back({message, param1, std::this_thread::get_id()});
    log->changed_.notify_all();
  }

  DWORD_PTR ProcAddress() const { return reinterpret_cast<DWORD_PTR>(&CallbackLog::Proc); }
  DWORD_PTR Instance() { return reinterpret_cast<DWORD_PTR>(this); }

  // Waits (at most 10 s, a guard against hangs) until `count` messages of a kind arrived.
  bool WaitFor(UINT message, size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return CountLocked(message) >= count; });
  }
  size_t Count(UINT message) {
    std::lock_guard lock(mutex_);
    return CountLocked(message);
  }
  std::vector<CallbackEvent> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Optional action run on WOM_DONE, before it is recorded (set before opening).
  void (*onDone)(HWAVEOUT, WAVEHDR*) = nullptr;

 private:
  size_t CountLocked(UINT message) const {
    size_t n = 0;
    for (const auto& e : events_) n += e.message == message;
    return n;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<CallbackEvent> events_;
};

inline WAVEFORMATEX MulawFormat(DWORD rate = 16000) {
  return WAVEFORMATEX{WAVE_FORMAT_MULAW, 1, rate, rate, 1, 8, 0};
}

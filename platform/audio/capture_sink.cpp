// The capture backend: records written bytes for tests instead of playing them.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/audio/audio_backend.h"
#include "platform/audio/capture_sink.h"
#include "platform/audio/wave_device.h"

namespace audio {
namespace {

struct CaptureState {
  std::mutex mutex;
  std::vector<uint8_t> bytes;
  DWORD volume = 0xFFFFFFFFu;
  std::vector<std::weak_ptr<WaveDevice>> devices;
};

CaptureState& State() {
  static CaptureState state;
  return state;
}

std::atomic<bool> g_holdBuffers{false};
std::atomic<bool> g_refuseOpen{false};

class CaptureSink final : public WaveSink {
 public:
  bool Start(const std::shared_ptr<WaveDevice>& device) override {
    if (g_refuseOpen.load()) return false;
    device_ = device;
    std::lock_guard lock(State().mutex);
    State().devices.push_back(device);
    return true;
  }

  void OnWritten(const BYTE* data, size_t size) override {
    std::lock_guard lock(State().mutex);
    try {
      State().bytes.insert(State().bytes.end(), data, data + size);
    } catch (const std::bad_alloc&) {
      // Out of memory: the record misses this buffer; the device goes on.
    }
  }

  void OnQueued(WaveDevice& device) override {
    if (!g_holdBuffers.load()) device.CompleteBuffers(SIZE_MAX);
  }

  void OnVolume(DWORD volume) override {
    std::lock_guard lock(State().mutex);
    State().volume = volume;
  }

  void Stop() override {
    std::lock_guard lock(State().mutex);
    auto& list = State().devices;
    auto mine = device_.lock();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::weak_ptr<WaveDevice>& d) {
                                auto live = d.lock();
                                return !live || live == mine;
                              }),
               list.end());
  }

 private:
  std::weak_ptr<WaveDevice> device_;
};

}  // namespace

std::unique_ptr<WaveSink> MakeCaptureSink() { return std::make_unique<CaptureSink>(); }

std::vector<uint8_t> CapturedWaveOutBytes() {
  std::lock_guard lock(State().mutex);
  return State().bytes;
}

void ClearCapturedWaveOut() {
  std::lock_guard lock(State().mutex);
  State().bytes.clear();
  State().volume = 0xFFFFFFFFu;
}

DWORD CapturedWaveOutVolume() {
  std::lock_guard lock(State().mutex);
  return State().volume;
}

void SetCaptureHoldsBuffers(bool hold) { g_holdBuffers.store(hold); }

void SetCaptureRefusesOpen(bool refuse) { g_refuseOpen.store(refuse); }

size_t ReleaseCapturedWaveOutBuffers(size_t count) {
  std::vector<std::shared_ptr<WaveDevice>> live;
  {
    std::lock_guard lock(State().mutex);
    for (auto& device : State().devices)
      if (auto d = device.lock()) live.push_back(std::move(d));
  }
  // Completing takes each device's lock, which ranks above the capture lock: call it here.
  size_t released = 0;
  for (auto& device : live) released += device->CompleteBuffers(count - released);
  return released;
}

}  // namespace audio

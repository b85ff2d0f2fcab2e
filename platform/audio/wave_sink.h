// The backend side of an open device: where its buffers' bytes go.
#pragma once
#include <cstddef>
#include <memory>

#include "platform/audio/wave_out.h"

namespace audio {

class WaveDevice;

class WaveSink {
 public:
  virtual ~WaveSink() = default;
  // Begins output for the device; false when this backend cannot play it.
  virtual bool Start(const std::shared_ptr<WaveDevice>& device) = 0;
  // A buffer's bytes, at the moment it is written (called with the device lock held).
  virtual void OnWritten(const BYTE* /*data*/, size_t /*size*/) {}
  // A buffer was queued (called without the device lock).
  virtual void OnQueued(WaveDevice& /*device*/) {}
  virtual void OnVolume(DWORD /*volume*/) {}
  // Ends output; afterwards the sink never touches the device again.
  virtual void Stop() = 0;
};

// The backend chosen for a device opened now (see audio_backend.h).
std::unique_ptr<WaveSink> MakeSelectedSink();

}  // namespace audio

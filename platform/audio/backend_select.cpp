#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/audio/audio_backend.h"
#include "platform/audio/capture_sink.h"

namespace audio {
namespace {

std::atomic<WaveOutBackend> g_selected{WaveOutBackend::FromEnvironment};

}  // namespace

void SelectWaveOutBackend(WaveOutBackend backend) { g_selected.store(backend); }

WaveOutBackend EffectiveWaveOutBackend() {
  const WaveOutBackend selected = g_selected.load();
  if (selected != WaveOutBackend::FromEnvironment) return selected;
  const char* name = std::getenv("PLATFORM_AUDIO_BACKEND");
  if (name != nullptr && std::strcmp(name, "capture") == 0) return WaveOutBackend::Capture;
  return WaveOutBackend::Sdl;
}

std::unique_ptr<WaveSink> MakeSelectedSink() {
  return EffectiveWaveOutBackend() == WaveOutBackend::Capture ? MakeCaptureSink() : MakeSdlSink();
}

}  // namespace audio

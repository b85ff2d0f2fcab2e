// Factories of the two backends (see audio_backend.h).
#pragma once
#include <memory>

#include "platform/audio/wave_sink.h"

namespace audio {

std::unique_ptr<WaveSink> MakeCaptureSink();
std::unique_ptr<WaveSink> MakeSdlSink();

}  // namespace audio

// Which backend plays the devices that waveOutOpen opens, and the capture backend's
// controls for tests.
//
// The choice is read when a device opens: an explicit SelectWaveOutBackend wins; otherwise
// the environment variable PLATFORM_AUDIO_BACKEND ("capture" or "sdl"); otherwise SDL.
//
// The SDL backend honours SDL_AUDIODRIVER. Without it, it takes SDL's dummy driver (which
// consumes audio in real time and plays nothing) when the machine shows no sound device,
// and falls back to the dummy driver when the system's driver cannot open a device, so
// opening never fails or hangs for want of sound hardware.
//
// The capture backend records the bytes of every buffer at the moment it is written, in
// write order, for all capture devices of the process together. By default it hands each
// buffer back at once; in hold mode buffers stay queued until released, which lets a test
// play "the device is still busy with that buffer".
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win/types.h"

namespace audio {

enum class WaveOutBackend { FromEnvironment, Sdl, Capture };

// Applies to devices opened afterwards. FromEnvironment restores the default choice.
void SelectWaveOutBackend(WaveOutBackend backend);

// The backend a device opened now would use.
WaveOutBackend EffectiveWaveOutBackend();

// Capture controls (they affect capture devices only).
std::vector<uint8_t> CapturedWaveOutBytes();
void ClearCapturedWaveOut();
// The last volume set on any capture device (0xFFFFFFFF until one is set).
DWORD CapturedWaveOutVolume();
// Hold mode: written buffers stay queued until ReleaseCapturedWaveOutBuffers.
void SetCaptureHoldsBuffers(bool hold);
// Returns up to `count` of the oldest held buffers of every capture device as done;
// answers how many were returned.
size_t ReleaseCapturedWaveOutBuffers(size_t count);
// While set, opening a capture device fails with MMSYSERR_NODRIVER.
void SetCaptureRefusesOpen(bool refuse);

}  // namespace audio

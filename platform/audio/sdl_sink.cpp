// The default backend: plays a device's samples as 16-bit PCM through SDL2 audio.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "platform/audio/capture_sink.h"
#include "platform/audio/mulaw.h"
#include "platform/audio/wave_device.h"

namespace audio {
namespace {

bool PathExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Whether the machine shows any way to make sound: ALSA devices or a sound server socket.
bool SoundDevicePresent() {
  if (PathExists("/dev/snd")) return true;
  if (const char* server = std::getenv("PULSE_SERVER"); server && *server) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  const std::string dir = runtime;
  return PathExists(dir + "/pulse/native") || PathExists(dir + "/pipewire-0");
}

bool DriverChosenByUser() {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  return driver != nullptr && *driver != '\0';
}

// SDL's audio subsystem, shared by every device of the process.
class SdlAudioSession {
 public:
  // Opens an SDL device for `want`; 0 on failure.
  SDL_AudioDeviceID OpenDevice(const SDL_AudioSpec& want, SDL_AudioSpec* have) {
    std::lock_guard lock(mutex_);
    if (users_ == 0 && !Init()) return 0;
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, have, 0);
    if (id == 0 && users_ == 0 && !DriverChosenByUser() && !IsDummy()) {
      // The system's driver loaded but has no device to offer: play into the dummy driver.
      if (SDL_AudioInit("dummy") == 0) id = SDL_OpenAudioDevice(nullptr, 0, &want, have, 0);
    }
    if (id == 0) {
      if (users_ == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return 0;
    }
    ++users_;
    return id;
  }

  void CloseDevice(SDL_AudioDeviceID id) {
    std::lock_guard lock(mutex_);
    SDL_CloseAudioDevice(id);  // returns once the device's callback has finished
    if (--users_ == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

 private:
  bool Init() {
    if (!DriverChosenByUser() && !SoundDevicePresent()) SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
    if (DriverChosenByUser()) return false;
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  }

  static bool IsDummy() {
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver != nullptr && std::strcmp(driver, "dummy") == 0;
  }

  std::mutex mutex_;
  int users_ = 0;
};

SdlAudioSession& Session() {
  static SdlAudioSession session;
  return session;
}

// One sample of the device's format as 16-bit linear PCM.
int DecodeSample(const WAVEFORMATEX& format, const BYTE* sample) {
  if (format.wFormatTag == WAVE_FORMAT_MULAW) return MulawToLinear16(sample[0]);
  if (format.wBitsPerSample == 8) return (static_cast<int>(sample[0]) - 128) * 256;
  return static_cast<int16_t>(static_cast<uint16_t>(sample[0] | (sample[1] << 8)));
}

class SdlSink final : public WaveSink {
 public:
  bool Start(const std::shared_ptr<WaveDevice>& device) override {
    device_ = device.get();
    const WAVEFORMATEX& format = device_->Format();
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.nSamplesPerSec);
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(format.nChannels);
    want.samples = 256;
    want.callback = &SdlSink::Fill;
    want.userdata = this;
    SDL_AudioSpec have{};
    // SDL converts from the format asked for, so the callback always sees `want`.
    try {
      scratch_.resize(static_cast<size_t>(want.samples) * format.nBlockAlign);
    } catch (const std::bad_alloc&) {
      return false;
    }
    id_ = Session().OpenDevice(want, &have);
    if (id_ == 0) return false;
    SDL_PauseAudioDevice(id_, 0);
    return true;
  }

  void Stop() override {
    if (id_ != 0) Session().CloseDevice(id_);
    id_ = 0;
  }

  ~SdlSink() override { Stop(); }

 private:
  static void SDLCALL Fill(void* self, Uint8* stream, int length) {
    static_cast<SdlSink*>(self)->Render(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(length) / 2);
  }

  // Fills `count` interleaved output samples from the queued buffers, silence after them.
  void Render(int16_t* out, size_t count) {
    const WAVEFORMATEX& format = device_->Format();
    const size_t channels = format.nChannels;
    const size_t blockAlign = format.nBlockAlign;
    const size_t bytesPerSample = blockAlign / channels;
    const DWORD volume = device_->Volume();
    const int levels[2] = {static_cast<int>(volume & 0xFFFFu), static_cast<int>(volume >> 16)};
    size_t frames = count / channels;
    while (frames > 0) {
      const size_t want = std::min(frames, scratch_.size() / blockAlign);
      const size_t got = device_->Consume(scratch_.data(), want * blockAlign) / blockAlign;
      for (size_t frame = 0; frame < got; ++frame) {
        for (size_t ch = 0; ch < channels; ++ch) {
          const int sample = DecodeSample(format, &scratch_[frame * blockAlign + ch * bytesPerSample]);
          *out++ = static_cast<int16_t>(sample * levels[ch] / 0xFFFF);
        }
      }
      frames -= got;
      if (got < want) break;
    }
    std::fill(out, out + frames * channels, int16_t{0});
  }

  WaveDevice* device_ = nullptr;
  SDL_AudioDeviceID id_ = 0;
  std::vector<BYTE> scratch_;
};

}  // namespace

std::unique_ptr<WaveSink> MakeSdlSink() { return std::make_unique<SdlSink>(); }

}  // namespace audio

// The default backend through SDL's dummy driver (what a machine without sound uses) and
// its disk driver, which writes the 16-bit samples it is given to a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/audio/audio_backend.h"
#include "tests/platform/audio/callback_log.h"
#include "tests/platform/audio/mulaw_reference.h"

namespace {

class WaveOutSdl : public ::testing::Test {
 protected:
  // Each test runs on the SDL backend.
  void SetUp() override { audio::SelectWaveOutBackend(audio::WaveOutBackend::Sdl); }
  void TearDown() override {
    // Restores the environment-chosen backend and clears the driver variables the tests set, so
    // later tests start unaffected.
    audio::SelectWaveOutBackend(audio::WaveOutBackend::FromEnvironment);
    ::unsetenv("SDL_AUDIODRIVER");
    ::unsetenv("SDL_DISKAUDIOFILE");
  }
};

// Mu-law codes that never expand to silence, so played audio stands out from padding.
std::vector<uint8_t> AudibleCodes(size_t count) {
  std::vector<uint8_t> codes(count);
  for (size_t i = 0; i < count; ++i) {
    // i*37+11 reduced mod 255 lies in 0..254, so 0xFF never appears; 0x7F, the other code
    // expanding to zero, becomes 0x7E. For i = 0 the code is 11.
    uint8_t code = static_cast<uint8_t>((i * 37 + 11) % 255);  // never 0xFF
    codes[i] = code == 0x7F ? 0x7E : code;
  }
  return codes;
}

// With the dummy driver nothing is audible, but buffers must still come back through the callback.
TEST_F(WaveOutSdl, DummyDriverPlaysAndReturnsEveryBuffer) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  CallbackLog log;
  HWAVEOUT device = nullptr;
  const WAVEFORMATEX format = MulawFormat();
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, log.ProcAddress(), log.Instance(), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  std::vector<uint8_t> codes = AudibleCodes(4 * 320);
  // Four buffers of 320 codes; at the format's 16000 bytes per second each lasts 20 ms.
  WAVEHDR headers[4]{};
  for (int i = 0; i < 4; ++i) {
    headers[i].lpData = reinterpret_cast<char*>(codes.data() + 320 * i);
    headers[i].dwBufferLength = 320;
    ASSERT_EQ(waveOutPrepareHeader(device, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_TRUE(log.WaitFor(WOM_DONE, 4)) << "the device did not hand its buffers back";
  const auto events = log.Events();
  // The expectation puts one event ahead of the returns and then requires WOM_DONE for the headers
  // in write order.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(events[1 + i].param1, reinterpret_cast<DWORD_PTR>(&headers[i]));
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

TEST_F(WaveOutSdl, ResetReturnsBuffersThatAreStillPlaying) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  CallbackLog log;
  HWAVEOUT device = nullptr;
  const WAVEFORMATEX format = MulawFormat();
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, log.ProcAddress(), log.Instance(), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  // 160000 codes, ten seconds at 16000 bytes per second, so the buffer is still playing when reset
  // is called.
  std::vector<uint8_t> codes = AudibleCodes(16000 * 10);  // ten seconds
  WAVEHDR header{};
  header.lpData = reinterpret_cast<char*>(codes.data());
  header.dwBufferLength = static_cast<DWORD>(codes.size());
  ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(device, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  // Checked without waiting: reset must have returned the buffer before it returned.
  EXPECT_EQ(log.Count(WOM_DONE), 1u);
  EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

TEST_F(WaveOutSdl, PlaysExpandedSamplesAtTheSetVolume) {
  testsupport::TempDir dir;
  // An empty path means the temporary directory could not be made.
  ASSERT_FALSE(dir.path().empty());
  const auto output = dir.path() / "played.s16";
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);

  struct Case {
    DWORD volume;
    int level;
  };
  // Mono devices play at the left (low word) level.
  for (const Case c : {Case{0xFFFFFFFFu, 0xFFFF}, Case{0x00008000u, 0x8000}}) {
    CallbackLog log;
    HWAVEOUT device = nullptr;
    const WAVEFORMATEX format = MulawFormat();
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, log.ProcAddress(), log.Instance(), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutSetVolume(device, c.volume), MMSYSERR_NOERROR);
    // 1600 codes, a tenth of a second.
    std::vector<uint8_t> codes = AudibleCodes(1600);
    WAVEHDR header{};
    header.lpData = reinterpret_cast<char*>(codes.data());
    header.dwBufferLength = static_cast<DWORD>(codes.size());
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_TRUE(log.WaitFor(WOM_DONE, 1));
    ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);  // the driver has flushed its file now

    std::ifstream file(output, std::ios::binary);
    const std::vector<char> raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<int16_t> played(raw.size() / 2);
    std::memcpy(played.data(), raw.data(), played.size() * 2);
    // Silence may come before the buffer (the device starts before the first write).
    size_t start = 0;
    while (start < played.size() && played[start] == 0) ++start;
    // Leading zeros are padding, never audio: the smallest nonzero expansion, 8, still gives
    // 8*32768/65535 = 4 at half level. The whole buffer must fit after them.
    ASSERT_LE(start + codes.size(), played.size()) << "volume " << std::hex << c.volume;
    for (size_t i = 0; i < codes.size(); ++i) {
      // Integer scaling truncates toward zero; for code 0x80 at level 0x8000, 32124*32768/65535
      // gives 16062.
      const int expected = mulaw_reference::Expand(codes[i]) * c.level / 0xFFFF;
      ASSERT_EQ(played[start + i], expected) << "sample " << i << " volume " << std::hex << c.volume;
    }
    // Anything the driver wrote after the buffer must be silence.
    for (size_t i = start + codes.size(); i < played.size(); ++i) ASSERT_EQ(played[i], 0) << "after the buffer";
  }
}

}  // namespace

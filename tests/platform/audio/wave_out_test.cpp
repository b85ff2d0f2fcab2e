/*
 * Drives the waveOut functions against the capture backend, which records played bytes and volume
 * instead of producing sound. The tests cover argument validation, header flag transitions,
 * callback order and thread, handle lifetime and backend selection. The fixture switches each test
 * to capture and clears the recorded state, then restores environment-driven selection, so no test
 * sees another's capture. Device tests follow the order open, prepare, write, wait for WOM_DONE
 * through CallbackLog, close, and only then read CapturedWaveOutBytes. Buffer gives each header a
 * known byte pattern so the captured output can be compared byte for byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "platform/audio/audio_backend.h"
#include "tests/platform/audio/callback_log.h"

namespace {

class WaveOutCapture : public ::testing::Test {
 protected:
  // Turning off the hold and refuse switches means each test starts with an empty capture, and
  // written buffers come back without an explicit release.
  void SetUp() override {
    audio::SelectWaveOutBackend(audio::WaveOutBackend::Capture);
    audio::ClearCapturedWaveOut();
    audio::SetCaptureHoldsBuffers(false);
    audio::SetCaptureRefusesOpen(false);
  }
  // Going back to FromEnvironment matters for the non-fixture backend test, which reads the
  // effective backend without selecting one first.
  void TearDown() override {
    audio::SetCaptureHoldsBuffers(false);
    audio::SetCaptureRefusesOpen(false);
    audio::SelectWaveOutBackend(audio::WaveOutBackend::FromEnvironment);
  }

  // EXPECT_EQ is used because gtest's ASSERT macros cannot be used in a function that returns a
  // value. On failure the null handle is returned, and each caller stops at its ASSERT_NE.
  HWAVEOUT Open(CallbackLog& log) {
    HWAVEOUT device = nullptr;
    const WAVEFORMATEX format = MulawFormat();
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, log.ProcAddress(), log.Instance(), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    return device;
  }
};

// A header over its own bytes, filled with a recognisable pattern.
struct Buffer {
  // The bytes run first, first+1, ..., wrapping modulo 256 as uint8_t. The header points into this
  // object's vector, and its address is what callbacks report, so a Buffer must stay in place
  // while the device uses it.
  explicit Buffer(size_t size, uint8_t first = 0) : bytes(size) {
    std::iota(bytes.begin(), bytes.end(), first);
    header.lpData = reinterpret_cast<char*>(bytes.data());
    header.dwBufferLength = static_cast<DWORD>(size);
  }
  std::vector<uint8_t> bytes;
  WAVEHDR header{};
};

TEST_F(WaveOutCapture, FormatsAndOpenArgumentsAreChecked) {
  struct Case {
    const char* name;
    WAVEFORMATEX format;
    UINT deviceId;
    DWORD flags;
    MMRESULT expected;
  };
  const DWORD query = WAVE_FORMAT_QUERY;
  // Rejected formats include a 16-bit stereo block align of 2 where 2 channels × 2 bytes needs 4,
  // 16-bit mu-law, and rates of 500 and 400000 Hz. Device 1 fails because only one device exists,
  // and CALLBACK_FUNCTION with a zero callback address is a bad parameter.
  const Case cases[] = {
      {"mu-law 16 kHz mono", MulawFormat(), WAVE_MAPPER, query, MMSYSERR_NOERROR},
      {"device 0", MulawFormat(), 0, query, MMSYSERR_NOERROR},
      {"PCM 16-bit stereo", {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0}, WAVE_MAPPER, query, MMSYSERR_NOERROR},
      {"PCM 8-bit mono", {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0}, WAVE_MAPPER, query, MMSYSERR_NOERROR},
      {"unknown tag", {3, 1, 16000, 64000, 4, 32, 0}, WAVE_MAPPER, query, WAVERR_BADFORMAT},
      {"16-bit mu-law", {WAVE_FORMAT_MULAW, 1, 16000, 32000, 2, 16, 0}, WAVE_MAPPER, query, WAVERR_BADFORMAT},
      {"block alignment", {WAVE_FORMAT_PCM, 2, 16000, 64000, 2, 16, 0}, WAVE_MAPPER, query, WAVERR_BADFORMAT},
      {"no channels", {WAVE_FORMAT_MULAW, 0, 16000, 0, 0, 8, 0}, WAVE_MAPPER, query, WAVERR_BADFORMAT},
      {"six channels", {WAVE_FORMAT_PCM, 6, 16000, 192000, 12, 16, 0}, WAVE_MAPPER, query, WAVERR_BADFORMAT},
      {"rate too low", MulawFormat(500), WAVE_MAPPER, query, WAVERR_BADFORMAT},
      {"rate too high", MulawFormat(400000), WAVE_MAPPER, query, WAVERR_BADFORMAT},
      {"second device", MulawFormat(), 1, query, MMSYSERR_BADDEVICEID},
      {"window callback", MulawFormat(), WAVE_MAPPER, CALLBACK_WINDOW, MMSYSERR_NOTSUPPORTED},
      {"unknown flag", MulawFormat(), WAVE_MAPPER, 0x100, MMSYSERR_INVALFLAG},
      {"function callback without function", MulawFormat(), WAVE_MAPPER, CALLBACK_FUNCTION, MMSYSERR_INVALPARAM},
  };
  // Passing cases use WAVE_FORMAT_QUERY, which checks a format without opening a device, and
  // failing cases open nothing, so the handle must stay null every time.
  for (const Case& c : cases) {
    HWAVEOUT device = nullptr;
    EXPECT_EQ(waveOutOpen(&device, c.deviceId, &c.format, 0, 0, c.flags), c.expected) << c.name;
    EXPECT_EQ(device, nullptr) << c.name;
  }
  // A null handle pointer is refused even when the format is valid.
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
  const WAVEFORMATEX format = MulawFormat();
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutGetNumDevs(), 1u);
}

TEST_F(WaveOutCapture, BuffersComeBackInOrderOnTheDeviceThread) {
  CallbackLog log;
  HWAVEOUT device = Open(log);
  ASSERT_NE(device, nullptr);
  // The start values 0, 100 and 137 carry each pattern on from where the previous buffer ended, so
  // the three buffers played in order form one run.
  Buffer a(100, 0), b(37, 100), c(300, 137);
  for (Buffer* buffer : {&a, &b, &c}) {
    ASSERT_EQ(waveOutPrepareHeader(device, &buffer->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(buffer->header.dwFlags, WHDR_PREPARED);
    ASSERT_EQ(waveOutWrite(device, &buffer->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_TRUE(log.WaitFor(WOM_DONE, 3));
  ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);

  const std::vector<CallbackEvent> events = log.Events();
  // The expected sequence is one WOM_OPEN, then three WOM_DONE in write order with param1 holding
  // the header address, then one WOM_CLOSE.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].message, WOM_OPEN);
  const WAVEHDR* expectedOrder[] = {&a.header, &b.header, &c.header};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[1 + i].message, WOM_DONE);
    EXPECT_EQ(events[1 + i].param1, reinterpret_cast<DWORD_PTR>(expectedOrder[i]));
  }
  EXPECT_EQ(events[4].message, WOM_CLOSE);
  // Every callback, open and close included, comes on one device thread that is not the test
  // thread.
  for (const CallbackEvent& e : events) {
    EXPECT_NE(e.thread, std::this_thread::get_id());
    EXPECT_EQ(e.thread, events[0].thread);
  }
  // Done headers keep WHDR_PREPARED and gain WHDR_DONE, so unpreparing is left to the caller.
  for (Buffer* buffer : {&a, &b, &c}) EXPECT_EQ(buffer->header.dwFlags, WHDR_PREPARED | WHDR_DONE);

  // 100 + 37 + 300 = 437 bytes, made by the same wrapping iota from 0 that the three patterns form
  // when joined.
  std::vector<uint8_t> expected(437);
  std::iota(expected.begin(), expected.end(), uint8_t{0});
  EXPECT_EQ(audio::CapturedWaveOutBytes(), expected);

  // The handle is dead now, and stays dead.
  DWORD volume = 0;
  EXPECT_EQ(waveOutWrite(device, &a.header, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutPrepareHeader(device, &a.header, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutUnprepareHeader(device, &a.header, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutReset(device), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutSetVolume(device, 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutGetVolume(device, &volume), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveOutCapture, QueuedBuffersAreGuardedUntilReturned) {
  // Hold mode keeps written buffers queued until ReleaseCapturedWaveOutBuffers or a reset. That is
  // what lets this test see WHDR_INQUEUE and the still-playing errors.
  audio::SetCaptureHoldsBuffers(true);
  CallbackLog log;
  HWAVEOUT device = Open(log);
  ASSERT_NE(device, nullptr);
  Buffer a(64), b(64), unprepared(64);
  // Three rejections come before anything is queued: an unprepared header, a header size one byte
  // short, and preparing a header with no data pointer.
  EXPECT_EQ(waveOutWrite(device, &unprepared.header, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
  EXPECT_EQ(waveOutWrite(device, &a.header, sizeof(WAVEHDR) - 1), MMSYSERR_INVALPARAM);
  WAVEHDR noData{};
  EXPECT_EQ(waveOutPrepareHeader(device, &noData, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM);

  for (Buffer* buffer : {&a, &b}) {
    ASSERT_EQ(waveOutPrepareHeader(device, &buffer->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &buffer->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  // While a header is queued, writing it again, unpreparing it or closing the device each fails
  // with WAVERR_STILLPLAYING.
  EXPECT_EQ(a.header.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
  EXPECT_EQ(waveOutWrite(device, &a.header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutUnprepareHeader(device, &a.header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutClose(device), WAVERR_STILLPLAYING);

  // Releasing hands back the oldest first.
  EXPECT_EQ(audio::ReleaseCapturedWaveOutBuffers(1), 1u);
  ASSERT_TRUE(log.WaitFor(WOM_DONE, 1));
  // Index 1 is the first WOM_DONE, since index 0 is WOM_OPEN.
  EXPECT_EQ(log.Events()[1].param1, reinterpret_cast<DWORD_PTR>(&a.header));
  EXPECT_EQ(waveOutUnprepareHeader(device, &a.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  // Unpreparing clears WHDR_PREPARED and leaves WHDR_DONE.
  EXPECT_EQ(a.header.dwFlags, WHDR_DONE);

  // Reset returns the rest, its callbacks delivered before it returns.
  ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  // The count is taken right after the reset, with no wait, so b's callback must already have run.
  EXPECT_EQ(log.Count(WOM_DONE), 2u);
  EXPECT_EQ(b.header.dwFlags, WHDR_PREPARED | WHDR_DONE);
  EXPECT_EQ(waveOutUnprepareHeader(device, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  // Two 64-byte buffers were played. The unprepared one added nothing.
  EXPECT_EQ(audio::CapturedWaveOutBytes().size(), 128u);
}

TEST_F(WaveOutCapture, TrailingPartialBlockIsNotPlayed) {
  CallbackLog log;
  HWAVEOUT device = nullptr;
  // 16-bit stereo has a 4-byte block, so a 10-byte buffer holds two whole blocks (8 bytes) and a
  // 2-byte tail that is dropped.
  const WAVEFORMATEX stereo{WAVE_FORMAT_PCM, 2, 16000, 64000, 4, 16, 0};
  ASSERT_EQ(waveOutOpen(&device, 0, &stereo, log.ProcAddress(), log.Instance(), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
  Buffer a(10);
  ASSERT_EQ(waveOutPrepareHeader(device, &a.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(device, &a.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_TRUE(log.WaitFor(WOM_DONE, 1));
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  EXPECT_EQ(audio::CapturedWaveOutBytes(), std::vector<uint8_t>(a.bytes.begin(), a.bytes.begin() + 8));
}

// A done callback that writes its buffer again, as a streaming player would.
constexpr int kRewrites = 50;
// The counter is shared with the device thread, so it is atomic, and it is reset at the start of
// the test because it outlives each test.
std::atomic<int> g_rewrites{0};
void WriteAgain(HWAVEOUT device, WAVEHDR* header) {
  // fetch_add returns the old count, so calls that see 0 to 49 write again and the 51st stops: one
  // first write plus 50 rewrites gives 51 WOM_DONE.
  if (g_rewrites.fetch_add(1) < kRewrites) {
    // This write is made from inside the done callback on the device thread, and the test requires
    // it to succeed.
    EXPECT_EQ(waveOutWrite(device, header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
}

TEST_F(WaveOutCapture, DoneCallbackMayWriteAgain) {
  g_rewrites = 0;
  CallbackLog log;
  log.onDone = &WriteAgain;
  HWAVEOUT device = Open(log);
  ASSERT_NE(device, nullptr);
  Buffer a(16);
  ASSERT_EQ(waveOutPrepareHeader(device, &a.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(device, &a.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_TRUE(log.WaitFor(WOM_DONE, kRewrites + 1));
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  // 16 bytes × 51 deliveries = 816 captured bytes.
  EXPECT_EQ(audio::CapturedWaveOutBytes().size(), 16u * (kRewrites + 1));
}

TEST_F(WaveOutCapture, VolumeIsKeptPerDeviceAndRecorded) {
  CallbackLog log;
  HWAVEOUT device = Open(log);
  ASSERT_NE(device, nullptr);
  DWORD volume = 0;
  ASSERT_EQ(waveOutGetVolume(device, &volume), MMSYSERR_NOERROR);
  // A new device starts at full volume on both channels in the packed waveOut volume word.
  EXPECT_EQ(volume, 0xFFFFFFFFu);
  ASSERT_EQ(waveOutSetVolume(device, 0x12345678u), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutGetVolume(device, &volume), MMSYSERR_NOERROR);
  EXPECT_EQ(volume, 0x12345678u);
  // The backend also keeps the last volume set, which can be read without a handle.
  EXPECT_EQ(audio::CapturedWaveOutVolume(), 0x12345678u);
  EXPECT_EQ(waveOutGetVolume(device, nullptr), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

TEST_F(WaveOutCapture, RefusedOpenLeavesNoDevice) {
  audio::SetCaptureRefusesOpen(true);
  HWAVEOUT device = nullptr;
  const WAVEFORMATEX format = MulawFormat();
  // With refusal on, a valid open fails with MMSYSERR_NODRIVER and no handle is written.
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
  EXPECT_EQ(device, nullptr);
}

// This test has no fixture, so it relies on the last fixture teardown having left the selection at
// FromEnvironment. An explicit selection overrides the environment variable, and with the variable
// unset the effective backend is Sdl.
TEST(WaveOutBackendChoice, EnvironmentSelectsCaptureUnlessOverridden) {
  ::setenv("PLATFORM_AUDIO_BACKEND", "capture", 1);
  EXPECT_EQ(audio::EffectiveWaveOutBackend(), audio::WaveOutBackend::Capture);
  audio::SelectWaveOutBackend(audio::WaveOutBackend::Sdl);
  EXPECT_EQ(audio::EffectiveWaveOutBackend(), audio::WaveOutBackend::Sdl);
  audio::SelectWaveOutBackend(audio::WaveOutBackend::FromEnvironment);
  ::unsetenv("PLATFORM_AUDIO_BACKEND");
  EXPECT_EQ(audio::EffectiveWaveOutBackend(), audio::WaveOutBackend::Sdl);
}

}  // namespace

/*
 * Tests a player that sends byte codes to an audio device through a ring of five 1024-byte
 * buffers, on the capture backend that records each sent buffer and on SDL. A write fills the
 * current buffer from its fill position, sends it when full and moves to the next. It drops the
 * rest of the write when the next buffer is still on the device. The fixture makes the capture
 * backend hold sent buffers until a test releases them, so the number in flight can be steered
 * exactly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "platform/audio/audio_backend.h"
#include "tests/platform/audio/mulaw_reference.h"
#include "videoctrl/display/wave_out_player.h"

namespace {

// The fixed seed makes every push reproducible; only the low byte of each generator output is
// kept.
std::vector<uint8_t> RandomCodes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> codes(count);
  for (auto& code : codes) code = static_cast<uint8_t>(random());
  return codes;
}

// A fill position counts the bytes already written into a buffer that has not yet been sent.
std::vector<int> FillPositions(const CWaveOutPlayer& player) {
  std::vector<int> positions;
  for (int i = 0; i < player.BufferCount(); ++i) positions.push_back(player.Buffers()[i].m_fillPosition);
  return positions;
}

// Waits (at most 10 s, a guard against hangs) until the device has handed back enough buffers.
bool WaitForInFlight(const CWaveOutPlayer& player, int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits for the exact count, polling every millisecond, because buffers come back on another
  // thread.
  while (player.BuffersInFlight() != count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class PlayerOnCapture : public ::testing::Test {
 protected:
  // Held buffers stay in flight until ReleaseCapturedWaveOutBuffers, so tests can fill the ring
  // and observe drops.
  void SetUp() override {
    audio::SelectWaveOutBackend(audio::WaveOutBackend::Capture);
    audio::ClearCapturedWaveOut();
    audio::SetCaptureHoldsBuffers(true);
    audio::SetCaptureRefusesOpen(false);
  }
  // Restores the backend so later tests, including the SDL one, do not inherit the capture
  // settings.
  void TearDown() override {
    audio::SetCaptureHoldsBuffers(false);
    audio::SetCaptureRefusesOpen(false);
    audio::SelectWaveOutBackend(audio::WaveOutBackend::FromEnvironment);
  }
};

// 3000 = 2 × 1024 + 952, so buffers 0 and 1 are sent and buffer 2 keeps 952 bytes as the current
// one.
TEST_F(PlayerOnCapture, ThreeThousandBytesPlayTwoBuffersAndKeepTheRest) {
  CWaveOutPlayer player;
  player.Open();
  ASSERT_TRUE(player.IsOpen());
  EXPECT_EQ(player.SetVolume(15), 1);
  // Volume 15 is full level on both 16-bit channel halves.
  EXPECT_EQ(audio::CapturedWaveOutVolume(), 0xFFFFFFFFu);

  const std::vector<uint8_t> pushed = RandomCodes(3000, 1);
  player.Write(pushed.data(), 3000);
  EXPECT_EQ(player.CurrentIndex(), 2);
  EXPECT_EQ(FillPositions(player), (std::vector<int>{0, 0, 952, 0, 0}));
  EXPECT_EQ(player.BuffersInFlight(), 2);
  const std::vector<uint8_t> captured = audio::CapturedWaveOutBytes();
  ASSERT_EQ(captured, std::vector<uint8_t>(pushed.begin(), pushed.begin() + 2048));

  std::string error;
  // Cross-checks the captured bytes by decoding them with ffmpeg and comparing against the
  // reference expansion.
  const std::vector<int16_t> decoded = mulaw_reference::DecodeWithFfmpeg(captured, &error);
  ASSERT_TRUE(error.empty()) << error;
  EXPECT_EQ(decoded, mulaw_reference::ExpandAll(captured));

  // The kept 952 bytes go out first once the next push completes the buffer.
  const std::vector<uint8_t> more = RandomCodes(72, 2);
  // 952 + 72 = 1024 completes buffer 2, so all 3072 bytes are captured in push order and the index
  // moves to 3.
  player.Write(more.data(), 72);
  std::vector<uint8_t> expected(pushed);
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(audio::CapturedWaveOutBytes(), expected);
  EXPECT_EQ(player.CurrentIndex(), 3);
  player.Close();
  // Close hands back the buffers the capture backend still holds.
  EXPECT_EQ(player.BuffersInFlight(), 0);
}

TEST_F(PlayerOnCapture, VolumeIsScaledToBothChannelsAndClamped) {
  CWaveOutPlayer player;
  player.Open();
  ASSERT_TRUE(player.IsOpen());
  const struct {
    int volume;
    DWORD level;
  } cases[] = {{15, 0xFFFFFFFFu}, {0, 0u}, {7, 0x77777777u}, {1, 0x11111111u}, {-4, 0u}, {99, 0xFFFFFFFFu}};
  for (const auto& c : cases) {
    EXPECT_EQ(player.SetVolume(c.volume), 1);
    DWORD level = 0;
    // Reads the level back from the player's device handle rather than from the capture record.
    ASSERT_EQ(waveOutGetVolume(player.Device(), &level), MMSYSERR_NOERROR);
    EXPECT_EQ(level, c.level) << "volume " << c.volume;
  }
}

TEST_F(PlayerOnCapture, WritesThatCannotPlayDoNothing) {
  const std::vector<uint8_t> pushed = RandomCodes(3000, 3);
  {
    // No device: the player stays closed.
    audio::SetCaptureRefusesOpen(true);
    CWaveOutPlayer player;
    player.Open();
    EXPECT_FALSE(player.IsOpen());
    player.Write(pushed.data(), 3000);
    EXPECT_EQ(player.SetVolume(15), 0);
    player.Close();
    audio::SetCaptureRefusesOpen(false);
  }
  {
    CWaveOutPlayer player;
    player.Write(pushed.data(), 3000);  // never opened
    player.Open();
    // A zero count, a negative count and null data are each ignored, so the index and every fill
    // position stay 0.
    player.Write(pushed.data(), 0);
    player.Write(pushed.data(), -5);
    player.Write(nullptr, 1024);
    EXPECT_EQ(player.CurrentIndex(), 0);
    EXPECT_EQ(FillPositions(player), (std::vector<int>{0, 0, 0, 0, 0}));
    player.Close();
    EXPECT_FALSE(player.IsOpen());
    player.Write(pushed.data(), 3000);  // after Close
    EXPECT_EQ(player.SetVolume(15), 0);
  }
  EXPECT_TRUE(audio::CapturedWaveOutBytes().empty());
}

TEST_F(PlayerOnCapture, BufferStillOnTheDeviceIsNotRefilled) {
  CWaveOutPlayer player;
  player.Open();
  ASSERT_TRUE(player.IsOpen());
  // Exactly five buffers' worth fills the whole ring; every buffer is sent and held, and the index
  // wraps back to 0.
  const std::vector<uint8_t> first = RandomCodes(5 * 1024, 4);
  player.Write(first.data(), static_cast<int>(first.size()));
  EXPECT_EQ(player.BuffersInFlight(), 5);
  EXPECT_EQ(player.CurrentIndex(), 0);

  // All five are queued: this push is dropped and buffer 0 keeps what the device plays.
  const std::vector<uint8_t> dropped = RandomCodes(1500, 5);
  // Buffer 0 is still on the device, so none of these bytes are written anywhere; the push is not
  // split.
  player.Write(dropped.data(), 1500);
  EXPECT_EQ(player.CurrentIndex(), 0);
  EXPECT_EQ(FillPositions(player), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(player.Buffers()[0].m_header.lpData, player.Buffers()[0].m_header.lpData + 1024),
            std::vector<uint8_t>(first.begin(), first.begin() + 1024));
  EXPECT_EQ(audio::CapturedWaveOutBytes(), first);

  // Two come back: the next push fills buffer 0 and part of buffer 1.
  EXPECT_EQ(audio::ReleaseCapturedWaveOutBuffers(2), 2u);
  ASSERT_TRUE(WaitForInFlight(player, 3));
  const std::vector<uint8_t> next = RandomCodes(1500, 6);
  // 1024 of the 1500 bytes complete buffer 0, which is sent, and 476 wait in buffer 1, giving 3 +
  // 1 = 4 in flight.
  player.Write(next.data(), 1500);
  EXPECT_EQ(player.CurrentIndex(), 1);
  EXPECT_EQ(FillPositions(player), (std::vector<int>{0, 476, 0, 0, 0}));
  EXPECT_EQ(player.BuffersInFlight(), 4);
  std::vector<uint8_t> expected(first);
  expected.insert(expected.end(), next.begin(), next.begin() + 1024);
  EXPECT_EQ(audio::CapturedWaveOutBytes(), expected);

  // Close hands back the buffers the device still holds.
  player.Close();
  EXPECT_FALSE(player.IsOpen());
  EXPECT_EQ(player.BuffersInFlight(), 0);
}

TEST_F(PlayerOnCapture, PushesAtFullSpeedNeverBlockAndKeepWholeBuffers) {
  // Buffers come back on the device thread at once, so pushes race the completions.
  audio::SetCaptureHoldsBuffers(false);  // buffers come back from the device thread
  CWaveOutPlayer player;
  player.Open();
  ASSERT_TRUE(player.IsOpen());
  std::mt19937 random(7);
  const std::vector<uint8_t> pushed = RandomCodes(200000, 8);
  size_t offset = 0;
  while (offset < pushed.size()) {
    // Push sizes are 1 to 2500 bytes, with the last one trimmed to what is left.
    const size_t count = std::min<size_t>(1 + random() % 2500, pushed.size() - offset);
    player.Write(pushed.data() + offset, static_cast<int>(count));
    offset += count;
  }
  ASSERT_TRUE(WaitForInFlight(player, 0));
  player.Close();
  const std::vector<uint8_t> captured = audio::CapturedWaveOutBytes();
  // Only whole buffers are ever sent; the first 5120 bytes always fit the empty ring, and drops
  // keep the total at or below what was pushed.
  EXPECT_EQ(captured.size() % 1024, 0u);
  EXPECT_GE(captured.size(), 5u * 1024);
  EXPECT_LE(captured.size(), pushed.size());
}

// Pushes from two host threads at once for ten seconds while the device hands buffers back
// from its own thread: every queued buffer stays whole and every fill position in range.
TEST_F(PlayerOnCapture, TwoThreadsPushingAtOnceNeverCorruptTheBuffers) {
  audio::SetCaptureHoldsBuffers(false);
  CWaveOutPlayer player;
  player.Open();
  ASSERT_TRUE(player.IsOpen());
  const std::vector<uint8_t> pushed = RandomCodes(4096, 10);
  std::atomic<bool> stop{false};
  auto pusher = [&](unsigned seed) {
    std::mt19937 random(seed);
    while (!stop.load()) {
      // Each push is 1 to 4096 bytes, always taken from the start of the same data.
      const int count = 1 + static_cast<int>(random() % pushed.size());
      player.Write(pushed.data(), count);
    }
  };
  std::thread first(pusher, 11);
  std::thread second(pusher, 12);
  size_t capturedBytes = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Drained as it goes so that ten seconds of pushes do not pile up in memory.
    const size_t size = audio::CapturedWaveOutBytes().size();
    // Every drained snapshot must still hold whole buffers, even with two writers racing.
    EXPECT_EQ(size % 1024, 0u);
    capturedBytes += size;
    audio::ClearCapturedWaveOut();
  }
  stop.store(true);
  first.join();
  second.join();
  ASSERT_TRUE(WaitForInFlight(player, 0));
  // Once both threads are joined and the device is idle, fill positions and the index must lie
  // within their ranges.
  for (int position : FillPositions(player)) {
    EXPECT_GE(position, 0);
    EXPECT_LT(position, 1024);
  }
  EXPECT_GE(player.CurrentIndex(), 0);
  EXPECT_LT(player.CurrentIndex(), player.BufferCount());
  player.Close();
  EXPECT_GT(capturedBytes, 0u);
}

// This test runs outside the fixture, so it selects the SDL backend and restores the default by
// hand.
TEST(PlayerOnSdl, PlaysThroughTheDefaultBackend) {
  audio::SelectWaveOutBackend(audio::WaveOutBackend::Sdl);
  CWaveOutPlayer player;
  player.Open();  // a machine without sound plays into SDL's dummy driver
  ASSERT_TRUE(player.IsOpen());
  EXPECT_EQ(player.SetVolume(15), 1);
  const std::vector<uint8_t> pushed = RandomCodes(3 * 1024, 9);
  player.Write(pushed.data(), static_cast<int>(pushed.size()));
  // All three sent buffers must come back from SDL before Close.
  ASSERT_TRUE(WaitForInFlight(player, 0)) << "the device did not hand its buffers back";
  player.Close();
  EXPECT_FALSE(player.IsOpen());
  audio::SelectWaveOutBackend(audio::WaveOutBackend::FromEnvironment);
}

}  // namespace

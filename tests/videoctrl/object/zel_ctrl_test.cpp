#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/videoctrl/object/control_host.h"
#include "platform/win/sockets.h"
#include "tests/videoctrl/decode/encoded_frames.h"
#include "videoctrl/display/display_engine.h"
#include "videoctrl/display/dlg_render.h"
#include "videoctrl/display/wave_out_player.h"

namespace {

const ::testing::Environment* const kAudio = ::testing::AddGlobalTestEnvironment(new CaptureAudioEnvironment);

std::vector<uint8_t> Frame(int size, uint8_t nal_header = 0x41) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size), 0x5A);
  if (size >= 5) {
    bytes[0] = bytes[1] = bytes[2] = 0;
    bytes[3] = 1;
    bytes[4] = nal_header;
  }
  return bytes;
}

LONG PushVideo(Czel_ctrl& control, LONG pos, const std::vector<uint8_t>& data) {
  LONG result = 99;
  EXPECT_EQ(control.vx_setstreamdata(pos, 1700000000, 5, 0, 0, static_cast<LONG>(data.size()), data.data(), &result),
            S_OK);
  return result;
}

int ThreadCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

TEST(ZelCtrl, ConstructedControlQueuesVideoAndPlaysAudioWithoutAWindow) {
  audio::ClearCapturedWaveOut();
  ControlHost host;
  ASSERT_TRUE(host.control);
  Czel_ctrl& control = *host.control.get();
  EXPECT_EQ(control.Engine(), nullptr);
  EXPECT_EQ(control.Timer(), nullptr);
  EXPECT_EQ(control.BufferMode(), 1);
  EXPECT_EQ(control.SubOem(), -1);
  ASSERT_NE(control.WaveOut(), nullptr);
  EXPECT_TRUE(control.WaveOut()->IsOpen());
  EXPECT_EQ(audio::CapturedWaveOutVolume(), 0xFFFFFFFFu);  // volume 15 on both channels

  EXPECT_EQ(PushVideo(control, 2, Frame(100)), 0);
  EXPECT_EQ(control.Slots().Pending(2), 132);
  for (LONG bad : {-1, 4}) EXPECT_EQ(PushVideo(control, bad, Frame(100)), -1);

  // Audio: 3000 bytes fill buffers 0 and 1 and keep 952; nothing reaches a slot.
  std::vector<uint8_t> audio_bytes(3000);
  for (size_t i = 0; i < audio_bytes.size(); ++i) audio_bytes[i] = static_cast<uint8_t>(i * 7);
  LONG result = 99;
  ASSERT_EQ(control.vx_setstreamdata(0, 0, 0, 1, 0, 3000, audio_bytes.data(), &result), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(control.Slots().Pending(0), 0);
  EXPECT_FALSE(control.Slots().HasBuffer(0));
  EXPECT_EQ(audio::CapturedWaveOutBytes(), std::vector<uint8_t>(audio_bytes.begin(), audio_bytes.begin() + 2048));
  EXPECT_EQ(control.WaveOut()->CurrentIndex(), 2);
  EXPECT_EQ(control.WaveOut()->Buffers()[2].m_fillPosition, 952);

  EXPECT_EQ(control.vx_screenclear(&result), S_OK);
  EXPECT_EQ(result, -1);  // no engine yet
  EXPECT_EQ(control.vx_getips(&result), S_OK);
  EXPECT_EQ(result, 0);
}

// The control starts the socket layer when it is made and ends it when it goes: while it
// lives one start-up is left to end, afterwards none.
TEST(ZelCtrl, SocketLayerLivesAsLongAsTheControl) {
  {
    ControlHost host;
    ASSERT_TRUE(host.control);
    ASSERT_EQ(WSACleanup(), 0) << "the control started the socket layer";
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0202, &data), 0);  // the control's own, back for its destructor
  }
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR) << "the control ended the socket layer";
}

TEST(ZelCtrl, BufferModeScriptsThroughTheMethods) {
  ControlHost host;
  Czel_ctrl& control = *host.control.get();
  LONG result = 99;
  ASSERT_EQ(control.vx_setstreamdatabuffermode(0, &result), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(control.BufferMode(), 0);
  // 0x100000 pending bytes: accepted; then 0x100001 or more: refused.
  while (control.Slots().Pending(1) < 0x100000)
    ASSERT_EQ(PushVideo(control, 1, Frame(std::min(0x40000, 0x100000 - control.Slots().Pending(1) - 32))), 0);
  EXPECT_EQ(PushVideo(control, 1, Frame(1)), 0);
  EXPECT_EQ(PushVideo(control, 1, Frame(1)), -1);

  ASSERT_EQ(control.vx_setstreamdatabuffermode(1, &result), S_OK);
  while (control.Slots().Pending(3) <= 0x120000 - 0x40000) ASSERT_EQ(PushVideo(control, 3, Frame(0x40000)), 0);
  EXPECT_EQ(PushVideo(control, 3, Frame(0x40000)), 0);  // past 0x120000: the slot is reset
  EXPECT_EQ(control.Slots().Pending(3), 0);
  EXPECT_TRUE(control.Slots().NeedsKey(3));
  // Too large for the decode buffer: refused in either mode.
  EXPECT_EQ(PushVideo(control, 0, Frame(0x80001)), -1);
  EXPECT_EQ(control.vx_setstreamdata(0, 0, 0, 0, 0, -5, nullptr, &result), S_OK);
  EXPECT_EQ(result, -1);
}

TEST(ZelCtrl, ActivationBuildsTheWindowPartsAndDeactivationTakesThemAway) {
  ControlHost host;
  Czel_ctrl& control = *host.control.get();
  ASSERT_EQ(PushVideo(control, 0, Frame(64)), 0);  // queued before the window exists
  ASSERT_EQ(host.Activate(), S_OK);

  ASSERT_TRUE(control.IsWindow());
  EXPECT_EQ(::GetParent(control.m_hWnd), host.window.m_hWnd);
  ASSERT_NE(control.Engine(), nullptr);
  ASSERT_NE(control.Timer(), nullptr);
  ASSERT_NE(control.RenderWindow(), nullptr);
  EXPECT_EQ(::GetParent(control.RenderWindow()), control.m_hWnd);
  EXPECT_FALSE(::IsWindowEnabled(control.RenderWindow()));
  RECT render{};
  ::GetClientRect(control.RenderWindow(), &render);
  EXPECT_EQ(render.right, 352);
  EXPECT_EQ(render.bottom, 288);

  // The background is never erased; the backup's failure messages have no handler.
  EXPECT_EQ(::SendMessageW(control.m_hWnd, WM_ERASEBKGND, 0, 0), 1);
  LRESULT result = 0;
  for (UINT message : {1200u, 1201u})
    EXPECT_FALSE(control.ProcessWindowMessage(control.m_hWnd, message, 0, 0, result, 0));
  EXPECT_FALSE(control.ProcessWindowMessage(control.m_hWnd, WM_ERASEBKGND, 0, 0, result, 1));

  // Once tile 0 shows slot 0, its decode thread takes the frame queued before the window.
  control.Engine()->tile_sources.Map(0, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return control.Slots().Pending(0) == 0; }));

  // A resize reaches the render window.
  ASSERT_EQ(com::MoveControl(static_cast<IOleObject*>(host.control.get()), RECT{0, 0, 200, 100}), S_OK);
  ::GetClientRect(control.RenderWindow(), &render);
  EXPECT_EQ(render.right, 200);
  EXPECT_EQ(render.bottom, 100);

  HWND render_window = control.RenderWindow();
  ASSERT_EQ(host.Deactivate(), S_OK);
  EXPECT_FALSE(control.IsWindow());
  EXPECT_FALSE(::IsWindow(render_window));
  EXPECT_EQ(control.Engine(), nullptr);
  EXPECT_EQ(control.Timer(), nullptr);
  EXPECT_FALSE(control.Slots().HasBuffer(0));
  // Pushes stay safe after the window is gone, and a second activation works.
  EXPECT_EQ(PushVideo(control, 0, Frame(64)), 0);
  host.control->SetClientSite(nullptr);
  ASSERT_EQ(host.Activate(), S_OK);
  EXPECT_NE(control.Engine(), nullptr);
  EXPECT_TRUE(::IsWindow(control.RenderWindow()));
}

TEST(ZelCtrl, ImagesPerSecondFigureFollowsTheReports) {
  ControlHost host;
  Czel_ctrl& control = *host.control.get();
  ASSERT_EQ(host.Activate(), S_OK);
  ::SendMessageW(control.m_hWnd, WM_IPS_REPORT, 37, 0);
  LONG figure = -5;
  ASSERT_EQ(control.vx_getips(&figure), S_OK);
  EXPECT_EQ(figure, 37);
  // Without a stream the next report brings 0.
  EXPECT_TRUE(PumpUntil([&] {
    control.vx_getips(&figure);
    return figure == 0;
  }));
  ::SendMessageW(control.m_hWnd, WM_IPS_REPORT, 12, 0);
  ASSERT_EQ(host.Deactivate(), S_OK);
  control.vx_getips(&figure);
  EXPECT_EQ(figure, 12);  // the figure outlives the timer
}

TEST(ZelCtrl, ScreenClearEmptiesEverySlotAndTile) {
  ControlHost host;
  Czel_ctrl& control = *host.control.get();
  ASSERT_EQ(host.Activate(), S_OK);
  for (LONG pos = 0; pos < 4; ++pos) {
    ASSERT_EQ(PushVideo(control, pos, Frame(50)), 0);
    control.Engine()->Tile(pos).no_data.store(1);
  }
  LONG result = 99;
  ASSERT_EQ(control.vx_screenclear(&result), S_OK);
  EXPECT_EQ(result, 0);
  for (int pos = 0; pos < 4; ++pos) {
    EXPECT_EQ(control.Slots().Pending(pos), 0);
    EXPECT_TRUE(control.Slots().NeedsKey(pos));
    EXPECT_EQ(control.Engine()->Tile(pos).no_data.load(), 0);
    display::FrameStore copy;
    EXPECT_EQ(control.Engine()->CopyFrameStore(pos, &copy), 0);
  }
}

TEST(ZelCtrl, StreamFromAnotherThreadReachesTileZero) {
  TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
  TESTSUPPORT_REQUIRE_TOOL("x264");
  TempDir dir;
  const auto frames = SplitIntoFrames(EncodeStream(dir, "cif", 352, 288, 50, 1));
  ASSERT_EQ(frames.size(), 50u);
  ControlHost host;
  Czel_ctrl& control = *host.control.get();
  ASSERT_EQ(host.Activate(), S_OK);
  control.Engine()->tile_sources.Map(0, 0, 0);
  LONG refused_mode = 0;
  control.vx_setstreamdatabuffermode(0, &refused_mode);
  std::thread pusher([&] {
    LONG result = 0;
    for (size_t n = 0; n < frames.size(); ++n) {
      do {
        control.vx_setstreamdata(0, static_cast<LONG>(n), 0, 0, 0, static_cast<LONG>(frames[n].size()),
                                 frames[n].data(), &result);
      } while (result != 0);
    }
  });
  pusher.join();
  EXPECT_TRUE(PumpUntil([&] { return control.Slots().Pending(0) == 0; }));
  PumpFor(1100);  // at least one report
  // The last report counts the pictures decoded in its second: some, and no more than sent.
  LONG ips = -1;
  control.vx_getips(&ips);
  EXPECT_GE(ips, 0);
  EXPECT_LE(ips, 50);

  // Tile 0 holds the stream's last picture as the reference decoder gives it.
  const auto reference = ReferencePictures(dir, frames, 352, 288);
  ASSERT_EQ(reference.size(), frames.size());
  // (A loaded machine may still be decoding the last entry: wait for it, within bounds.)
  const std::vector<uint8_t> expected = ConvertLikeTheDisplay(*control.Engine(), 3, reference.back(), 352, 288);
  std::vector<uint8_t> stored;
  PumpUntil([&] {
    stored = StoredPicture(*control.Engine(), 0);
    return stored == expected;
  });
  ASSERT_EQ(stored.size(), expected.size());
  const auto mismatch = std::mismatch(stored.begin(), stored.end(), expected.begin());
  EXPECT_TRUE(mismatch.first == stored.end()) << "first difference at byte " << (mismatch.first - stored.begin());
}

// Fifty controls made, activated under a stream of pushes from another thread, and destroyed:
// every thread they started ends (ASan checks that nothing leaks).
TEST(ZelCtrl, FiftyLifetimesUnderPushesLoseNoThread) {
  const int threads_before = ThreadCount();
  for (int round = 0; round < 50; ++round) {
    ControlHost host;
    Czel_ctrl& control = *host.control.get();
    std::atomic<bool> stop{false};
    std::thread pusher([&] {
      const std::vector<uint8_t> key = Frame(400, 0x67);
      const std::vector<uint8_t> other = Frame(3000);
      std::vector<uint8_t> audio_bytes(700, 0xFF);
      LONG result;
      for (int i = 0; !stop.load(); ++i) {
        const std::vector<uint8_t>& frame = i % 30 == 0 ? key : other;
        control.vx_setstreamdata(i % 4, i, 0, 0, 0, static_cast<LONG>(frame.size()), frame.data(), &result);
        if (i % 8 == 0) std::this_thread::yield();
      }
    });
    ASSERT_EQ(host.Activate(), S_OK);
    if (round % 2 == 0) control.Engine()->tile_sources.Map(round % 4, round % 4, 0);
    PumpFor(round % 5 == 0 ? 30 : 2);
    ASSERT_EQ(host.Deactivate(), S_OK);
    PumpFor(1);
    stop.store(true);
    pusher.join();
  }
  // Thread ends are seen a moment later by /proc.
  EXPECT_TRUE(PumpUntil([&] { return ThreadCount() <= threads_before + 1; })) << ThreadCount() << " vs "
                                                                              << threads_before;
}

}  // namespace

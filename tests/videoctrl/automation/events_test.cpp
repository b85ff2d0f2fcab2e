// _Ividrack_ctrlEvents: the backup size event through the registered library (its firing
// position, its arguments, a sink that stops the backup from its handler), the click events
// on the control object, and a control destroyed while its backup runs.
#include <filesystem>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/videoctrl/backup_support/avi_test_support.h"
#include "tests/videoctrl/decode/encoded_frames.h"
#include "tests/videoctrl/automation/vidrack_library.h"
#include "videoctrl/control/zel_ctrl.h"
#include "videoctrl/control/zel_ctrl_test_hooks.h"

namespace {

constexpr LONG kTime = 1700000000;

struct Fired {
  DISPID id;
  std::vector<LONG> args;  // in natural order
  bool all_longs;
};

using Sink = com::ComObject<com::EventSink>;

// A sink that records every event and then runs `extra`.
com::ComPtr<Sink> MakeSink(std::vector<Fired>* log, std::function<HRESULT()> extra = {}) {
  com::ComPtr<Sink> sink;
  Sink::Create(nullptr, &sink, vidrack::kZelCtrlEventsIid, [log, extra](DISPID id, DISPPARAMS* params) -> HRESULT {
    Fired fired{id, {}, params->cNamedArgs == 0};
    for (UINT i = params->cArgs; i-- > 0;) {  // DISPPARAMS hold the last argument first
      fired.all_longs = fired.all_longs && params->rgvarg[i].vt == VT_I4;
      fired.args.push_back(params->rgvarg[i].lVal);
    }
    log->push_back(fired);
    return extra ? extra() : S_OK;
  });
  return sink;
}

// The entries of a short reference stream, the first one a key frame with its parameter sets.
const std::vector<std::vector<uint8_t>>& StreamFrames() {
  static const std::vector<std::vector<uint8_t>> frames = [] {
    TempDir dir;
    return SplitIntoFrames(EncodeStream(dir, "events", 176, 144, 6, 1));
  }();
  return frames;
}

std::vector<std::filesystem::path> AviFiles(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".avi") files.push_back(entry.path());
  return files;
}

com::Variant FrameBytes(const std::vector<uint8_t>& frame) { return Bytes(std::vector<BYTE>(frame.begin(), frame.end())); }

class VidrackEventsTest : public VidrackHostTest {
 protected:
  void SetUp() override {
    TESTSUPPORT_REQUIRE_TOOL("x264");
    TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
    VidrackHostTest::SetUp();
    folder_ = root_ + "/backup";
    std::filesystem::create_directories(folder_);
    ASSERT_EQ(dispatch_->QueryInterface(IID_IZelCtrlTestHooks, hooks_.receive_void()), S_OK);
  }
  void TearDown() override {
    hooks_.reset();
    VidrackHostTest::TearDown();
  }

  void Connect(com::ComPtr<Sink>& sink) { ASSERT_EQ(com::ConnectEvents(dispatch_.get(), vidrack::kZelCtrlEventsIid, sink.get(), &cookie_), S_OK); }

  // Starts a backup and opens channel ch's file with the stream's key frame.
  void StartBackupWithOpenChannel(LONG ch) {
    ASSERT_EQ(Call("vx_startlocalavibackup", {L(kTime), L(kTime + 60), Text(folder_.c_str()), Strings({u"Gate"}),
                                              L(-1), L(1)}),
              0);
    ASSERT_EQ(Feed(ch, kTime, 0, true), 0);
  }
  LONG Feed(LONG ch, LONG t, size_t frame, bool key) {
    const std::vector<uint8_t>& bytes = StreamFrames()[frame];
    return Call("vx_setlocalavibackupdata",
                {L(ch), L(t), L(0), FrameBytes(bytes), L(static_cast<LONG>(bytes.size())), L(0), L(key ? 1 : 0)});
  }

  testsupport::ScopedEnv hooks_switch_{kZelCtrlTestHooksSwitch, "1"};
  std::string folder_;
  com::ComPtr<IZelCtrlTestHooks> hooks_;
  DWORD cookie_ = 0;
};

TEST_F(VidrackEventsTest, SizeEventFiresPerFrameOnlyWhileTheLastChunkLiesBetweenOneAndTwoGiB) {
  std::vector<Fired> log;
  auto sink = MakeSink(&log);
  ASSERT_NO_FATAL_FAILURE(Connect(sink));
  ASSERT_NO_FATAL_FAILURE(StartBackupWithOpenChannel(2));
  EXPECT_TRUE(log.empty());  // a new file lies far below the mark

  struct Case {
    ULONG position;
    size_t events;  // per frame fed
  };
  const Case cases[] = {{0x40000000, 0}, {0x40000001, 1}, {0x7FFFFFFF, 1}, {0x80000000, 0}, {0xFFFFFFFF, 0}};
  LONG t = kTime;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    ASSERT_EQ(hooks_->SetLastVideoChunkPosition(2, c.position), S_OK);
    for (int frame = 1; frame <= 2; ++frame) {
      log.clear();
      ++t;
      EXPECT_EQ(Feed(2, t, static_cast<size_t>(frame), false), 0);
      ASSERT_EQ(log.size(), c.events);
      if (c.events) {
        EXPECT_EQ(log[0].id, 1);
        EXPECT_EQ(log[0].args, (std::vector<LONG>{18, 0, 2, t, 0, 0}));
        EXPECT_TRUE(log[0].all_longs);
      }
    }
  }
  // A channel without an open file raises nothing, whatever its position reads.
  ASSERT_EQ(hooks_->SetLastVideoChunkPosition(3, 0x40000001), S_OK);
  log.clear();
  EXPECT_EQ(Feed(3, t, 1, false), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(hooks_->SetLastVideoChunkPosition(16, 0x40000001), E_INVALIDARG);
  EXPECT_EQ(Call("vx_stoplocalavibackup", {}), 0);
}

TEST_F(VidrackEventsTest, SinkThatStopsTheBackupFromTheSizeEventReturns) {
  std::vector<Fired> log;
  LONG stop_result = 99;
  auto sink = MakeSink(&log, [&] { return control_->vx_stoplocalavibackup(&stop_result); });
  ASSERT_NO_FATAL_FAILURE(Connect(sink));
  ASSERT_NO_FATAL_FAILURE(StartBackupWithOpenChannel(0));
  ASSERT_EQ(hooks_->SetLastVideoChunkPosition(0, 0x40000100), S_OK);
  EXPECT_EQ(Feed(0, kTime + 1, 1, true), 0);  // a key frame: the feed pauses under the lock
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(stop_result, 0);
  // The backup is gone: its settings need one again, and the next frame is refused.
  EXPECT_EQ(Call("vx_useavibackupfilename", {L(1)}), -1);
  EXPECT_EQ(Feed(0, kTime + 2, 2, false), -1);
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(VidrackEventsTest, SinksUnadvisedFromTheSizeEventHandlerHearNothingMore) {
  // The first sink disconnects itself and the third; the second keeps hearing every event.
  std::vector<Fired> first_log, second_log, third_log;
  DWORD cookies[3] = {};
  auto first = MakeSink(&first_log, [&] {
    EXPECT_EQ(com::DisconnectEvents(dispatch_.get(), vidrack::kZelCtrlEventsIid, cookies[0]), S_OK);
    EXPECT_EQ(com::DisconnectEvents(dispatch_.get(), vidrack::kZelCtrlEventsIid, cookies[2]), S_OK);
    return S_OK;
  });
  auto second = MakeSink(&second_log);
  auto third = MakeSink(&third_log);
  ASSERT_EQ(com::ConnectEvents(dispatch_.get(), vidrack::kZelCtrlEventsIid, first.get(), &cookies[0]), S_OK);
  ASSERT_EQ(com::ConnectEvents(dispatch_.get(), vidrack::kZelCtrlEventsIid, second.get(), &cookies[1]), S_OK);
  ASSERT_EQ(com::ConnectEvents(dispatch_.get(), vidrack::kZelCtrlEventsIid, third.get(), &cookies[2]), S_OK);
  ASSERT_NO_FATAL_FAILURE(StartBackupWithOpenChannel(1));
  ASSERT_EQ(hooks_->SetLastVideoChunkPosition(1, 0x40000001), S_OK);
  EXPECT_EQ(Feed(1, kTime + 1, 1, false), 0);
  EXPECT_EQ(Feed(1, kTime + 2, 2, false), 0);
  EXPECT_EQ(first_log.size(), 1u);
  EXPECT_EQ(second_log.size(), 2u);
  EXPECT_TRUE(third_log.empty());
  EXPECT_EQ(com::DisconnectEvents(dispatch_.get(), vidrack::kZelCtrlEventsIid, cookies[1]), S_OK);
  EXPECT_EQ(Call("vx_stoplocalavibackup", {}), 0);
}

TEST_F(VidrackEventsTest, ControlReleasedWithABackupRunningCompletesItsFiles) {
  ASSERT_NO_FATAL_FAILURE(StartBackupWithOpenChannel(0));
  for (size_t frame = 1; frame < StreamFrames().size(); ++frame)
    ASSERT_EQ(Feed(0, kTime + static_cast<LONG>(frame), frame, false), 0);
  // The writer thread has put the first seconds' chunks behind the file's header.
  ASSERT_TRUE(PumpUntil([&] {
    const std::vector<std::filesystem::path> written = AviFiles(folder_);
    std::error_code ignored;
    return written.size() == 1 && std::filesystem::file_size(written[0], ignored) > kAviHeaderSize;
  }));
  hooks_.reset();
  control_.reset();
  dispatch_.reset();  // the last reference: the control goes away with its backup

  const std::vector<std::filesystem::path> files = AviFiles(folder_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].filename().string().find("Gate"), std::string::npos);
  const ParsedAvi avi(files[0]);
  ASSERT_GE(avi.bytes.size(), 12u);
  EXPECT_EQ(Id(avi.bytes, 0), "RIFF");
  EXPECT_EQ(Le32(avi.bytes, 4) + 8u, avi.bytes.size());  // the header was completed
  EXPECT_TRUE(avi.hasIndex);
  EXPECT_FALSE(avi.chunks.empty());
  EXPECT_FALSE(avi.index.empty());
}

// The click events are raised by the mouse handlers; their firing is the control's own.
TEST(VidrackClickEvents, ClickAndDoubleClickReachEverySinkWithTheirPoint) {
  com::ComPtr<com::ComObject<Czel_ctrl>> control;
  ASSERT_EQ(com::ComObject<Czel_ctrl>::Create(nullptr, &control), S_OK);
  std::vector<Fired> failing_log, log;
  auto failing = MakeSink(&failing_log, [] { return E_FAIL; });
  auto sink = MakeSink(&log);
  DWORD cookies[2] = {};
  IUnknown* identity = static_cast<IOleObject*>(control.get());
  ASSERT_EQ(com::ConnectEvents(identity, vidrack::kZelCtrlEventsIid, failing.get(), &cookies[0]), S_OK);
  ASSERT_EQ(com::ConnectEvents(identity, vidrack::kZelCtrlEventsIid, sink.get(), &cookies[1]), S_OK);

  control->Fire_zel_ctrl_click(10, 20);
  control->Fire_zel_ctrl_dblclick(-3, 400);
  control->Fire_zel_ctrl_event(18, 0, 5, kTime, 0, 0);
  const std::vector<std::pair<DISPID, std::vector<LONG>>> expected = {
      {2, {10, 20}}, {3, {-3, 400}}, {1, {18, 0, 5, kTime, 0, 0}}};
  for (const auto* got : {&failing_log, &log}) {
    ASSERT_EQ(got->size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ((*got)[i].id, expected[i].first);
      EXPECT_EQ((*got)[i].args, expected[i].second);
      EXPECT_TRUE((*got)[i].all_longs);
    }
  }
  EXPECT_EQ(com::DisconnectEvents(identity, vidrack::kZelCtrlEventsIid, cookies[0]), S_OK);
  EXPECT_EQ(com::DisconnectEvents(identity, vidrack::kZelCtrlEventsIid, cookies[1]), S_OK);
}

}  // namespace

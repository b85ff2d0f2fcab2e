// The control's backup methods called from several threads at once, as a host may call them:
// nothing marshals calls between threads, so channels are fed from threads of their own while
// another thread starts and stops the backup and changes its settings, and a sink stops it from
// the size event on a feeding thread. No call may hang, touch a stopped and deleted backup
// manager or race with another (the sanitizer builds tell), and the size event names only the
// backup that is running when it goes out.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <queue>
#include <random>
#include <thread>
#include <vector>

#include "platform/com/bstr.h"
#include "tests/support/scoped_env.h"
#include "tests/videoctrl/automation/vidrack_library.h"
#include "tests/videoctrl/decode/encoded_frames.h"
#include "videoctrl/control/zel_ctrl_test_hooks.h"

namespace {

constexpr LONG kTime = 1700000000;
constexpr int kFeedingThreads = 6;
// The channel whose frames raise the size event (its last chunk is made to read past 1 GiB).
constexpr LONG kSizeEventChannel = 5;
// A key frame and the pictures after it, fed again and again so that channels open their files
// soon after a start. Every key frame holds the feed lock for a pause, so there are few of them,
// except on the size event channel, which is to open its file in most of the short backups.
constexpr size_t kFramesPerRun = 25;
constexpr size_t kSizeEventChannelRun = 5;
constexpr size_t kAudioPiece = 960;
constexpr int kMinCycles = 10;

const OLECHAR* const kCameraNames[16] = {u"Gate", u"Yard", u"Dock", u"Hall", u"Lane", u"Ramp"};

// A call can hang only by a fault; a hung call must end the program rather than leave CI
// waiting. The churn runs at most kChurnLimit, its threads then have kHangDeadline to return
// (both well within the test's time limit).
constexpr auto kChurnLimit = std::chrono::seconds(30);
constexpr auto kHangDeadline = std::chrono::seconds(60);

// Counts the threads still running and waits for them on a deadline.
class Finishing {
 public:
  explicit Finishing(int threads) : running_(threads) {}
  void Done() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (--running_ == 0) all_done_.notify_all();
  }
  bool WaitAll(std::chrono::steady_clock::duration deadline) {
    std::unique_lock<std::mutex> hold(mutex_);
    return all_done_.wait_for(hold, deadline, [this] { return running_ == 0; });
  }
  int Running() {
    std::lock_guard<std::mutex> hold(mutex_);
    return running_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_done_;
  int running_;
};

// A host's other thread that runs what it is handed, one task at a time, as a user-interface
// thread runs the calls marshalled to it while the caller waits.
class HandOffThread {
 public:
  HandOffThread() : thread_([this] { Run(); }) {}
  ~HandOffThread() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // Runs `task` on this thread and waits for it; false when it has not finished by `deadline`
  // (it still runs to its end later).
  bool RunAndWait(std::function<void()> task, std::chrono::steady_clock::duration deadline) {
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    {
      std::lock_guard<std::mutex> hold(mutex_);
      tasks_.push([task = std::move(task), finished] {
        task();
        finished->set_value();
      });
    }
    wake_.notify_all();
    return done.wait_for(deadline) == std::future_status::ready;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      wake_.wait(hold, [this] { return done_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop();
      hold.unlock();
      task();
      hold.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::queue<std::function<void()>> tasks_;
  bool done_ = false;
  std::thread thread_;
};

class VidrackBackupThreadsTest : public VidrackHostTest {
 protected:
  void SetUp() override {
    TESTSUPPORT_REQUIRE_TOOL("x264");
    TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
    VidrackHostTest::SetUp();
    folder_ = root_ + "/backup";
    std::filesystem::create_directories(folder_);
    ASSERT_EQ(dispatch_->QueryInterface(IID_IZelCtrlTestHooks, hooks_.receive_void()), S_OK);
    TempDir dir;
    frames_ = SplitIntoFrames(EncodeStream(dir, "threads", 176, 144, static_cast<int>(kFramesPerRun), 1));
    ASSERT_EQ(frames_.size(), kFramesPerRun);
  }
  void TearDown() override {
    hooks_.reset();
    VidrackHostTest::TearDown();
  }

  // Feeds channel ch until `stop` is set, stamped by the clock as a recorder's frames are: a key
  // frame and the pictures after it again and again, and a piece of audio after every fifth.
  void FeedUntil(LONG ch, const std::atomic<bool>& stop) {
    const size_t run = ch == kSizeEventChannel ? kSizeEventChannelRun : kFramesPerRun;
    const std::vector<BYTE> sound(kAudioPiece, 0x7F);
    const auto start = std::chrono::steady_clock::now();
    for (size_t n = 0; !stop.load(); ++n) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      const LONG t = kTime + static_cast<LONG>(ms.count() / 1000);
      const LONG msec = static_cast<LONG>(ms.count() % 1000);
      Feed(ch, t, msec, frames_[n % run], false, n % run == 0);
      if (n % 5 == 4) Feed(ch, t, msec, sound, true, false);
      // A host's pace, not a flood that would keep the writers from the feed lock.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Every answer must be 0 or -1.
  void Feed(LONG ch, LONG t, LONG msec, const std::vector<uint8_t>& data, bool audio, bool key) {
    LONG result = 7;
    const HRESULT hr = control_->vx_setlocalavibackupdata(ch, t, msec, data.data(), static_cast<LONG>(data.size()),
                                                          audio ? 1 : 0, key ? 1 : 0, &result);
    if (hr != S_OK || (result != 0 && result != -1)) bad_answers_++;
    if (hr == S_OK && result == 0) taken_++;
  }

  // Starts, changes the settings of and stops the backup every 0 to 20 ms until `stop` is set.
  void StartAndStopUntil(const std::atomic<bool>& stop) {
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> pause_ms(0, 20);
    com::Bstr path(folder_.c_str());
    while (!stop.load()) {
      LONG result = 7;
      const HRESULT hr = control_->vx_startlocalavibackup(kTime, kTime + 60, path.get(), kCameraNames, -1, 1, &result);
      // Only this thread starts, each time after a stop: the start must succeed.
      if (hr != S_OK || result != 0) bad_answers_++;
      hooks_->SetLastVideoChunkPosition(kSizeEventChannel, 0x40000001);
      control_->vx_usesmi(1, cycles_ % 2, &result);
      control_->vx_useavibackupfilename(0, &result);
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
      result = 7;
      if (control_->vx_stoplocalavibackup(&result) != S_OK || result != 0) bad_answers_++;
      cycles_++;
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
    }
  }

  testsupport::ScopedEnv hooks_switch_{kZelCtrlTestHooksSwitch, "1"};
  std::string folder_;
  com::ComPtr<IZelCtrlTestHooks> hooks_;
  std::vector<std::vector<uint8_t>> frames_;
  std::atomic<int> bad_answers_{0};
  std::atomic<int64_t> taken_{0};
  std::atomic<int> cycles_{0};
  std::atomic<int> size_events_{0};
};

TEST_F(VidrackBackupThreadsTest, FeedingWhileAnotherThreadStartsAndStopsNeitherHangsNorUsesAStoppedBackup) {
  // The sink stops the backup from every third size event, on the feeding thread that raised it.
  com::ComPtr<com::ComObject<com::EventSink>> sink;
  com::ComObject<com::EventSink>::Create(nullptr, &sink, vidrack::kZelCtrlEventsIid, [this](DISPID, DISPPARAMS*) {
    LONG ignored = 0;
    if (++size_events_ % 3 == 0) control_->vx_stoplocalavibackup(&ignored);
    return S_OK;
  });
  DWORD cookie = 0;
  ASSERT_EQ(com::ConnectEvents(dispatch_.get(), vidrack::kZelCtrlEventsIid, sink.get(), &cookie), S_OK);

  std::atomic<bool> stop_feeding{false};
  std::atomic<bool> stop_churning{false};
  Finishing finishing(kFeedingThreads + 1);
  std::vector<std::thread> threads;
  for (LONG ch = 0; ch < kFeedingThreads; ++ch)
    threads.emplace_back([&, ch] {
      FeedUntil(ch, stop_feeding);
      finishing.Done();
    });
  threads.emplace_back([&] {
    StartAndStopUntil(stop_churning);
    finishing.Done();
  });

  // At least two seconds and 10 starts, and until feeds were taken and a sink stopped the backup
  // from its handler (a loaded machine, or a sanitizer build, only takes longer).
  const auto start = std::chrono::steady_clock::now();
  const auto enough = [&] {
    return std::chrono::steady_clock::now() - start > std::chrono::seconds(2) && cycles_ >= kMinCycles && taken_ > 0 &&
           size_events_ >= 3;
  };
  while (!enough() && std::chrono::steady_clock::now() - start < kChurnLimit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop_churning = true;
  stop_feeding = true;
  if (!finishing.WaitAll(kHangDeadline)) {
    // The hung threads cannot be joined; end here, so the run fails instead of waiting.
    std::fprintf(stderr, "%d of the backup's calling threads hung\n", finishing.Running());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(bad_answers_.load(), 0);
  EXPECT_GE(cycles_.load(), kMinCycles);
  EXPECT_GT(taken_.load(), 0);
  EXPECT_GE(size_events_.load(), 3);
  EXPECT_EQ(com::DisconnectEvents(dispatch_.get(), vidrack::kZelCtrlEventsIid, cookie), S_OK);

  // The control is left without a backup, and a new one runs as usual.
  LONG result = 7;
  EXPECT_EQ(control_->vx_stoplocalavibackup(&result), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(control_->vx_useavibackupfilename(0, &result), S_OK);
  EXPECT_EQ(result, -1);
  com::Bstr path(folder_.c_str());
  EXPECT_EQ(control_->vx_startlocalavibackup(kTime, kTime + 60, path.get(), kCameraNames, -1, 1, &result), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(control_->vx_setlocalavibackupdata(0, kTime, 0, frames_[0].data(), static_cast<LONG>(frames_[0].size()), 0,
                                               1, &result),
            S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(control_->vx_stoplocalavibackup(&result), S_OK);
  EXPECT_EQ(control_->vx_setlocalavibackupdata(0, kTime + 1, 0, frames_[1].data(), static_cast<LONG>(frames_[1].size()),
                                               0, 0, &result),
            S_OK);
  EXPECT_EQ(result, -1);
}

// Between the moment a feed finds the size event due and the moment it checks, just before the
// call, that its backup still runs, another thread stops the backup, or stops it and starts a
// new one. The event would name a backup that is gone, and a sink that starts a new file on it
// would end the backup just started: it goes out only for the backup still running. A sink
// that itself starts a new file from the event (a stop and a start on the thread that raised
// it) still may.
TEST_F(VidrackBackupThreadsTest, TheSizeEventNamesOnlyTheBackupStillRunning) {
  enum class Between { kNothing, kStop, kStopAndStart };
  struct Case {
    const char* what;
    Between between;
    int events;  // raised by the one key frame fed
  } cases[] = {
      {"nothing in between", Between::kNothing, 1},
      {"a stop on another thread in between", Between::kStop, 0},
      {"a stop and a new start on another thread in between", Between::kStopAndStart, 0},
  };
  com::Bstr path(folder_.c_str());
  // The sink starts a new file on every event: it stops the backup and starts another.
  std::atomic<int> events{0};
  com::ComPtr<com::ComObject<com::EventSink>> sink;
  com::ComObject<com::EventSink>::Create(nullptr, &sink, vidrack::kZelCtrlEventsIid, [&](DISPID, DISPPARAMS*) {
    ++events;
    LONG result = 7;
    control_->vx_stoplocalavibackup(&result);
    control_->vx_startlocalavibackup(kTime, kTime + 60, path.get(), kCameraNames, -1, 1, &result);
    return S_OK;
  });
  DWORD cookie = 0;
  ASSERT_EQ(com::ConnectEvents(dispatch_.get(), vidrack::kZelCtrlEventsIid, sink.get(), &cookie), S_OK);

  struct Interruption {
    Ividrack_ctrl* control;
    BSTR path;
    Between between;
    int calls = 0;
  };
  const auto interrupt = [](void* context) {
    auto& in = *static_cast<Interruption*>(context);
    ++in.calls;
    if (in.between == Between::kNothing) return;
    std::thread other([&in] {
      LONG result = 7;
      in.control->vx_stoplocalavibackup(&result);
      if (in.between == Between::kStopAndStart)
        in.control->vx_startlocalavibackup(kTime, kTime + 60, in.path, kCameraNames, -1, 1, &result);
    });
    other.join();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events = 0;
    LONG result = 7;
    ASSERT_EQ(control_->vx_startlocalavibackup(kTime, kTime + 60, path.get(), kCameraNames, -1, 1, &result), S_OK);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(hooks_->SetLastVideoChunkPosition(0, 0x40000001), S_OK);
    Interruption interruption{control_.get(), path.get(), c.between};
    ASSERT_EQ(hooks_->SetSizeEventHook(+interrupt, &interruption), S_OK);
    // The key frame opens channel 0's file, whose last chunk then reads as past 1 GiB.
    EXPECT_EQ(control_->vx_setlocalavibackupdata(0, kTime, 0, frames_[0].data(), static_cast<LONG>(frames_[0].size()),
                                                 0, 1, &result),
              S_OK);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(hooks_->SetSizeEventHook(nullptr, nullptr), S_OK);
    EXPECT_EQ(interruption.calls, 1);
    EXPECT_EQ(events.load(), c.events);
    // A backup runs after a stop and a start, whether the sink's or the other thread's.
    EXPECT_EQ(control_->vx_useavibackupfilename(0, &result), S_OK);
    EXPECT_EQ(result, c.between == Between::kStop ? -1 : 0);
    control_->vx_stoplocalavibackup(&result);
  }
  EXPECT_EQ(com::DisconnectEvents(dispatch_.get(), vidrack::kZelCtrlEventsIid, cookie), S_OK);
}

// What the size event is for: once a file passes 1 GiB the host starts new files, a stop and a
// start. It does so from its handler on the thread that raised the event, or hands the event to
// its user-interface thread and waits while that thread does (as a call into a single-threaded
// apartment waits). Either way the new backup runs and takes the next frames; nothing waits
// for the feed that raised the event.
TEST_F(VidrackBackupThreadsTest, ASinkMayStartNewFilesFromTheSizeEventOnAnyThread) {
  struct Case {
    const char* what;
    bool handsOff;
  } cases[] = {
      {"the sink starts new files itself", false},
      {"the sink hands the event to another thread and waits for it", true},
  };
  // Far beyond the time a stop and a start take: a rotation that has not finished by then is
  // blocked, and the sink gives up waiting, so the fault fails the test instead of hanging it.
  constexpr auto kHandOffDeadline = std::chrono::seconds(20);
  com::Bstr path(folder_.c_str());
  HandOffThread ui;
  const Case* current = nullptr;
  std::atomic<int> events{0};
  std::atomic<bool> handedOffInTime{false};
  std::atomic<LONG> restarted{7};
  const auto startNewFiles = [&] {
    LONG result = 7;
    control_->vx_stoplocalavibackup(&result);
    control_->vx_startlocalavibackup(kTime, kTime + 60, path.get(), kCameraNames, -1, 1, &result);
    restarted = result;
  };
  com::ComPtr<com::ComObject<com::EventSink>> sink;
  com::ComObject<com::EventSink>::Create(nullptr, &sink, vidrack::kZelCtrlEventsIid, [&](DISPID, DISPPARAMS*) {
    ++events;
    if (current->handsOff) handedOffInTime = ui.RunAndWait(startNewFiles, kHandOffDeadline);
    else startNewFiles();
    return S_OK;
  });
  DWORD cookie = 0;
  ASSERT_EQ(com::ConnectEvents(dispatch_.get(), vidrack::kZelCtrlEventsIid, sink.get(), &cookie), S_OK);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    current = &c;
    events = 0;
    handedOffInTime = false;
    restarted = 7;
    LONG result = 7;
    ASSERT_EQ(control_->vx_startlocalavibackup(kTime, kTime + 60, path.get(), kCameraNames, -1, 1, &result), S_OK);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(hooks_->SetLastVideoChunkPosition(0, 0x40000001), S_OK);
    // The key frame opens channel 0's file, whose last chunk then reads as past 1 GiB.
    EXPECT_EQ(control_->vx_setlocalavibackupdata(0, kTime, 0, frames_[0].data(), static_cast<LONG>(frames_[0].size()),
                                                 0, 1, &result),
              S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(events.load(), 1);
    if (c.handsOff) {
      EXPECT_TRUE(handedOffInTime.load()) << "the other thread's stop waited for the event";
    }
    EXPECT_EQ(restarted.load(), 0) << "the new backup started";
    // The new backup runs and takes the next key frame (its files are new: no event).
    EXPECT_EQ(control_->vx_setlocalavibackupdata(0, kTime + 1, 0, frames_[0].data(),
                                                 static_cast<LONG>(frames_[0].size()), 0, 1, &result),
              S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(events.load(), 1);
    control_->vx_stoplocalavibackup(&result);
  }
  EXPECT_EQ(com::DisconnectEvents(dispatch_.get(), vidrack::kZelCtrlEventsIid, cookie), S_OK);
}

}  // namespace

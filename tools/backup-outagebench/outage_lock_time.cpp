#include "tools/backup-outagebench/outage_lock_time.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/win/synch.h"
#include "videoctrl/backup/avi_file.h"
#include "videoctrl/common/time_convert.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kStart = 1700000000;
constexpr int kFramesPerSecond = 30;
constexpr int32_t kSoundBytesPerSecond = 16000;
constexpr int32_t kSoundPiece = 960;

// The longest wait for the writer lock in each second of the run, noted by a
// thread that takes the lock over and over.
class LockProber {
 public:
  LockProber(CRITICAL_SECTION* lock, int seconds) : lock_(lock), longest_(static_cast<size_t>(seconds), 0) {}
  void Start() { thread_ = std::thread([this] { Run(); }); }
  void Stop() {
    stop_.store(true);
    thread_.join();
  }
  // The second being fed: the waits that begin from now on count for it.
  void SetSecond(int second) { second_.store(second); }
  // Microseconds.
  double Longest(int second) const { return static_cast<double>(longest_[static_cast<size_t>(second)]) / 1000.0; }

 private:
  void Run() {
    while (!stop_.load()) {
      const int second = second_.load();
      const Clock::time_point asked = Clock::now();
      EnterCriticalSection(lock_);
      const Clock::time_point got = Clock::now();
      LeaveCriticalSection(lock_);
      const int64_t waited = std::chrono::duration_cast<std::chrono::nanoseconds>(got - asked).count();
      int64_t& slot = longest_[static_cast<size_t>(second)];
      slot = std::max(slot, waited);
      std::this_thread::yield();
    }
  }

  CRITICAL_SECTION* lock_;
  std::vector<int64_t> longest_;  // nanoseconds, per second; read once the thread has ended
  std::atomic<int> second_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A limit on the size of every file this process writes: writes past it fail as
// on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

class Feeder {
 public:
  Feeder(CAVIFile& writer, int frameBytes)
      : writer_(writer),
        inter_(static_cast<size_t>(std::max(1, frameBytes * 30 / 34)), 0x41),
        key_(inter_.size() * 5, 0x41),
        sound_(kSoundPiece, 0x7F) {}

  // One second of host time: its frames and its sound, each push under the
  // writer lock as the host feeds; then waits until the writer has taken it all.
  void FeedSecond(int second) {
    const int32_t seconds = kStart + second;
    for (int i = 0; i < kFramesPerSecond; ++i) {
      const std::vector<uint8_t>& frame = i == 0 ? key_ : inter_;
      AviFrameRecord record{};
      record.entry.time = seconds;
      record.entry.key = i == 0 ? 1 : 0;
      record.entry.size = static_cast<int32_t>(frame.size());
      UnixTimeToSystemTime(seconds, &record.entry.datetime);
      record.entry.datetime.wMilliseconds = static_cast<WORD>((i * 1000 + kFramesPerSecond - 1) / kFramesPerSecond);
      record.data = const_cast<uint8_t*>(frame.data());
      EnterCriticalSection(writer_.WriterLock());
      writer_.PushFrame(&record);
      LeaveCriticalSection(writer_.WriterLock());
      FeedSoundUpTo(static_cast<int64_t>(second) * kSoundBytesPerSecond + (i + 1) * kSoundBytesPerSecond / 30);
    }
    while (writer_.QueuePendingBytes() > 0) std::this_thread::yield();
  }

 private:
  void FeedSoundUpTo(int64_t byte) {
    for (; soundFed_ < byte; soundFed_ += kSoundPiece) {
      SYSTEMTIME when{};
      UnixTimeToSystemTime(kStart + static_cast<int32_t>(soundFed_ / kSoundBytesPerSecond), &when);
      when.wMilliseconds = static_cast<WORD>(soundFed_ % kSoundBytesPerSecond / 16);
      EnterCriticalSection(writer_.WriterLock());
      writer_.PushAudio(sound_.data(), kSoundPiece, when);
      LeaveCriticalSection(writer_.WriterLock());
    }
  }

  CAVIFile& writer_;
  std::vector<uint8_t> inter_, key_, sound_;
  int64_t soundFed_ = 0;
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

OutageLockTime MeasureOutageLockTime(const OutageLockTimeOptions& options) {
  OutageLockTime result;
  const int ordinary = std::max(3, options.ordinarySeconds);
  const int outage = std::max(1, options.outageSeconds);
  const int after = std::max(2, options.afterSeconds);
  const int total = ordinary + outage + after;
  const std::string base = options.folder + "/backup-outagebench-" + std::to_string(getpid()) + ".";
  const std::filesystem::path aviPath = base + "avi";

  CAVIFile writer;
  if (writer.Open(std::u16string(base.begin(), base.end()), 0, 0, 0) != 1) {
    result.error = "cannot create " + aviPath.string();
    return result;
  }
  writer.SetVideoFormat(640, 360, 30.0, "H264");
  writer.SetAudioFormat(1, 16000, 8, 7, 128);
  writer.StartWriter();
  LockProber prober(writer.WriterLock(), total);
  prober.Start();
  Feeder feeder(writer, options.frameBytes);
  int second = 0;
  for (; second < ordinary; ++second) {
    prober.SetSecond(second);
    feeder.FeedSecond(second);
  }
  {
    // The frames of the outage's first second find the last ordinary second
    // collected and write it: it is refused too, and so is every second up to
    // the one being collected when the limit goes.
    std::error_code error;
    FileSizeLimit full(std::filesystem::file_size(aviPath, error));
    if (error || !full.ok()) {
      result.error = "cannot limit the file size";
    } else {
      for (; second < ordinary + outage; ++second) {
        prober.SetSecond(second);
        feeder.FeedSecond(second);
      }
    }
  }
  for (; second < total && result.error.empty(); ++second) {
    prober.SetSecond(second);
    feeder.FeedSecond(second);
  }
  result.videoChunks = writer.VideoChunksWritten();
  writer.Close();
  prober.Stop();
  std::error_code error;
  result.fileBytes = static_cast<long long>(std::filesystem::file_size(aviPath, error));
  std::filesystem::remove(aviPath, error);
  if (!result.error.empty()) return result;

  std::vector<double> ordinaryLongest;
  for (int s = 2; s < ordinary; ++s) ordinaryLongest.push_back(prober.Longest(s));
  result.ordinarySecondMicros = Median(ordinaryLongest);
  result.ordinaryLongestMicros = *std::max_element(ordinaryLongest.begin(), ordinaryLongest.end());
  for (int s = ordinary + outage; s < total; ++s)
    result.afterOutageMicros = std::max(result.afterOutageMicros, prober.Longest(s));
  result.ok = true;
  return result;
}

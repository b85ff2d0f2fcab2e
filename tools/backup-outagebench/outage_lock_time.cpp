#include "tools/backup-outagebench/outage_lock_time.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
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
constexpr std::chrono::microseconds kAskEvery{10};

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

// Feeds the writer as a host does, one entry at a time, each push under the
// writer lock, and notes how long it waited for the lock. Until the writer has
// taken the entry out of the queue it asks for the lock over and over, as a host
// that goes on feeding would, and its next push asks for it while the writer
// handles that entry: every hold of the writer is met by a wait.
class Feeder {
 public:
  Feeder(CAVIFile& writer, int frameBytes, int seconds)
      : writer_(writer),
        inter_(static_cast<size_t>(std::max(1, frameBytes * 30 / 34)), 0x41),
        key_(inter_.size() * 5, 0x41),
        sound_(kSoundPiece, 0x7F),
        longest_(static_cast<size_t>(seconds), 0) {}

  // One second of host time: its frames and its sound.
  void FeedSecond(int second) {
    second_ = second;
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
      Lock();
      writer_.PushFrame(&record);
      Unlock();
      FeedSoundUpTo(static_cast<int64_t>(second) * kSoundBytesPerSecond + (i + 1) * kSoundBytesPerSecond / 30);
    }
  }
  // Microseconds.
  double Longest(int second) const { return static_cast<double>(longest_[static_cast<size_t>(second)]) / 1000.0; }

 private:
  void FeedSoundUpTo(int64_t byte) {
    for (; soundFed_ < byte; soundFed_ += kSoundPiece) {
      SYSTEMTIME when{};
      UnixTimeToSystemTime(kStart + static_cast<int32_t>(soundFed_ / kSoundBytesPerSecond), &when);
      when.wMilliseconds = static_cast<WORD>(soundFed_ % kSoundBytesPerSecond / 16);
      Lock();
      writer_.PushAudio(sound_.data(), kSoundPiece, when);
      Unlock();
    }
  }
  void Lock() {
    const Clock::time_point asked = Clock::now();
    EnterCriticalSection(writer_.WriterLock());
    const int64_t waited = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - asked).count();
    int64_t& longest = longest_[static_cast<size_t>(second_)];
    longest = std::max(longest, waited);
  }
  // Between its asks the feeder spins for a few microseconds rather than
  // yields: a feeder that gives up its processor on a busy machine misses the
  // holds that begin meanwhile, one that asks without pause slows the writer.
  void Unlock() {
    LeaveCriticalSection(writer_.WriterLock());
    while (writer_.QueuePendingBytes() > 0) {
      const Clock::time_point until = Clock::now() + kAskEvery;
      while (Clock::now() < until) {
      }
      Lock();
      LeaveCriticalSection(writer_.WriterLock());
    }
  }

  CAVIFile& writer_;
  std::vector<uint8_t> inter_, key_, sound_;
  std::vector<int64_t> longest_;  // nanoseconds, per second fed
  int second_ = 0;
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
  Feeder feeder(writer, options.frameBytes, total);
  int second = 0;
  for (; second < ordinary; ++second) feeder.FeedSecond(second);
  {
    // The frames of the outage's first second find the last ordinary second
    // collected and write it: it is refused too, and so is every second up to
    // the one being collected when the limit goes.
    std::error_code error;
    FileSizeLimit full(std::filesystem::file_size(aviPath, error));
    if (error || !full.ok()) {
      result.error = "cannot limit the file size";
    } else {
      for (; second < ordinary + outage; ++second) feeder.FeedSecond(second);
    }
  }
  for (; second < total && result.error.empty(); ++second) feeder.FeedSecond(second);
  result.videoChunks = writer.VideoChunksWritten();
  writer.Close();
  std::error_code error;
  result.fileBytes = static_cast<long long>(std::filesystem::file_size(aviPath, error));
  std::filesystem::remove(aviPath, error);
  if (!result.error.empty()) return result;

  std::vector<double> ordinaryLongest;
  for (int s = 2; s < ordinary; ++s) ordinaryLongest.push_back(feeder.Longest(s));
  result.ordinarySecondMicros = Median(ordinaryLongest);
  result.ordinaryLongestMicros = *std::max_element(ordinaryLongest.begin(), ordinaryLongest.end());
  // The writer catches up while the first second after the outage is fed: the
  // flush of the outage's last second waits for all that is owed.
  result.afterOutageMicros = feeder.Longest(ordinary + outage);
  result.ok = true;
  return result;
}

// The AVI backup's feed with arbitrary frames, times, channels and camera names, host clocks
// that jump about, and a disk that refuses writes for a while. Whatever it is fed, every file
// the backup creates lies inside its backup folder, and every file a stopped backup leaves is
// a whole AVI file: its header, its movi chunks and its index agree with each other.
//
// Stopping a backup ends sixteen writer threads, each with its buffers of a second of video,
// which costs far more than a feed; so one backup takes the frames of many inputs in a row
// and is stopped and started afresh (with the next input's names and modes) every
// kInputsPerBackup inputs, or when a frame asks for it.
//
// Input: one byte of modes, two camera names (a length byte, then that many UTF-16 units),
// then frames: channel, flags, seconds (4 bytes), milliseconds (2 bytes), size (2 bytes),
// data. Flags: bit 0 audio, bit 1 key; bit 2: the seconds are a signed step from the
// channel's last stamp (a clock that runs on, repeats, steps back or jumps); bits 3 to 7, a
// command before the frame: 1 the writers catch up (a pause of the host), 2 the writers catch
// up and the disk starts refusing to let any file grow (or writes again when it refused), 31
// the backup is stopped after the frame, its files checked, and started afresh (once per
// input). Other values are plain frames, so that random flags seldom pause or stop.
//
// The refusing disk is this process's file size limit, lowered below the smallest backup
// file and always restored before an input ends. While it is lowered, writes to a log file
// already larger than the limit are lost, the report of a crash in that moment included; the
// crash still ends the run.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/win.h"
#include "videoctrl/backup/avimaker.h"

namespace fs = std::filesystem;

namespace {

// A scratch tree per process: <root>/a/b/c/backup is the backup folder, the levels above it
// show a file that escaped. Removed at exit, after the backup below (made later) is stopped.
const fs::path& ScratchRoot() {
  static std::string text;  // outlives the exit handler, which is registered after it
  static const fs::path root = [] {
    text = (fs::temp_directory_path() / "fuzz_backup_XXXXXX").string();
    if (mkdtemp(text.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(text, ignored);
    });
    return fs::path(text);
  }();
  return root;
}

// Reads the input front to back, little-endian; past the end every value is 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Remaining() const { return size_ - position_; }
  uint32_t Take(int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes && position_ < size_; ++i) value |= uint32_t{data_[position_++]} << (8 * i);
    return value;
  }
  std::vector<uint8_t> Bytes(size_t count) {
    count = std::min(count, Remaining());
    std::vector<uint8_t> bytes(data_ + position_, data_ + position_ + count);
    position_ += count;
    return bytes;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

std::u16string ReadName(Input& input) {
  const size_t length = input.Take(1) % 41;
  std::u16string name;
  for (size_t i = 0; i < length && input.Remaining() >= 2; ++i) name.push_back(static_cast<char16_t>(input.Take(2)));
  return name;
}

void ExpectEverythingInside(const fs::path& root, const fs::path& folder) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_directory()) continue;
    const fs::path relative = it->path().lexically_relative(folder);
    if (relative.empty() || *relative.begin() == "..") {
      std::fprintf(stderr, "file outside the backup folder: %s\n", it->path().c_str());
      std::abort();
    }
  }
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 > b.size() ? 0 : b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
bool IdIs(const std::vector<uint8_t>& b, size_t at, const char (&id)[5]) {
  return at + 4 <= b.size() && std::equal(id, id + 4, b.begin() + static_cast<long>(at));
}

[[noreturn]] void Fail(const fs::path& file, const char* what) {
  std::fprintf(stderr, "%s: %s\n", file.c_str(), what);
  std::abort();
}

// A stopped backup's AVI file: RIFF size, header lists, every movi chunk inside the movi
// list, the frame count, and an idx1 entry for each chunk at its place.
void ExpectWholeAvi(const fs::path& file) {
  std::error_code error;
  std::vector<uint8_t> b(static_cast<size_t>(fs::file_size(file, error)));
  std::ifstream in(file, std::ios::binary);
  if (error || !in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size())))
    Fail(file, "cannot be read");
  if (b.size() < 0x800 || !IdIs(b, 0, "RIFF") || !IdIs(b, 8, "AVI ") || !IdIs(b, 0x0C, "LIST") ||
      !IdIs(b, 0x14, "hdrl") || !IdIs(b, 0x7F4, "LIST") || !IdIs(b, 0x7FC, "movi"))
    Fail(file, "no AVI header");
  if (Le32(b, 4) != b.size() - 8) Fail(file, "RIFF size is not the file's");
  const size_t moviEnd = 0x7FC + size_t{Le32(b, 0x7F8)};
  if (moviEnd > b.size()) Fail(file, "movi list runs past the file");
  std::vector<std::pair<uint32_t, uint32_t>> chunks;  // position, size
  uint32_t videoChunks = 0;
  size_t at = 0x800;
  while (at < moviEnd) {
    const uint32_t size = Le32(b, at + 4);
    if (!(IdIs(b, at, "00db") || IdIs(b, at, "01wb")) || at + 8 + size_t{size} > moviEnd) Fail(file, "bad movi chunk");
    videoChunks += IdIs(b, at, "00db");
    chunks.emplace_back(static_cast<uint32_t>(at), size);
    at += 8 + size_t{size} + (size & 1);
  }
  if (at != moviEnd) Fail(file, "movi chunks overrun the list");
  if (Le32(b, 0x30) != videoChunks || Le32(b, 0x8C) != videoChunks) Fail(file, "frame count is not the chunks'");
  if ((Le32(b, 0x2C) & 0x10) == 0) return;  // written without its index
  if (!IdIs(b, moviEnd, "idx1") || Le32(b, moviEnd + 4) != 16 * chunks.size() ||
      moviEnd + 8 + 16 * chunks.size() > b.size())
    Fail(file, "idx1 does not list every chunk");
  for (size_t i = 0; i < chunks.size(); ++i) {
    const size_t e = moviEnd + 8 + 16 * i;
    if (Le32(b, e + 8) != chunks[i].first || Le32(b, e + 12) != chunks[i].second) Fail(file, "idx1 entry misplaced");
  }
}

void ExpectWholeAvis(const fs::path& folder) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    if (it->is_regular_file() && it->path().extension() == ".avi") ExpectWholeAvi(it->path());
}

// The writers catch up with what was fed (a deadline of seconds, as for a slow disk).
void DrainWriters(CAvimaker& maker) {
  for (int ch = 0; ch < CAvimaker::kChannels; ++ch) {
    CAVIFile& writer = maker.Writer(ch);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (writer.QueuePendingBytes() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EnterCriticalSection(writer.WriterLock());  // the last entry's handling is over
    LeaveCriticalSection(writer.WriterLock());
  }
}

// A disk that lets no file of this process grow beyond the smallest backup file, until restored.
class RefusingDisk {
 public:
  RefusingDisk() {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
  }
  bool refusing() const { return refusing_; }
  void Refuse(const fs::path& folder) {
    uintmax_t smallest = UINTMAX_MAX;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
      if (it->is_regular_file() && it->path().extension() == ".avi") smallest = std::min(smallest, it->file_size());
    if (smallest == UINTMAX_MAX || smallest <= 0x801) return;  // nothing written yet beyond a header
    rlimit limit = saved_;
    limit.rlim_cur = smallest - 1;
    refusing_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  void Restore() {
    if (refusing_) setrlimit(RLIMIT_FSIZE, &saved_);
    refusing_ = false;
  }

 private:
  rlimit saved_{};
  bool refusing_ = false;
};

constexpr int kInputsPerBackup = 32;
// Commands in the flags of a frame.
constexpr uint32_t kCatchUp = 1;
constexpr uint32_t kRefuseOrWrite = 2;
constexpr uint32_t kStopAndStart = 31;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  const auto modes = static_cast<uint8_t>(input.Take(1));
  const std::u16string names[2] = {ReadName(input), ReadName(input)};

  const fs::path& root = ScratchRoot();
  const fs::path folder = root / "a" / "b" / "c" / "backup";
  static std::unique_ptr<CAvimaker> maker;
  static int inputs = 0;
  static RefusingDisk disk;
  static int32_t lastSeconds[CAvimaker::kChannels + 2] = {};
  // A stopped backup's files are checked and removed; the next one takes this input's names
  // and modes.
  auto startAfresh = [&] {
    if (maker) {
      maker->Stop();
      ExpectWholeAvis(folder);
      ExpectEverythingInside(root, folder);
    }
    maker = std::make_unique<CAvimaker>();
    std::error_code ignored;
    fs::remove_all(root / "a", ignored);
    fs::create_directories(folder, ignored);
    const std::string folderText = folder.string();
    const std::u16string folderPath(folderText.begin(), folderText.end());
    if (modes & 0x01) {
      const char16_t* table[CAvimaker::kChannels] = {names[0].c_str(), names[1].c_str()};
      maker->SetCameraNames(table);
    }
    maker->SetUseFileName((modes >> 1) & 1);
    maker->SetSmi((modes >> 2) & 1, (modes >> 3) & 1);
    const int dvrch = static_cast<int>((modes >> 4) & 0x0F) - 1;  // -1..14
    maker->Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, folderPath.c_str(), dvrch, 0, (modes >> 7) & 1);
  };
  if (!maker || ++inputs % kInputsPerBackup == 0) startAfresh();
  bool stopped = false;

  while (input.Remaining() > 0) {
    const int ch = static_cast<int>(input.Take(1) % (CAvimaker::kChannels + 2)) - 1;  // -1..16
    const uint32_t flags = input.Take(1);
    const auto stamp = static_cast<int32_t>(input.Take(4));
    int32_t& last = lastSeconds[ch + 1];
    const int32_t seconds =
        (flags & 0x04) ? static_cast<int32_t>(static_cast<uint32_t>(last) + static_cast<uint32_t>(stamp)) : stamp;
    last = seconds;
    const auto msec = static_cast<int32_t>(static_cast<int16_t>(input.Take(2)));
    const std::vector<uint8_t> frame = input.Bytes(input.Take(2));
    const uint32_t command = flags >> 3;
    if (command == kCatchUp || command == kRefuseOrWrite) DrainWriters(*maker);
    if (command == kRefuseOrWrite) {
      if (disk.refusing()) disk.Restore();
      else disk.Refuse(folder);
    }
    EnterCriticalSection(maker->FeedLock());
    maker->WriteFrame(ch, seconds, msec, frame.data(), static_cast<int32_t>(frame.size()), flags & 1, (flags >> 1) & 1);
    LeaveCriticalSection(maker->FeedLock());
    if (command == kStopAndStart && !stopped) {  // a stop costs far more than a feed: one per input
      stopped = true;
      DrainWriters(*maker);
      disk.Restore();
      startAfresh();
    }
  }
  // Whatever the disk refused within this input, the fuzzer's own files are written in full.
  if (disk.refusing()) {
    DrainWriters(*maker);
    disk.Restore();
  }
  ExpectEverythingInside(root, folder);
  return 0;
}

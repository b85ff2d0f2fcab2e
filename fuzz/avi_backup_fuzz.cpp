// The AVI backup's feed with arbitrary frames, times, channels and camera names. Whatever it
// is fed, every file the backup creates lies inside its backup folder.
//
// Stopping a backup ends sixteen writer threads, each with its buffers of a second of video,
// which costs far more than a feed; so one backup takes the frames of many inputs in a row
// and is stopped and started afresh (with the next input's names and modes) every
// kInputsPerBackup inputs.
//
// Input: one byte of modes, two camera names (a length byte, then that many UTF-16 units),
// then frames: channel, flags (bit 0 audio, bit 1 key), seconds (4 bytes), milliseconds
// (2 bytes), size (2 bytes), data.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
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

constexpr int kInputsPerBackup = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  const auto modes = static_cast<uint8_t>(input.Take(1));
  const std::u16string names[2] = {ReadName(input), ReadName(input)};

  const fs::path& root = ScratchRoot();
  const fs::path folder = root / "a" / "b" / "c" / "backup";
  static std::unique_ptr<CAvimaker> maker;
  static int inputs = 0;
  if (!maker || ++inputs % kInputsPerBackup == 0) {
    if (maker) maker->Stop();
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
  }

  while (input.Remaining() > 0) {
    const int ch = static_cast<int>(input.Take(1) % (CAvimaker::kChannels + 2)) - 1;  // -1..16
    const uint32_t flags = input.Take(1);
    const auto seconds = static_cast<int32_t>(input.Take(4));
    const auto msec = static_cast<int32_t>(static_cast<int16_t>(input.Take(2)));
    const std::vector<uint8_t> frame = input.Bytes(input.Take(2));
    maker->WriteFrame(ch, seconds, msec, frame.data(), static_cast<int32_t>(frame.size()), flags & 1, (flags >> 1) & 1);
  }
  ExpectEverythingInside(root, folder);
  return 0;
}

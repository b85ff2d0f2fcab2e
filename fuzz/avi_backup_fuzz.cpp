// The AVI backup's feed with arbitrary frames, times, channels and camera names. Whatever it
// is fed, every file the backup creates lies inside its backup folder.
//
// Input: one byte of modes, two camera names (a length byte, then that many UTF-16 units),
// then frames: channel, flags (bit 0 audio, bit 1 key), seconds (4 bytes), milliseconds
// (2 bytes), size (2 bytes), data.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "platform/win/win.h"
#include "videoctrl/backup/avimaker.h"

namespace fs = std::filesystem;

namespace {

// A scratch tree per process: <root>/a/b/c/backup is the backup folder, the levels above it
// show a file that escaped.
const fs::path& ScratchRoot() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "fuzz_backup_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return root;
}

std::u16string ReadName(FuzzedDataProvider& input) {
  const size_t length = input.ConsumeIntegralInRange<size_t>(0, 40);
  std::u16string name;
  for (size_t i = 0; i < length && input.remaining_bytes() >= 2; ++i)
    name.push_back(static_cast<char16_t>(input.ConsumeIntegral<uint16_t>()));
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const uint8_t modes = input.ConsumeIntegral<uint8_t>();
  const std::u16string names[2] = {ReadName(input), ReadName(input)};

  const fs::path& root = ScratchRoot();
  const fs::path folder = root / "a" / "b" / "c" / "backup";
  std::error_code ignored;
  fs::remove_all(root / "a", ignored);
  fs::create_directories(folder, ignored);
  const std::string folderText = folder.string();
  const std::u16string folderPath(folderText.begin(), folderText.end());

  CAvimaker maker;
  if (modes & 0x01) {
    const char16_t* table[CAvimaker::kChannels] = {names[0].c_str(), names[1].c_str()};
    maker.SetCameraNames(table);
  }
  maker.SetUseFileName((modes >> 1) & 1);
  maker.SetSmi((modes >> 2) & 1, (modes >> 3) & 1);
  const int dvrch = static_cast<int>((modes >> 4) & 0x0F) - 1;  // -1..14
  maker.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, folderPath.c_str(), dvrch, 0, (modes >> 7) & 1);

  while (input.remaining_bytes() > 0) {
    const int ch = input.ConsumeIntegralInRange<int>(-1, CAvimaker::kChannels);
    const uint8_t flags = input.ConsumeIntegral<uint8_t>();
    const int32_t seconds = input.ConsumeIntegral<int32_t>();
    const int32_t msec = input.ConsumeIntegral<int16_t>();
    const size_t frameSize = input.ConsumeIntegral<uint16_t>();
    const std::vector<uint8_t> frame = input.ConsumeBytes<uint8_t>(frameSize);
    maker.WriteFrame(ch, seconds, msec, frame.data(), static_cast<int32_t>(frame.size()), flags & 1, (flags >> 1) & 1);
  }
  maker.Stop();
  ExpectEverythingInside(root, folder);
  return 0;
}

// A host that feeds a backup and is then killed: the killed-backup tests start it,
// read how far it has come and kill it. It starts a backup into <folder> and
// feeds channel 0 the frames of <frames file> (each frame: its size as 4 bytes
// little-endian, a key byte, its bytes), 30 a second, each followed by the sound
// of its time in pieces of 960 bytes (byte k of the sound is SoundByte(k)).
// Once frame <report> is fed it waits until the writer has handled everything
// queued, prints the number of video chunks in the file and waits for a byte on
// its standard input before it feeds on; after the last frame it prints the
// count again, then "done". It never stops the backup: it waits for its
// standard input to close, then ends.
//
//   backup_crash_feeder <folder> <frames file> <report>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/videoctrl/backup_host/crash_feeder_sound.h"
#include "videoctrl/backup/avimaker.h"

namespace {

struct Frame {
  std::vector<uint8_t> data;
  bool key;
};

std::vector<Frame> ReadFrames(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Frame> frames;
  for (size_t at = 0; at + 5 <= bytes.size();) {
    const size_t size = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<size_t>(bytes[at + 3]) << 24;
    if (at + 5 + size > bytes.size()) break;
    frames.push_back({std::vector<uint8_t>(bytes.begin() + static_cast<long>(at) + 5,
                                           bytes.begin() + static_cast<long>(at + 5 + size)),
                      bytes[at + 4] != 0});
    at += 5 + size;
  }
  return frames;
}

// Waits until the channel's writer has taken every queued entry and finished
// handling the last one (it holds its lock while it does).
void WaitForWriter(CAvimaker& maker) {
  CAVIFile& writer = maker.Writer(0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (writer.QueuePendingBytes() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EnterCriticalSection(writer.WriterLock());
  LeaveCriticalSection(writer.WriterLock());
}

void Report(CAvimaker& maker) {
  WaitForWriter(maker);
  std::printf("%d\n", maker.Writer(0).VideoChunksWritten());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: backup_crash_feeder <folder> <frames file> <report>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::vector<Frame> frames = ReadFrames(argv[2]);
  const size_t report = std::strtoul(argv[3], nullptr, 10);
  if (frames.empty()) return 2;

  CAvimaker maker;
  if (!maker.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, std::u16string(folder.begin(), folder.end()).c_str(), -1, 0, 0))
    return 1;
  std::vector<uint8_t> piece(CAvimaker::kAudioFrameMax);
  int64_t soundFed = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const int32_t seconds = kCrashFeedT0 + static_cast<int32_t>(i / 30);
    const int32_t ms = static_cast<int32_t>((i % 30) * 1000 + 29) / 30;
    EnterCriticalSection(maker.FeedLock());
    maker.WriteFrame(0, seconds, ms, frames[i].data.data(), static_cast<int32_t>(frames[i].data.size()), 0,
                     frames[i].key);
    // The sound up to the end of this frame's time.
    for (const int64_t soundEnd = static_cast<int64_t>(i + 1) * kCrashFeedSoundBytesPerSecond / 30;
         soundFed + CAvimaker::kAudioFrameMax <= soundEnd; soundFed += CAvimaker::kAudioFrameMax) {
      for (size_t k = 0; k < piece.size(); ++k) piece[k] = CrashFeedSoundByte(soundFed + static_cast<int64_t>(k));
      const int32_t at = kCrashFeedT0 + static_cast<int32_t>(soundFed / kCrashFeedSoundBytesPerSecond);
      const int32_t atMs = static_cast<int32_t>(soundFed % kCrashFeedSoundBytesPerSecond / 16);
      maker.WriteFrame(0, at, atMs, piece.data(), static_cast<int32_t>(piece.size()), 1, 0);
    }
    LeaveCriticalSection(maker.FeedLock());
    if (i == report) {
      Report(maker);
      char go;
      if (read(0, &go, 1) != 1) _exit(0);
    }
  }
  Report(maker);
  std::printf("done\n");
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  _exit(0);  // as a killed host would: no stop, the files stay as they are
}

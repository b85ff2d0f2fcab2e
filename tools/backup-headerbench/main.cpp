// backup-headerbench: what keeping an AVI backup file's header up to date costs.
//
//   backup-headerbench [--seconds N] [--frame-bytes N] [FOLDER]
//
// Writes a backup file in FOLDER (/tmp) as a channel writer does, second by
// second: 30 video chunks (the first one a key frame five times the size of the
// others, FRAME_BYTES on average, 4000 by default), every third second one audio
// chunk of 48000 bytes, then the header refresh that follows each second. It
// times the chunk writes and the refreshes apart and prints, per second written,
// the time the chunks took and the time the refresh took (mean, median and
// slowest), and the refresh as a share of the second's writing (by medians).
// The file is removed at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/file_api.h"
#include "tools/bench_options/bench_options.h"
#include "videoctrl/backup/avi_file_state.h"

namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 600;
  size_t frameBytes = 4000;
  std::string folder = "/tmp";
  const int status = ParseBenchOptions(
      argc, argv, "backup-headerbench [--seconds N] [--frame-bytes N] [FOLDER]",
      {{"--seconds", [&](const char* v) { seconds = std::max(1, std::atoi(v)); }},
       {"--frame-bytes", [&](const char* v) { frameBytes = static_cast<size_t>(std::max(1, std::atoi(v))); }}},
      folder);
  if (status >= 0) return status;
  const std::string path = folder + "/backup-headerbench-" + std::to_string(getpid()) + ".avi";
  AviFileState state{};
  state.file = CreateFileW(std::u16string(path.begin(), path.end()).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (state.file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot create %s\n", path.c_str());
    return 1;
  }
  state.width = 640;
  state.height = 360;
  state.fps = 30.0;
  std::memcpy(state.compressor, "H264", 4);
  state.audio[0] = AviAudioTrack{7, 1, 16000, 8, 128, 0, 0};
  state.audio_tracks = 1;
  state.position = kAviHeaderSize;
  uint8_t header[kAviHeaderSize] = {};
  DWORD written = 0;
  WriteFile(state.file, header, kAviHeaderSize, &written, nullptr);

  // A key frame five times the others, the 30 averaging frameBytes.
  const size_t other = frameBytes * 30 / 34;
  const std::vector<uint8_t> key(other * 5, 0x65), inter(other, 0x41), sound(48000, 0x7F);
  std::vector<double> chunkTimes, refreshTimes;
  int failures = 0;
  for (int s = 0; s < seconds; ++s) {
    const Clock::time_point start = Clock::now();
    for (int k = 0; k < 30; ++k) {
      const std::vector<uint8_t>& frame = k == 0 ? key : inter;
      failures +=
          AviWriteData(&state, frame.data(), static_cast<uint32_t>(frame.size()), false, k == 0, kAviSizeLimit) != 0;
      state.video_chunks += 1;
    }
    if (s % 3 == 2) {
      failures += AviWriteData(&state, sound.data(), 48000, true, false, kAviSizeLimit) != 0;
      state.audio[0].bytes_written += 48000;
    }
    const Clock::time_point chunksDone = Clock::now();
    failures += AviRefreshHeader(&state, header) != 0;
    const Clock::time_point refreshed = Clock::now();
    chunkTimes.push_back(Microseconds(chunksDone - start));
    refreshTimes.push_back(Microseconds(refreshed - chunksDone));
  }
  const int trailer = AviWriteTrailer(&state, header);
  CloseHandle(state.file);
  std::free(state.index);
  std::remove(path.c_str());
  if (failures != 0 || trailer != 0) {
    std::fprintf(stderr, "%d writes failed\n", failures + (trailer != 0));
    return 1;
  }
  const double chunkMedian = Median(chunkTimes), refreshMedian = Median(refreshTimes);
  std::printf("%d seconds written, %zu bytes of video a second on average, in %s\n", seconds, frameBytes * 30,
              folder.c_str());
  std::printf("chunks of a second: mean %.1f us, median %.1f us\n", Mean(chunkTimes), chunkMedian);
  std::printf("header refresh:     mean %.1f us, median %.1f us, slowest %.1f us\n", Mean(refreshTimes), refreshMedian,
              *std::max_element(refreshTimes.begin(), refreshTimes.end()));
  // Medians: a busy machine's preemptions land in the means.
  std::printf("refresh share of a second's writing (medians): %.1f %%\n",
              100.0 * refreshMedian / (chunkMedian + refreshMedian));
  return 0;
}

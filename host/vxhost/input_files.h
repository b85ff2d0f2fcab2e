// Reading the files `vxhost play` is given: H.264 Annex B streams, cut into recorder entries,
// and raw G.711 mu-law audio (16 kHz, mono, one byte a sample, no header).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/recorder_stream/recorder_entries.h"

namespace vxhost {

// Larger files are refused rather than read into memory.
constexpr uintmax_t kLargestInputFile = uintmax_t{1} << 30;

struct LoadedStream {
  std::vector<recorder::StreamEntry> entries;
  size_t key_entries = 0;
  size_t largest_entry = 0;  // bytes
};

// Empty with *error set when the file cannot be read, is no regular file (a pipe, a device,
// standard input as "-": each input is read whole before the play), is too large, or holds no
// picture.
std::optional<LoadedStream> LoadStream(const std::string& path, std::string* error);
// Empty with *error set also when the file is empty, holds encoded audio (audio_formats.h), the
// error then giving an ffmpeg command that makes raw mu-law of it, or is an H.264 stream.
std::optional<std::vector<uint8_t>> LoadAudio(const std::string& path, std::string* error);

}  // namespace vxhost

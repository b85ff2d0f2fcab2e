#include "host/vxhost/input_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace vxhost {
namespace {

std::optional<std::vector<uint8_t>> ReadInputFile(const std::string& path, std::string* error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    *error = "cannot read " + path + ": is a directory";
    return std::nullopt;
  }
  if (!std::filesystem::is_regular_file(path, ec)) {
    *error = "cannot read " + path + ": no such file";
    return std::nullopt;
  }
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kLargestInputFile) {
    *error = "cannot read " + path + (ec ? ": " + ec.message() : ": larger than 1 GiB");
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::optional<LoadedStream> LoadStream(const std::string& path, std::string* error) {
  std::optional<std::vector<uint8_t>> bytes = ReadInputFile(path, error);
  if (!bytes) return std::nullopt;
  LoadedStream stream;
  stream.entries = recorder::SplitIntoEntries(*bytes);
  if (stream.entries.empty()) {
    *error = path + " holds no H.264 picture (an Annex B stream with start codes is expected)";
    return std::nullopt;
  }
  for (const recorder::StreamEntry& entry : stream.entries) {
    stream.key_entries += entry.key ? 1 : 0;
    stream.largest_entry = std::max(stream.largest_entry, entry.bytes.size());
  }
  return stream;
}

// A RIFF/WAVE file: its header and samples would play as noise.
bool IsWaveFile(const std::vector<uint8_t>& bytes) {
  constexpr std::string_view kRiff = "RIFF", kWave = "WAVE";
  return bytes.size() >= 12 && std::equal(kRiff.begin(), kRiff.end(), bytes.begin()) &&
         std::equal(kWave.begin(), kWave.end(), bytes.begin() + 8);
}

std::optional<std::vector<uint8_t>> LoadAudio(const std::string& path, std::string* error) {
  std::optional<std::vector<uint8_t>> bytes = ReadInputFile(path, error);
  if (bytes && bytes->empty()) {
    *error = path + " is empty";
    return std::nullopt;
  }
  if (bytes && IsWaveFile(*bytes)) {
    *error = path + " is a WAV file; --audio takes raw G.711 mu-law audio (16 kHz, mono, no header). " +
             "Make it with: ffmpeg -i " + path + " -ar 16000 -ac 1 -f mulaw audio.ulaw";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace vxhost

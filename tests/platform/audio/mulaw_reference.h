// Test reference for mu-law audio: the G.711 expansion written from its segment table, and
// decoding of raw mu-law bytes (16 kHz mono) with ffmpeg.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/reference_tools.h"
#include "tests/support/temp_dir.h"

namespace mulaw_reference {

// Decoded magnitude in G.711's 14-bit units: segment s starts at kSegmentStart[s] and
// rises by kStep[s] per quantisation step.
inline constexpr int kSegmentStart[8] = {0, 33, 99, 231, 495, 1023, 2079, 4191};
inline constexpr int kStep[8] = {2, 4, 8, 16, 32, 64, 128, 256};

// A code's 16-bit linear sample (the 14-bit value times 4). Codes are sent with all bits
// inverted; after inversion bit 7 set means negative.
inline int16_t Expand(uint8_t code) {
  const int bits = static_cast<uint8_t>(~code);
  const int segment = (bits >> 4) & 7;
  const int step = bits & 15;
  const int magnitude = (kSegmentStart[segment] + step * kStep[segment]) * 4;
  return static_cast<int16_t>((bits & 0x80) ? -magnitude : magnitude);
}

inline std::vector<int16_t> ExpandAll(const std::vector<uint8_t>& codes) {
  std::vector<int16_t> samples;
  samples.reserve(codes.size());
  for (uint8_t code : codes) samples.push_back(Expand(code));
  return samples;
}

// Decodes raw mu-law bytes (16 kHz, mono) with ffmpeg into 16-bit samples. Sets *error
// and returns nothing when ffmpeg is missing or fails.
inline std::vector<int16_t> DecodeWithFfmpeg(const std::vector<uint8_t>& bytes, std::string* error) {
  if (!testsupport::have_tool("ffmpeg")) {
    *error = "ffmpeg is not installed (scripts/setup installs it)";
    return {};
  }
  testsupport::TempDir dir("mulaw-test");
  if (dir.path().empty()) {
    *error = "cannot make a temporary directory";
    return {};
  }
  const auto in = dir.path() / "capture.raw";
  const auto out = dir.path() / "decoded.s16";
  {
    std::ofstream file(in, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -f mulaw -ar 16000 -ac 1 -i '" +
                              in.string() + "' -f s16le -y '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) {
    *error = "ffmpeg failed: " + command;
    return {};
  }
  std::ifstream file(out, std::ios::binary);
  const std::vector<char> raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(raw.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(static_cast<uint8_t>(raw[2 * i]) | (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
  return samples;
}

}  // namespace mulaw_reference

// Splits an Annex B byte stream into access units for the decoder: one unit per
// picture, with both fields of a field pair in one unit, and the parameter sets
// and SEI that precede a picture in front of it. This is avcdec-dec's own cut:
// it keeps the stream's bytes as they are and sizes the decoder for field
// streams too; what a recorder sends the video control (one entry per picture,
// four-byte start codes) is cut by tools/recorder_stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct AccessUnit {
  size_t offset = 0;  // first byte (a start code)
  size_t size = 0;
  // The largest frame size of the sequence parameter sets inside, in macroblocks (0 when none).
  uint32_t width_mbs = 0;
  uint32_t height_mbs = 0;
};

std::vector<AccessUnit> split_access_units(const std::vector<uint8_t>& stream);

// One NAL unit of a byte stream.
struct NalSpan {
  size_t start_code;  // offset of the start code (its leading zero byte included)
  size_t payload;     // offset of the NAL header
  size_t end;         // one past the last byte
};

// Every NAL unit of the stream, found by its start code.
std::vector<NalSpan> find_nal_units(const std::vector<uint8_t>& stream);

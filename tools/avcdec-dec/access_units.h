// Splits an Annex B byte stream into access units for the decoder: one unit per
// picture, with both fields of a field pair in one unit, and the parameter sets
// and SEI that precede a picture in front of it.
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

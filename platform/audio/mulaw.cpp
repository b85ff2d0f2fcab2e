#include "platform/audio/mulaw.h"

#include <array>

namespace audio {
namespace {

// Codes are stored inverted: sign in bit 7, a 3-bit segment and a 4-bit step. Each segment
// doubles the step size; the bias of 0x84 (132) makes the segments meet without gaps.
constexpr int16_t Expand(uint8_t code) {
  const unsigned inverted = static_cast<uint8_t>(~code);
  const unsigned segment = (inverted >> 4) & 7u;
  const unsigned step = inverted & 15u;
  const int magnitude = static_cast<int>((((step << 3) + 0x84u) << segment) - 0x84u);
  return static_cast<int16_t>((inverted & 0x80u) ? -magnitude : magnitude);
}

constexpr std::array<int16_t, 256> BuildTable() {
  std::array<int16_t, 256> table{};
  for (unsigned code = 0; code < 256; ++code) table[code] = Expand(static_cast<uint8_t>(code));
  return table;
}

constexpr std::array<int16_t, 256> kTable = BuildTable();

}  // namespace

int16_t MulawToLinear16(uint8_t code) { return kTable[code]; }

}  // namespace audio

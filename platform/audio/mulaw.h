// G.711 mu-law expansion to 16-bit linear PCM (the 14-bit decoded value scaled by 4, so
// the extremes are -32124 and 32124; codes 0xFF and 0x7F are silence).
#pragma once
#include <cstdint>

namespace audio {

int16_t MulawToLinear16(uint8_t code);

}  // namespace audio

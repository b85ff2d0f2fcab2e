// Bounds-checked reader of RBSP bits: u(n), ue(v), se(v), more_rbsp_data().
#include "avcdec/syntax/bit_reader.h"

#include <bit>

void avcdec_reader_load(AvcBitReader* reader, uint32_t bit_length, uint32_t bytes) {
  reader->bit_length = bit_length;
  reader->bit_pos = 0;
  reader->limit_bits = bytes * 8u;
  reader->failed = 0;
}

uint32_t avcdec_peek_bits32_near_end(const AvcBitReader* reader) {
  const uint32_t first = reader->bit_pos >> 3;
  const uint32_t limit_bytes = reader->limit_bits >> 3;
  uint64_t word = 0;
  if (first + 5 <= limit_bytes) {
    const uint8_t* p = reader->buffer + first;
    word = (uint64_t(p[0]) << 32) | (uint64_t(p[1]) << 24) | (uint64_t(p[2]) << 16) | (uint64_t(p[3]) << 8) | p[4];
  } else {
    for (uint32_t i = 0; i < 5; ++i) {
      const uint32_t index = first + i;
      word = (word << 8) | (index < limit_bytes ? reader->buffer[index] : 0u);
    }
  }
  return uint32_t(word >> (8 - (reader->bit_pos & 7)));
}

uint32_t avcdec_read_ue_checked(AvcBitReader* reader) {
  const uint32_t word = avcdec_peek_bits32(reader);
  if (word == 0) {  // 32 or more leading zeros: no valid ue(v) in 32 bits
    avcdec_skip_bits(reader, 32);
    reader->failed = 1;
    return 0;
  }
  const uint32_t zeros = uint32_t(std::countl_zero(word));
  avcdec_skip_bits(reader, zeros);
  const uint32_t value = avcdec_read_bits(zeros + 1, reader);
  return value - 1;
}

int avcdec_more_rbsp_data(const AvcBitReader* reader) {
  const int64_t d = int64_t(reader->bit_length) - int64_t(reader->bit_pos);
  if (d > 0) return 1;
  if (d <= -8) return 0;
  // The position lies inside the stop-bit byte: more data unless the rest is 1 then zeros.
  const uint32_t remaining = uint32_t(8 + d);
  const uint32_t rest = avcdec_peek_bits32(reader) >> (32 - remaining);
  return rest == (1u << (remaining - 1)) ? 0 : 1;
}

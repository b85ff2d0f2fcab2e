// The RBSP bit reader: reads u(n), ue(v), se(v) and more_rbsp_data() from the
// NAL unit held in the context's RBSP buffer. Every consumed bit is checked
// against the NAL unit's byte length (its trailing bits included, so the last
// bits of a conforming slice still read); peeks past the end see zeros, and
// consuming past the end (or a code longer than 32 bits) sets `failed`, which the parsers turn into an error
// of that NAL unit.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

struct AvcBitReader {
  uint8_t* buffer;          // RBSP buffer (F + 4096 bytes)
  uint32_t capacity;        // its size in bytes
  uint32_t write_pos;       // bytes of the current NAL unit copied so far
  uint32_t bit_length;      // 8 x bytes before the byte holding the stop bit
  uint32_t bit_pos;         // next bit to read, from the first bit of the NAL header
  uint32_t removed;         // emulation-prevention bytes removed from this NAL unit
  const uint8_t* input;     // the decode call's data
  uint32_t input_size;
  uint32_t input_index;
  uint32_t window;          // last three input bytes (24 bits)
  uint32_t splitter_state;  // 0 before a start code, 1 inside a NAL unit
  uint32_t limit_bits;      // 8 x the NAL unit's whole byte length (stop-bit byte included)
  uint32_t failed;          // 1 once a read ran past limit_bits or met an invalid code
};

// Points the reader at `bytes` bytes of RBSP with `bit_length` bits of payload
// before the stop-bit byte (used by the splitter and by tests).
void avcdec_reader_load(AvcBitReader* reader, uint32_t bit_length, uint32_t bytes);

// avcdec_peek_bits32 near the NAL unit's end, where bytes past it read as zeros.
uint32_t avcdec_peek_bits32_near_end(const AvcBitReader* reader);

// The next 32 bits from the bit position, zeros past the NAL unit's end.
// Inline, as the entropy decoders call it for every code: one 8-byte load
// wherever 8 bytes of the NAL unit remain.
inline uint32_t avcdec_peek_bits32(const AvcBitReader* reader) {
  const uint32_t first = reader->bit_pos >> 3;
  if (first + 8 > (reader->limit_bits >> 3)) return avcdec_peek_bits32_near_end(reader);
  uint64_t word;
  std::memcpy(&word, reader->buffer + first, 8);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return static_cast<uint32_t>((word << (reader->bit_pos & 7)) >> 32);
}

// Advances the bit position by n; past the end sets failed (the position stops at the end).
inline void avcdec_skip_bits(AvcBitReader* reader, uint32_t n) {
  if (static_cast<uint64_t>(reader->bit_pos) + n > reader->limit_bits) {
    reader->bit_pos = reader->limit_bits;
    reader->failed = 1;
    return;
  }
  reader->bit_pos += n;
}

uint32_t avcdec_read_bits(uint32_t n, AvcBitReader* reader);  // u(n), 1 <= n <= 32
uint32_t avcdec_read_ue(AvcBitReader* reader);                // ue(v)
int32_t avcdec_read_se(AvcBitReader* reader);                 // se(v)
int avcdec_more_rbsp_data(const AvcBitReader* reader);        // more_rbsp_data()

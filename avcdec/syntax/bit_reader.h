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

// u(n), 1 <= n <= 32 (0 reads nothing, more than 32 reads 32).
inline uint32_t avcdec_read_bits(uint32_t n, AvcBitReader* reader) {
  if (n == 0) return 0;
  if (n > 32) n = 32;
  const uint32_t value = avcdec_peek_bits32(reader) >> (32 - n);
  avcdec_skip_bits(reader, n);
  return value;
}

// ue(v) of any length, with the end-of-data and overlong-code handling.
uint32_t avcdec_read_ue_checked(AvcBitReader* reader);

// ue(v): codes of up to 31 bits that end inside the NAL unit are taken from
// one peek; the rest go through avcdec_read_ue_checked.
inline uint32_t avcdec_read_ue(AvcBitReader* reader) {
  const uint32_t word = avcdec_peek_bits32(reader);
  if (word < (1u << 16)) return avcdec_read_ue_checked(reader);
  const uint32_t length = 2 * static_cast<uint32_t>(std::countl_zero(word)) + 1;
  if (static_cast<uint64_t>(reader->bit_pos) + length > reader->limit_bits) return avcdec_read_ue_checked(reader);
  reader->bit_pos += length;
  return (word >> (32 - length)) - 1;
}

// se(v).
inline int32_t avcdec_read_se(AvcBitReader* reader) {
  const uint32_t code = avcdec_read_ue(reader);
  const uint64_t v = static_cast<uint64_t>(code) + 1;
  const int64_t half = static_cast<int64_t>(v / 2);
  return static_cast<int32_t>((v & 1) ? -half : half);
}
int avcdec_more_rbsp_data(const AvcBitReader* reader);        // more_rbsp_data()

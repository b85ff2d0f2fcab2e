// The RBSP bit reader: reads u(n), ue(v), se(v) and more_rbsp_data() from the
// NAL unit held in the context's RBSP buffer. Every consumed bit is checked
// against the NAL unit's byte length (its trailing bits included, so the last
// bits of a conforming slice still read); peeks past the end see zeros, and
// consuming past the end (or a code longer than 32 bits) sets `failed`, which the parsers turn into an error
// of that NAL unit.
#pragma once
#include <cstdint>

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

// The next 32 bits from the bit position, zeros past the NAL unit's end.
uint32_t avcdec_peek_bits32(const AvcBitReader* reader);
// Advances the bit position by n; past the end sets failed (the position stops at the end).
void avcdec_skip_bits(AvcBitReader* reader, uint32_t n);

uint32_t avcdec_read_bits(uint32_t n, AvcBitReader* reader);  // u(n), 1 <= n <= 32
uint32_t avcdec_read_ue(AvcBitReader* reader);                // ue(v)
int32_t avcdec_read_se(AvcBitReader* reader);                 // se(v)
int avcdec_more_rbsp_data(const AvcBitReader* reader);        // more_rbsp_data()

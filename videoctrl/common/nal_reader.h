// The control's own small H.264 readers: a NAL unit record with its unescaper and
// an MSB-first bit reader with Exp-Golomb codes. They read only as far as the
// picture size of a sequence parameter set (see stream_probe.h); the decoder has
// its own, complete readers.
#pragma once
#include <cstdint>

// One NAL unit's header fields and its payload without emulation-prevention bytes.
// The caller owns `buffer` and gives its size in `buffer_size`.
struct NalUnit {
  int32_t nal_ref_idc;    // bits 6..5 of the header byte
  int32_t nal_unit_type;  // bits 4..0 of the header byte
  int32_t rbsp_length;    // bytes written to buffer
  uint8_t* buffer;
  int32_t buffer_size;
};

// Reads bits most significant first from [start, end). Bits past the end read as
// 0; a read that needs them, or an Exp-Golomb code of 32 or more leading zeros,
// sets `error`.
struct BitReader {
  const uint8_t* start;
  const uint8_t* current;  // byte being read
  const uint8_t* end;      // one past the last byte
  int32_t bits_left;       // unread bits of the current byte, 8 down to 1
  bool error;
};

// Starts a reader over `length` bytes (a negative length reads nothing).
void InitBitReader(BitReader* reader, const uint8_t* bytes, int32_t length);

// True when every byte has been consumed.
bool BitReaderAtEnd(const BitReader* reader);

// The next n bits (1 to 32), most significant first; bits past the end are 0.
// Any other n reads nothing and returns 0.
uint32_t ReadBits(BitReader* reader, int n);

// The next bit; 0 at the end.
uint32_t ReadBit(BitReader* reader);

// One ue(v) Exp-Golomb code. A code with 32 or more leading zeros cannot be held
// in 32 bits: it sets the reader's error and returns 0xFFFFFFFF.
uint32_t ReadUe(BitReader* reader);

// Splits the header byte of the NAL unit in bytes[0, length) and copies its
// payload to nal->buffer, dropping the 03 of every 00 00 03 that has at least one
// byte after it. Writes at most nal->buffer_size bytes (a longer payload is cut:
// the probes read only its start). Returns 0, or -1 when there is no header byte
// or no buffer (rbsp_length is then 0).
int UnescapeNal(NalUnit* nal, const uint8_t* bytes, int32_t length);

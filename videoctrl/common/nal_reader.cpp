/*
 * Reads H.264 bits most significant first, tracking one byte and how many of its bits remain, and
 * strips emulation-prevention bytes from NAL payloads. No read goes past end: missing bits come
 * back as 0 and set the error flag, which callers check after a run of reads.
 */
#include "videoctrl/common/nal_reader.h"

namespace {

// 32 is handled apart because shifting 1u left by 32 is undefined.
constexpr uint32_t LowBitsMask(int n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u; }

void AdvanceByte(BitReader* reader) {
  ++reader->current;
  reader->bits_left = 8;
}

}  // namespace

void InitBitReader(BitReader* reader, const uint8_t* bytes, int32_t length) {
  reader->start = bytes;
  reader->current = bytes;
  reader->end = bytes + (length > 0 ? length : 0);
  reader->bits_left = 8;
  reader->error = false;
}

bool BitReaderAtEnd(const BitReader* reader) { return reader->current >= reader->end; }

uint32_t ReadBits(BitReader* reader, int n) {
  if (n < 1 || n > 32) return 0;
  uint32_t result = 0;
  while (n > 0 && reader->current < reader->end) {
    const uint32_t byte = *reader->current;
    // When the current byte holds enough bits, the top n of its remaining bits are taken and the
    // read ends; otherwise all its remaining bits go to the high end of the result and the loop
    // moves on. With bits_left 3 and n 5, those 3 bits land at positions 4..2, then 2 bits come
    // from the next byte.
    if (reader->bits_left >= n) {
      result |= (byte >> (reader->bits_left - n)) & LowBitsMask(n);
      reader->bits_left -= n;
      if (reader->bits_left == 0) AdvanceByte(reader);
      return result;
    }
    result |= (byte & LowBitsMask(reader->bits_left)) << (n - reader->bits_left);
    n -= reader->bits_left;
    AdvanceByte(reader);
  }
  if (n > 0) reader->error = true;  // the missing low bits stay 0
  return result;
}

uint32_t ReadBit(BitReader* reader) {
  if (reader->current >= reader->end) {
    reader->error = true;
    return 0;
  }
  --reader->bits_left;
  const uint32_t bit = (*reader->current >> reader->bits_left) & 1u;
  if (reader->bits_left == 0) AdvanceByte(reader);
  return bit;
}

uint32_t ReadUe(BitReader* reader) {
  int zeros = 0;
  bool foundOne = false;
  while (reader->current < reader->end) {
    foundOne = ReadBit(reader) == 1;
    if (foundOne || reader->current >= reader->end) break;
    if (++zeros >= 32) break;
  }
  if (zeros >= 32) {
    reader->error = true;
    return 0xFFFFFFFFu;
  }
  if (!foundOne) reader->error = true;  // the code runs off the end
  if (zeros == 0) return 0;
  // A ue(v) value is 2^zeros - 1 plus the zeros-bit suffix: bits 00101 have two zeros and suffix
  // 01, giving 3 + 1 = 4.
  return ReadBits(reader, zeros) + LowBitsMask(zeros);
}

int UnescapeNal(NalUnit* nal, const uint8_t* bytes, int32_t length) {
  nal->rbsp_length = 0;
  if (bytes == nullptr || length < 1 || nal->buffer == nullptr || nal->buffer_size < 0) return -1;
  nal->nal_unit_type = bytes[0] & 0x1F;
  nal->nal_ref_idc = (bytes[0] >> 5) & 3;
  int32_t written = 0;
  const int32_t capacity = nal->buffer_size;
  for (int32_t q = 1; q < length && written < capacity;) {
    const bool fourBytesLeft = length - q >= 4;
    // The test needs bytes q..q+3 to exist, so a 00 00 03 that ends the unit is copied as it is.
    if (fourBytesLeft && bytes[q] == 0 && bytes[q + 1] == 0 && bytes[q + 2] == 3) {
      nal->buffer[written++] = 0;
      if (written < capacity) nal->buffer[written++] = 0;
      q += 3;
    } else {
      nal->buffer[written++] = bytes[q++];
    }
  }
  nal->rbsp_length = written;
  return 0;
}

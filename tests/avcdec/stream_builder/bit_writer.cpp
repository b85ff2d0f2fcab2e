/*
 * Writes RBSP bits most significant bit first, opening a new zero byte each time the bit count
 * reaches a byte boundary, and wraps a finished RBSP as an Annex B NAL unit.
 */
#include "avcdec/stream_builder/bit_writer.h"

namespace avcstream {

void BitWriter::bit(int b) {
  if (count_ % 8 == 0) bytes_.push_back(0);
  if (b) bytes_.back() |= uint8_t(0x80 >> (count_ % 8));
  ++count_;
}

void BitWriter::u(int bits, uint64_t value) {
  for (int i = bits - 1; i >= 0; --i) bit(int((value >> i) & 1));
}

// Writes one zero for each bit above the top bit of value + 1, then value + 1 itself: value 3
// gives v 4 and bits 2, so 00 then 100.
void BitWriter::ue(uint64_t value) {
  const uint64_t v = value + 1;
  int bits = 0;
  while ((v >> bits) > 1) ++bits;
  u(bits, 0);
  u(bits + 1, v);
}

void BitWriter::se(int64_t value) { ue(value > 0 ? uint64_t(2 * value - 1) : uint64_t(-2 * value)); }

void BitWriter::align_zero() {
  while (count_ % 8) bit(0);
}

void BitWriter::trailing() {
  bit(1);
  align_zero();
}

// After two zero bytes, a byte of 0 to 3 gets a 3 before it, so 00 00 01 becomes 00 00 03 01.
std::vector<uint8_t> annexb_nal(int nal_ref_idc, int nal_unit_type, const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> out = {0, 0, 0, 1, uint8_t((nal_ref_idc << 5) | nal_unit_type)};
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

}  // namespace avcstream

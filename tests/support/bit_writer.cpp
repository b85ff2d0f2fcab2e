/*
 * Builds bitstreams most significant bit first: bit appends a zero byte at each byte boundary and
 * ORs later bits into it, and every other writer goes through bit. finish works on a copy, so the
 * writer can keep growing after it; escape and annexb_nal turn such an RBSP into a NAL unit.
 */
#include "tests/support/bit_writer.h"

namespace testsupport {

void BitWriter::bit(bool value) {
  if (count_ % 8 == 0) bytes_.push_back(0);
  if (value) bytes_.back() |= uint8_t(0x80 >> (count_ % 8));
  ++count_;
}

void BitWriter::u(int bits, uint64_t value) {
  for (int i = bits - 1; i >= 0; --i) bit((value >> i) & 1);
}

void BitWriter::ue(uint64_t value) {
  const uint64_t code = value + 1;
  int length = 0;
  while ((code >> length) > 1) ++length;
  u(length, 0);
  u(length + 1, code);
}

// Positive values map to odd codes and the rest to even ones: 1 gives 1, -1 gives 2, 0 gives 0.
void BitWriter::se(int64_t value) { ue(value > 0 ? 2 * uint64_t(value) - 1 : 2 * (0 - uint64_t(value))); }

void BitWriter::bits(const std::string& text) {
  for (char c : text) {
    if (c == '0' || c == '1') bit(c == '1');
  }
}

void BitWriter::align_zero() {
  while (count_ % 8) bit(false);
}

void BitWriter::trailing() {
  bit(true);
  align_zero();
}

std::vector<uint8_t> BitWriter::finish(uint32_t* payload_bits) const {
  BitWriter copy = *this;
  copy.trailing();
  *payload_bits = uint32_t(copy.bytes_.size() - 1) * 8;
  return copy.bytes_;
}

std::vector<uint8_t> escape(const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (uint8_t b : rbsp) {
    // After two zero bytes, a byte of 0 to 3 gets a 3 before it and the zero run restarts: 00 00
    // 01 becomes 00 00 03 01.
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

std::vector<uint8_t> annexb_nal(int nal_ref_idc, int nal_unit_type, const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> out = {0, 0, 0, 1, uint8_t((nal_ref_idc << 5) | nal_unit_type)};
  const std::vector<uint8_t> escaped = escape(rbsp);
  out.insert(out.end(), escaped.begin(), escaped.end());
  return out;
}

}  // namespace testsupport

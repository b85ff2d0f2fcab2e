// Bit writer for building RBSPs, and the Annex B wrapping of a NAL unit.
#pragma once
#include <cstdint>
#include <vector>

namespace avcstream {

class BitWriter {
 public:
  void u(int bits, uint64_t value);   // fixed-length, most significant bit first
  void ue(uint64_t value);            // Exp-Golomb
  void se(int64_t value);             // signed Exp-Golomb
  void align_zero();                  // zero bits up to the next byte boundary
  void trailing();                    // rbsp_trailing_bits
  bool aligned() const { return count_ % 8 == 0; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void bit(int b);
  std::vector<uint8_t> bytes_;
  uint64_t count_ = 0;
};

// Start code, NAL unit header and the RBSP with emulation prevention bytes.
std::vector<uint8_t> annexb_nal(int nal_ref_idc, int nal_unit_type, const std::vector<uint8_t>& rbsp);

}  // namespace avcstream

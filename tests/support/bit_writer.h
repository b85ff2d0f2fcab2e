// Writes syntax elements bit by bit (fixed-length fields, Exp-Golomb codes, bit
// strings) for hand-built bitstreams, and wraps an RBSP into an Annex B NAL unit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class BitWriter {
 public:
  void bit(bool value);
  void u(int bits, uint64_t value);    // fixed-length, most significant bit first
  void ue(uint64_t value);             // Exp-Golomb
  void se(int64_t value);              // signed Exp-Golomb
  void bits(const std::string& text);  // "0101..." as bits; other characters are skipped
  void align_zero();                   // zero bits up to the next byte boundary
  void trailing();                     // rbsp_trailing_bits
  bool aligned() const { return count_ % 8 == 0; }
  size_t size() const { return count_; }  // bits written
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // The RBSP with its trailing bits; *payload_bits receives 8 x the bytes before the stop-bit byte.
  std::vector<uint8_t> finish(uint32_t* payload_bits) const;

 private:
  std::vector<uint8_t> bytes_;
  size_t count_ = 0;
};

// Inserts an emulation-prevention byte wherever two zero bytes are followed by
// a byte of 3 or less, as an encoder does.
std::vector<uint8_t> escape(const std::vector<uint8_t>& rbsp);

// Start code, NAL unit header and the escaped RBSP.
std::vector<uint8_t> annexb_nal(int nal_ref_idc, int nal_unit_type, const std::vector<uint8_t>& rbsp);

}  // namespace testsupport

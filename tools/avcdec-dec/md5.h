// MD5 message digest (RFC 1321), used for per-picture checksums.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class Md5 {
 public:
  Md5();
  void update(const uint8_t* data, size_t size);
  // Finishes the digest and returns it as 32 lowercase hex digits.
  std::string hex_digest();

 private:
  void process_block(const uint8_t* block);
  uint32_t state_[4];
  uint64_t length_ = 0;  // bytes
  uint8_t pending_[64];
  size_t pending_size_ = 0;
};

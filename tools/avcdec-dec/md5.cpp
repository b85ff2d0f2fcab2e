// MD5 (RFC 1321): 64-byte blocks, four rounds of sixteen steps.
#include "md5.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Left-rotation amounts for each of the 64 steps: each round repeats its own four amounts four
// times.
constexpr uint32_t kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// K[i] = floor(2^32 * |sin(i + 1)|).
struct SineTable {
  uint32_t k[64];
  SineTable() {
    // Built once during static initialisation, so every Md5 reads the same table; 4294967296.0 is
    // 2^32.
    for (int i = 0; i < 64; ++i) k[i] = uint32_t(std::floor(std::fabs(std::sin(double(i + 1))) * 4294967296.0));
  }
};
const SineTable kSine;

// n always comes from kShifts (4..23), so `32 - n` never makes a 32-bit shift.
uint32_t rotate_left(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

Md5::Md5() : state_{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u} {}

void Md5::process_block(const uint8_t* block) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    // The 64-byte block is read as sixteen little-endian 32-bit words.
    m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
           uint32_t(block[4 * i + 3]) << 24;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    // Each step adds the round function, table constant and chosen message word, rotates, then
    // shifts the four registers along one place.
    const uint32_t next = b + rotate_left(a + f + kSine.k[i] + m[g], kShifts[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // The block's result is added into the running state, which carries over to the next block.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void Md5::update(const uint8_t* data, size_t size) {
  length_ += size;
  while (size > 0) {
    // Input is buffered until 64 bytes have gathered. Each full buffer is compressed at once, so
    // at most 63 bytes stay pending between calls.
    const size_t take = std::min(size, 64 - pending_size_);
    std::memcpy(pending_ + pending_size_, data, take);
    pending_size_ += take;
    data += take;
    size -= take;
    if (pending_size_ == 64) {
      process_block(pending_);
      pending_size_ = 0;
    }
  }
}

std::string Md5::hex_digest() {
  // The bit length is taken before padding, because the padding below also goes through update and
  // raises length_. The digest pads the live state, so it must be the last call on this object.
  // For example, 3 bytes of input get 0x80 at index 3, zeros up to 56, then the length 24, giving
  // one block. 60 bytes of input run the zeros through 64 into a second block.
  const uint64_t bits = length_ * 8;
  const uint8_t one = 0x80;
  update(&one, 1);
  const uint8_t zero = 0;
  while (pending_size_ != 56) update(&zero, 1);
  uint8_t tail[8];
  for (int i = 0; i < 8; ++i) tail[i] = uint8_t(bits >> (8 * i));
  update(tail, 8);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint32_t word : state_) {
    for (int i = 0; i < 4; ++i) {
      // Each state word is written low byte first, two hex digits per byte.
      const uint8_t byte = uint8_t(word >> (8 * i));
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

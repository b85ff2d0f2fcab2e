// Shared helpers of the deblocking tests: kernel tables, guarded buffers and
// seeds.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "avcdec/recon/dsp.h"

namespace deblock_test {

inline AvcDspTable table(bool simd) {
  AvcDspTable t;
  std::memset(&t, 0, sizeof(t));
  avcdec_dsp_fill_deblock(&t);
#if AVCDEC_HAVE_SSE2
  if (simd) avcdec_dsp_fill_deblock_sse2(&t);
#endif
  return t;
}

inline bool have_simd() {
#if AVCDEC_HAVE_SSE2
  return true;
#else
  return false;
#endif
}

// Bytes with a canary pattern on both sides; intact() tells whether anything
// wrote outside [data(), data() + size).
class GuardedBytes {
 public:
  static constexpr size_t kGuard = 32;
  explicit GuardedBytes(size_t size) : size_(size), bytes_(size + 2 * kGuard + 16) {
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<uint8_t>(0xA5 ^ (i * 29));
    // Keep data() 16-byte aligned, as the decoder's buffers are.
    const uintptr_t raw = reinterpret_cast<uintptr_t>(bytes_.data()) + kGuard;
    offset_ = kGuard + ((16 - raw % 16) % 16);
  }
  uint8_t* data() { return bytes_.data() + offset_; }
  const uint8_t* data() const { return bytes_.data() + offset_; }
  size_t size() const { return size_; }
  bool intact() const {
    for (size_t i = 0; i < bytes_.size(); ++i) {
      if (i >= offset_ && i < offset_ + size_) continue;
      if (bytes_[i] != static_cast<uint8_t>(0xA5 ^ (i * 29))) return false;
    }
    return true;
  }
  bool same_contents(const GuardedBytes& other) const {
    return size_ == other.size_ && std::memcmp(data(), other.data(), size_) == 0;
  }

 private:
  size_t size_;
  std::vector<uint8_t> bytes_;
  size_t offset_ = kGuard;
};

// Base seed: AVC_TEST_SEED when set, else a fixed value, so a failure can be
// replayed; every test adds its own salt.
inline uint32_t base_seed() {
  const char* env = std::getenv("AVC_TEST_SEED");
  return env ? static_cast<uint32_t>(std::strtoul(env, nullptr, 0)) : 20261214u;
}

inline std::string seed_note(uint32_t seed) { return "seed " + std::to_string(seed) + " (AVC_TEST_SEED base " + std::to_string(base_seed()) + ")"; }

}  // namespace deblock_test

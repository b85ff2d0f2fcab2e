// Helpers shared by the kernel tests: guarded buffers with canary bytes around the
// region a kernel may touch, and a seeded generator whose seed is reported on failure.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace kernel_test {

constexpr uint8_t kCanary = 0xA5;
constexpr size_t kGuardBytes = 64;

// `count` elements of T on a 16-byte boundary, with kGuardBytes of canaries on each side.
template <typename T>
class Guarded {
 public:
  explicit Guarded(size_t count) : count_(count), storage_(count * sizeof(T) + 2 * kGuardBytes + 16, kCanary) {
    const auto base = reinterpret_cast<uintptr_t>(storage_.data()) + kGuardBytes;
    offset_ = kGuardBytes + ((16 - base % 16) % 16);
  }
  T* data() { return reinterpret_cast<T*>(storage_.data() + offset_); }
  const T* data() const { return reinterpret_cast<const T*>(storage_.data() + offset_); }
  T& operator[](size_t i) { return data()[i]; }
  size_t size() const { return count_; }
  bool canaries_intact() const {
    for (size_t i = 0; i < storage_.size(); ++i) {
      const bool inside = i >= offset_ && i < offset_ + count_ * sizeof(T);
      if (!inside && storage_[i] != kCanary) return false;
    }
    return true;
  }
  // The element bytes and the canaries, for whole-buffer comparisons.
  const std::vector<uint8_t>& raw() const { return storage_; }
  void copy_from(const Guarded& other) { std::memcpy(data(), other.data(), count_ * sizeof(T)); }

 private:
  size_t count_;
  size_t offset_ = 0;
  std::vector<uint8_t> storage_;
};

// Seed from AVC_KERNEL_SEED when set, else a fresh one; tests add it to their trace.
inline uint32_t test_seed() {
  if (const char* env = std::getenv("AVC_KERNEL_SEED")) return static_cast<uint32_t>(std::strtoul(env, nullptr, 0));
  return std::random_device{}();
}

inline std::string seed_note(uint32_t seed) {
  return "seed " + std::to_string(seed) + " (rerun with AVC_KERNEL_SEED=" + std::to_string(seed) + ")";
}

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  int range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }
  bool coin() { return range(0, 1) == 1; }
  uint8_t byte() { return static_cast<uint8_t>(range(0, 255)); }

 private:
  std::mt19937 engine_;
};

}  // namespace kernel_test

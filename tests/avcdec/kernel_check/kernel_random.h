// The seeded random source of the decoder's kernel tests. AVC_KERNEL_SEED
// replays a run; without it every run draws a fresh seed, so repeated runs
// cover more inputs. Tests put seed_note() in their failure trace.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

namespace kernel_test {

// The seed of this process: AVC_KERNEL_SEED when set, else drawn once.
inline uint32_t test_seed() {
  static const uint32_t seed = [] {
    if (const char* env = std::getenv("AVC_KERNEL_SEED")) return static_cast<uint32_t>(std::strtoul(env, nullptr, 0));
    return static_cast<uint32_t>(std::random_device{}());
  }();
  return seed;
}

inline std::string seed_note(uint32_t seed) {
  return "seed " + std::to_string(seed) + " (replay with AVC_KERNEL_SEED=" + std::to_string(seed) + ")";
}

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  int range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }
  bool coin() { return range(0, 1) == 1; }
  // Four bytes from each draw: sample arrays are large and drawn often.
  uint8_t byte() {
    if (pool_bytes_ == 0) {
      pool_ = static_cast<uint32_t>(engine_());
      pool_bytes_ = 4;
    }
    const auto b = static_cast<uint8_t>(pool_);
    pool_ >>= 8;
    --pool_bytes_;
    return b;
  }
  uint32_t word() { return static_cast<uint32_t>(engine_()); }
  std::mt19937& engine() { return engine_; }

 private:
  std::mt19937 engine_;
  uint32_t pool_ = 0;
  int pool_bytes_ = 0;
};

}  // namespace kernel_test

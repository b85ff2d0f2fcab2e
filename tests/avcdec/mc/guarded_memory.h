// Test memory whose bytes are flanked by inaccessible pages, so that a read or
// write one byte before or after the buffer faults in every build (plain and
// sanitizer alike), plus the seed handling of the randomised tests.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

namespace avcdec_test {

// A buffer of `size` bytes placed either right after a guard page (Placement::
// kAfterGuard) or ending right before one (kBeforeGuard).
class GuardedBuffer {
 public:
  enum class Placement { kAfterGuard, kBeforeGuard };

  GuardedBuffer(size_t size, Placement placement) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t data_pages = (size + page - 1) / page;
    mapping_size_ = (data_pages + 2) * page;
    void* base = mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
    mapping_ = static_cast<uint8_t*>(base);
    mprotect(mapping_, page, PROT_NONE);
    mprotect(mapping_ + (data_pages + 1) * page, page, PROT_NONE);
    data_ = placement == Placement::kAfterGuard ? mapping_ + page : mapping_ + (data_pages + 1) * page - size;
  }
  ~GuardedBuffer() { munmap(mapping_, mapping_size_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return data_; }

 private:
  uint8_t* mapping_ = nullptr;
  size_t mapping_size_ = 0;
  uint8_t* data_ = nullptr;
};

// Seed of the randomised tests: AVCDEC_TEST_SEED when set, else a fixed value,
// so a failure printed with its seed can be replayed.
inline uint32_t test_seed() {
  if (const char* text = std::getenv("AVCDEC_TEST_SEED")) return static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
  return 20261214u;
}

inline std::string seed_note(uint32_t seed) {
  return "seed " + std::to_string(seed) + " (replay with AVCDEC_TEST_SEED=" + std::to_string(seed) + ")";
}

}  // namespace avcdec_test

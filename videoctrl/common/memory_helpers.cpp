/*
 * Allocates with bounded retries, or 16-byte aligned by over-allocating and hiding the size and
 * the underlying block's address just below the returned address, where AlignedFree16 reads that
 * address back.
 */
#include "videoctrl/common/memory_helpers.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

void* MallocRetry(void** out, size_t size) {
  void* block = nullptr;
  for (int attempt = 0; attempt < kMallocRetryAttempts; ++attempt) {
    block = std::malloc(size);
    if (block != nullptr) break;
    // No pause follows the last failed try, so the call returns at once.
    if (attempt + 1 < kMallocRetryAttempts) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (out != nullptr) *out = block;
  return block;
}

void* AlignedMalloc16(size_t size) {
  // Room for the two hidden words plus up to 15 bytes of alignment slack.
  constexpr size_t kOverhead = kAlignedSizeOffset + 15;
  if (size > SIZE_MAX - kOverhead) return nullptr;
  void* base = std::malloc(size + kOverhead);
  if (base == nullptr) return nullptr;
  // Adding the whole overhead before rounding down leaves at least two words below the result;
  // with 8-byte pointers, base 0x1008 plus 31 is 0x1027, rounded down to 0x1020, 24 bytes above
  // base.
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(base) + kOverhead) & ~uintptr_t{15};
  auto* result = reinterpret_cast<unsigned char*>(aligned);
  std::memcpy(result - kAlignedSizeOffset, &size, sizeof(size));
  std::memcpy(result - kAlignedBaseOffset, &base, sizeof(base));
  return result;
}

void AlignedFree16(void* block) {
  if (block == nullptr) return;
  void* base = nullptr;
  std::memcpy(&base, static_cast<unsigned char*>(block) - kAlignedBaseOffset, sizeof(base));
  std::free(base);
}

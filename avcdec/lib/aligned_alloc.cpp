// Zero-filled, 16-byte aligned blocks. The distance from the allocation's start
// to the returned address (1..16) is kept in the byte before that address.
#include <cstdlib>
#include <cstdint>

#include "avcdec/avcdec.h"

void* avcdec_aligned_alloc(size_t size) {
  if (size > SIZE_MAX - 16) return nullptr;
  uint8_t* raw = static_cast<uint8_t*>(std::calloc(1, size + 16));
  if (raw == nullptr) return nullptr;
  const size_t distance = 16 - (reinterpret_cast<uintptr_t>(raw) & 15);  // 16 when already aligned
  uint8_t* aligned = raw + distance;
  aligned[-1] = uint8_t(distance);
  return aligned;
}

void avcdec_aligned_free(void* p) {
  if (p == nullptr) return;
  uint8_t* aligned = static_cast<uint8_t*>(p);
  std::free(aligned - aligned[-1]);
}

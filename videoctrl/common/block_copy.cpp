/*
 * Copies in three passes of shrinking step (64-byte blocks, 8-byte words, single bytes), so a
 * 75-byte copy takes one block, one word and three bytes.
 */
#include "videoctrl/common/block_copy.h"

#include <cstring>

int CopyBlocks64(void* destination, const void* source, size_t count) {
  auto* dst = static_cast<unsigned char*>(destination);
  const auto* src = static_cast<const unsigned char*>(source);
  for (size_t blocks = count / 64; blocks > 0; --blocks, dst += 64, src += 64) std::memcpy(dst, src, 64);
  size_t remaining = count % 64;
  for (; remaining >= 8; remaining -= 8, dst += 8, src += 8) std::memcpy(dst, src, 8);
  for (; remaining > 0; --remaining) *dst++ = *src++;
  return 0;
}

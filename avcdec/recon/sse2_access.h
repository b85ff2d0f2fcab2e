// Unaligned loads and stores between memory and the low lanes of an SSE2 register, shared
// by every SSE2 kernel. The number in a name counts bytes: load4 reads 4 bytes into lane 0,
// load8 the low 8 bytes, load16 the whole register; store4/8/16 write the same lanes back.
// The 4-byte forms go through memcpy, so they need no alignment and break no aliasing rule.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace sse2_access {

inline __m128i load4(const void* p) {
  int32_t word;
  std::memcpy(&word, p, 4);
  return _mm_cvtsi32_si128(word);
}

inline __m128i load8(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }

inline __m128i load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

inline void store4(void* p, __m128i v) {
  const int32_t word = _mm_cvtsi128_si32(v);
  std::memcpy(p, &word, 4);
}

inline void store8(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }

inline void store16(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

}  // namespace sse2_access

// Shared helpers of the deblocking tests: kernel tables, guarded buffers and
// seeds.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/avcdec/kernel_check/kernel_random.h"
#include "avcdec/recon/dsp.h"
#include "tests/support/guarded_buffer.h"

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

using GuardedBytes = testsupport::GuardedBuffer<uint8_t>;

// Base seed of the randomised tests (AVC_KERNEL_SEED replays it); every test
// adds its own salt.
inline uint32_t base_seed() { return kernel_test::test_seed(); }

inline std::string seed_note(uint32_t seed) {
  return "seed " + std::to_string(seed) + ", base " + kernel_test::seed_note(base_seed());
}

}  // namespace deblock_test

/*
 * Checks that CopyBlocks64 copies exactly count bytes into the middle of a guarded buffer and
 * returns 0, leaving the 16 guard bytes on each side untouched. The counts sit on either side of
 * multiples of 8 and 64, and include zero.
 */
#include "videoctrl/common/block_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(CopyBlocks64, CopiesExactlyCountBytesAndNothingAround) {
  constexpr size_t kGuard = 16;
  constexpr uint8_t kGuardByte = 0xEE;
  for (size_t count : {0, 1, 7, 8, 9, 15, 63, 64, 65, 71, 72, 127, 128, 200}) {
    SCOPED_TRACE(count);
    std::vector<uint8_t> source(count + 2 * kGuard);
    // Each source byte is 7 more than the one before it, so a copy shifted by a byte or taken from
    // the wrong place gives wrong values.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + 3);
    std::vector<uint8_t> destination(count + 2 * kGuard, kGuardByte);
    EXPECT_EQ(CopyBlocks64(destination.data() + kGuard, source.data() + kGuard, count), 0);
    for (size_t i = 0; i < destination.size(); ++i) {
      const bool inside = i >= kGuard && i < kGuard + count;
      // Bytes outside [kGuard, kGuard + count) must still hold 0xEE; a count of 0 checks that
      // nothing at all is written.
      ASSERT_EQ(destination[i], inside ? source[i] : kGuardByte) << "at " << i;
    }
  }
}

}  // namespace

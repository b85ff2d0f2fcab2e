#include "videoctrl/common/memory_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// The bounded-retry test asks for more memory than can exist; under the address
// sanitizer that must come back as NULL rather than abort.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

TEST(MallocRetry, ReturnsAndStoresTheBlock) {
  void* stored = nullptr;
  void* block = MallocRetry(&stored, 128);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(stored, block);
  std::memset(block, 0x5A, 128);  // the whole block is usable
  std::free(block);
}

TEST(MallocRetry, GivesUpAfterBoundedAttemptsAndReportsNull) {
  void* stored = reinterpret_cast<void*>(uintptr_t{1});
  // No machine can satisfy this; the call must end and report the failure.
  void* block = MallocRetry(&stored, SIZE_MAX / 2);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(stored, nullptr);
}

TEST(AlignedMalloc16, AlignedAtEverySizeWithPointerSizedHiddenWords) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{15}, size_t{16}, size_t{17}, size_t{1000},
                      size_t{4096}, size_t{1} << 20}) {
    SCOPED_TRACE(size);
    auto* block = static_cast<unsigned char*>(AlignedMalloc16(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    size_t stored_size = 0;
    std::memcpy(&stored_size, block - kAlignedSizeOffset, sizeof(stored_size));
    EXPECT_EQ(stored_size, size);
    void* base = nullptr;
    std::memcpy(&base, block - kAlignedBaseOffset, sizeof(base));
    // The underlying allocation starts below the hidden words and, on a 64-bit
    // build, the full address is kept (a 4-byte word would lose its high half).
    EXPECT_LE(static_cast<unsigned char*>(base), block - kAlignedSizeOffset);
    EXPECT_GE(static_cast<unsigned char*>(base), block - kAlignedSizeOffset - 15);
    std::memset(block, 0xC3, size);  // writing the whole block disturbs nothing
    AlignedFree16(block);            // the sanitizer build checks this frees the real allocation
  }
}

TEST(AlignedMalloc16, ImpossibleSizeGivesNullAndFreeOfNullDoesNothing) {
  EXPECT_EQ(AlignedMalloc16(SIZE_MAX), nullptr);
  EXPECT_EQ(AlignedMalloc16(SIZE_MAX - 8), nullptr);
  AlignedFree16(nullptr);
}

}  // namespace

// Allocation helpers shared by the control, the display engine and the backup.
#pragma once
#include <cstddef>

// Tries to allocate `size` bytes a bounded number of times, pausing 1 ms between
// tries, so that a passing memory shortage does not fail a long-running thread at
// once. Stores the block (or NULL after the last failed try) in *out when out is
// not NULL and returns it. Free the block with free().
void* MallocRetry(void** out, size_t size);

// How many allocation attempts MallocRetry makes before it reports failure.
inline constexpr int kMallocRetryAttempts = 20;

// Returns a 16-byte aligned block of `size` bytes, or NULL when the allocation
// fails. Two pointer-sized hidden words sit just below the returned address:
// the requested size at kAlignedSizeOffset bytes below and the address of the
// underlying allocation at kAlignedBaseOffset bytes below. Free it only with
// AlignedFree16.
void* AlignedMalloc16(size_t size);

// Frees a block from AlignedMalloc16; NULL does nothing.
void AlignedFree16(void* block);

inline constexpr size_t kAlignedBaseOffset = sizeof(void*);
inline constexpr size_t kAlignedSizeOffset = 2 * sizeof(void*);

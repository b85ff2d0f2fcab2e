// Block copy used to fill audio buffers.
#pragma once
#include <cstddef>

// Copies `count` bytes from source to destination: whole 64-byte blocks first,
// then whole 8-byte words, then the remaining bytes. The areas must not
// overlap. Returns 0.
int CopyBlocks64(void* destination, const void* source, size_t count);

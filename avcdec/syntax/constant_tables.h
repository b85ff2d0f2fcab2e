// Constant tables of the standard used by the syntax layer (scans, default
// scaling lists, dequantisation base values). Generated into constant_tables.cpp.
#pragma once
#include <cstdint>

extern const uint8_t kAvcZigzag4x4[16];
extern const uint8_t kAvcZigzag8x8[64];
extern const uint8_t kAvcDefault4x4Intra[16];
extern const uint8_t kAvcDefault4x4Inter[16];
extern const uint8_t kAvcDefault8x8Intra[64];
extern const uint8_t kAvcDefault8x8Inter[64];
extern const uint8_t kAvcNormAdjust4x4[6][3];
extern const uint8_t kAvcNormAdjust8x8[6][6];

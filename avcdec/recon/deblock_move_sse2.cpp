// SSE2 forms of the deblocking byte movers: transposes by byte, word and
// double-word interleaves; 8-byte rows in the low half of a register.
#include "avcdec/recon/deblock_move.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "avcdec/recon/sse2_access.h"

namespace {

using namespace sse2_access;

template <typename T>
T* row(T* base, int r, int stride) {
  return base + static_cast<std::ptrdiff_t>(r) * stride;
}

// 8 rows of 4 bytes -> 4 rows of 8 bytes (32 scratch bytes). The short
// loops are unrolled: as loops they cost a counter, a branch and spills per row.
inline __attribute__((always_inline)) void gather_columns(const uint8_t* source, uint8_t* scratch, int stride) {
  __m128i pairs[4];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i)
    pairs[i] = _mm_unpacklo_epi8(load4(row(source, 2 * i, stride)), load4(row(source, 2 * i + 1, stride)));
  const __m128i upper = _mm_unpacklo_epi16(pairs[0], pairs[1]);  // column x of rows 0..3 in dword x
  const __m128i lower = _mm_unpacklo_epi16(pairs[2], pairs[3]);  // column x of rows 4..7
  store16(scratch, _mm_unpacklo_epi32(upper, lower));
  store16(scratch + 16, _mm_unpackhi_epi32(upper, lower));
}

// 4 rows of 8 bytes -> 8 rows of 4 bytes.
inline __attribute__((always_inline)) void scatter_columns(uint8_t* destination, const uint8_t* scratch, int stride) {
  const __m128i c01 = _mm_unpacklo_epi8(load8(scratch), load8(scratch + 8));
  const __m128i c23 = _mm_unpacklo_epi8(load8(scratch + 16), load8(scratch + 24));
  __m128i rows = _mm_unpacklo_epi16(c01, c23);  // row y in dword y, y = 0..3
#pragma GCC unroll 4
  for (int y = 0; y < 4; ++y, rows = _mm_srli_si128(rows, 4)) store4(row(destination, y, stride), rows);
  rows = _mm_unpackhi_epi16(c01, c23);
#pragma GCC unroll 4
  for (int y = 4; y < 8; ++y, rows = _mm_srli_si128(rows, 4)) store4(row(destination, y, stride), rows);
}

}  // namespace

void avcdec_deblock_transpose8x8_sse2(uint8_t* block) {
  // Rows in pairs: interleaving rows r and r + 2 and then the two results
  // gives columns 0..3 and 4..7 of four rows, four bytes per column.
  const __m128i r01 = load16(block), r23 = load16(block + 16);
  const __m128i r45 = load16(block + 32), r67 = load16(block + 48);
  const __m128i r02 = _mm_unpacklo_epi8(r01, r23), r13 = _mm_unpackhi_epi8(r01, r23);
  const __m128i r46 = _mm_unpacklo_epi8(r45, r67), r57 = _mm_unpackhi_epi8(r45, r67);
  const __m128i a = _mm_unpacklo_epi8(r02, r13);  // columns 0..3 of rows 0..3
  const __m128i b = _mm_unpackhi_epi8(r02, r13);  // columns 4..7 of rows 0..3
  const __m128i c = _mm_unpacklo_epi8(r46, r57);  // columns 0..3 of rows 4..7
  const __m128i d = _mm_unpackhi_epi8(r46, r57);  // columns 4..7 of rows 4..7
  store16(block, _mm_unpacklo_epi32(a, c));
  store16(block + 16, _mm_unpackhi_epi32(a, c));
  store16(block + 32, _mm_unpacklo_epi32(b, d));
  store16(block + 48, _mm_unpackhi_epi32(b, d));
}

void avcdec_deblock_load_left_sse2(const uint8_t* rows0_7, const uint8_t* rows8_15, uint8_t* scratch, int stride) {
  gather_columns(rows0_7, scratch, stride);
  gather_columns(rows8_15, scratch + 32, stride);
}

void avcdec_deblock_store_left_sse2(uint8_t* rows0_7, uint8_t* rows8_15, const uint8_t* scratch, int stride) {
  scatter_columns(rows0_7, scratch, stride);
  scatter_columns(rows8_15, scratch + 32, stride);
}

void avcdec_deblock_load_top_chroma_sse2(uint8_t* scratch, const uint8_t* source_row_minus2, int stride) {
  store16(scratch, _mm_unpacklo_epi64(load8(source_row_minus2), load8(row(source_row_minus2, 1, stride))));
}

void avcdec_deblock_store_top_chroma_sse2(const uint8_t* scratch_row1, uint8_t* destination_row_minus1) {
  store8(destination_row_minus1, load8(scratch_row1));
}

void avcdec_deblock_load_top_luma_sse2(uint8_t* left, uint8_t* right, const uint8_t* source_row_minus4, int stride) {
  for (int r = 0; r < 4; r += 2) {
    const __m128i upper = load16(row(source_row_minus4, r, stride));
    const __m128i lower = load16(row(source_row_minus4, r + 1, stride));
    store16(left + 8 * r, _mm_unpacklo_epi64(upper, lower));
    store16(right + 8 * r, _mm_unpackhi_epi64(upper, lower));
  }
}

void avcdec_deblock_store_top_luma_sse2(const uint8_t* left_row1, const uint8_t* right_row1,
                                        uint8_t* destination_row_minus3, int stride) {
#pragma GCC unroll 3
  for (int r = 0; r < 3; ++r)
    store16(row(destination_row_minus3, r, stride), _mm_unpacklo_epi64(load8(left_row1 + 8 * r), load8(right_row1 + 8 * r)));
}

void avcdec_store_mb_luma_sse2(uint8_t* picture, const uint8_t* work_luma, int stride) {
  // Two rows at a time: 16 bytes of the left block and of the right block
  // hold the two halves of rows y and y + 1.
#pragma GCC unroll 8
  for (int y = 0; y < 16; y += 2) {
    const uint8_t* left_block = work_luma + (y < 8 ? 0 : 128) + 8 * (y & 7);
    const __m128i left = load16(left_block);
    const __m128i right = load16(left_block + 64);
    store16(row(picture, y, stride), _mm_unpacklo_epi64(left, right));
    store16(row(picture, y + 1, stride), _mm_unpackhi_epi64(left, right));
  }
}

void avcdec_store_mb_chroma_sse2(uint8_t* picture_cb, uint8_t* picture_cr, const uint8_t* work_cb,
                                 const uint8_t* work_cr, int stride) {
#pragma GCC unroll 4
  for (int y = 0; y < 8; y += 2) {
    const __m128i cb = load16(work_cb + 8 * y);
    const __m128i cr = load16(work_cr + 8 * y);
    store8(row(picture_cb, y, stride), cb);
    store8(row(picture_cb, y + 1, stride), _mm_srli_si128(cb, 8));
    store8(row(picture_cr, y, stride), cr);
    store8(row(picture_cr, y + 1, stride), _mm_srli_si128(cr, 8));
  }
}

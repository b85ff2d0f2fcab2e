// Byte movers of the deblocking driver: the in-place 8x8 transpose that turns
// vertical edges into horizontal ones, the gathers and write-backs of the
// neighbours' samples next to the left and top macroblock edges, and the
// copies of the finished macroblock into the picture. Work-area blocks and
// scratch blocks have 8 bytes per row; picture rows are `stride` apart (the
// caller passes the field stride, twice the frame-store stride, in field
// pictures).
#pragma once
#include <cstdint>

#include "avcdec/recon/dsp.h"

// Slot 6: transposes an 8x8 block (rows of 8 bytes) in place.
void avcdec_deblock_transpose8x8(uint8_t* block);

// Slot 18: the four columns x = -4..-1 of 16 rows, transposed: scratch rows
// 0..3 are those columns of rows 0..7 (read at rows0_7, which points at
// column -4 of row 0), scratch rows 4..7 the same columns of rows 8..15.
// For chroma rows0_7 is the Cb plane and rows8_15 the Cr plane, 8 rows each.
void avcdec_deblock_load_left(const uint8_t* rows0_7, const uint8_t* rows8_15, uint8_t* scratch, int stride);
// Slot 19: the inverse of slot 18; writes all four columns back.
void avcdec_deblock_store_left(uint8_t* rows0_7, uint8_t* rows8_15, const uint8_t* scratch, int stride);

// Slot 20: rows -2 and -1 (8 samples each) into 16 scratch bytes.
void avcdec_deblock_load_top_chroma(uint8_t* scratch, const uint8_t* source_row_minus2, int stride);
// Slot 21: writes scratch row 1 (p0) to row -1.
void avcdec_deblock_store_top_chroma(const uint8_t* scratch_row1, uint8_t* destination_row_minus1);

// Slot 22: rows -4..-1, columns 0..7 into `left` (32 bytes), 8..15 into `right`.
void avcdec_deblock_load_top_luma(uint8_t* left, uint8_t* right, const uint8_t* source_row_minus4, int stride);
// Slot 23: writes scratch rows 1..3 (p2, p1, p0) of both halves to rows -3..-1;
// row -4 is never written.
void avcdec_deblock_store_top_luma(const uint8_t* left_row1, const uint8_t* right_row1,
                                   uint8_t* destination_row_minus3, int stride);

// Slot 24: the four 8x8 luma blocks (top-left, top-right, bottom-left,
// bottom-right, 64 bytes each) into the 16x16 area at `picture`.
void avcdec_store_mb_luma(uint8_t* picture, const uint8_t* work_luma, int stride);
// Slot 25: the 8x8 Cb and Cr blocks into their planes.
void avcdec_store_mb_chroma(uint8_t* picture_cb, uint8_t* picture_cr, const uint8_t* work_cb,
                            const uint8_t* work_cr, int stride);

#if AVCDEC_HAVE_SSE2
void avcdec_deblock_transpose8x8_sse2(uint8_t* block);
void avcdec_deblock_load_left_sse2(const uint8_t* rows0_7, const uint8_t* rows8_15, uint8_t* scratch, int stride);
void avcdec_deblock_store_left_sse2(uint8_t* rows0_7, uint8_t* rows8_15, const uint8_t* scratch, int stride);
void avcdec_deblock_load_top_chroma_sse2(uint8_t* scratch, const uint8_t* source_row_minus2, int stride);
void avcdec_deblock_store_top_chroma_sse2(const uint8_t* scratch_row1, uint8_t* destination_row_minus1);
void avcdec_deblock_load_top_luma_sse2(uint8_t* left, uint8_t* right, const uint8_t* source_row_minus4, int stride);
void avcdec_deblock_store_top_luma_sse2(const uint8_t* left_row1, const uint8_t* right_row1,
                                        uint8_t* destination_row_minus3, int stride);
void avcdec_store_mb_luma_sse2(uint8_t* picture, const uint8_t* work_luma, int stride);
void avcdec_store_mb_chroma_sse2(uint8_t* picture_cb, uint8_t* picture_cr, const uint8_t* work_cb,
                                 const uint8_t* work_cr, int stride);
#endif

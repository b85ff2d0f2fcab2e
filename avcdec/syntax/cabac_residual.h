// Residual blocks of CABAC macroblocks: coded_block_flag, significance map and
// levels for every block kind of 4:2:0 video, fused with scaling and the
// inverse transform so that each block leaves as 16-bit residual samples.
//
// Residual layout (rows of 8 values): luma as four 8x8 quadrants in order
// upper-left, upper-right, lower-left, lower-right, 4x4 block j of quadrant q
// at row 4 * (j >> 1), column 4 * (j & 1); Cb and Cr as one 8x8 block each,
// chroma block k at row 4 * (k >> 1), column 4 * (k & 1). DC values of chroma
// and of Intra_16x16 macroblocks are first written to sample 0 of each 4x4
// block; the AC step reads them back from there.
#pragma once
#include <cstdint>

#include "avcdec/recon/dsp.h"
#include "avcdec/syntax/cabac_engine.h"
#include "avcdec/syntax/cabac_mb_syntax.h"
#include "avcdec/syntax/slice_header.h"

// Block categories (ctxBlockCat).
enum : int {
  kAvcCabacCatLumaDc = 0,    // Intra16x16DCLevel, 16 coefficients
  kAvcCabacCatLumaAc = 1,    // Intra16x16ACLevel, 15
  kAvcCabacCatLuma4x4 = 2,   // 16
  kAvcCabacCatChromaDc = 3,  // 4
  kAvcCabacCatChromaAc = 4,  // 15
  kAvcCabacCatLuma8x8 = 5,   // 64, no coded_block_flag
};

// Where the residual of the current macroblock goes and how it is scaled.
struct AvcCabacResidual {
  int16_t* luma;  // 256 values, 16-byte aligned
  int16_t* cb;    // 64 values
  int16_t* cr;    // 64 values
  const AvcDequantTables* dequant;
  AvcItransFn itrans4x4;
  AvcItransFn itrans8x8;
  int qp_y;   // 0..51
  int qp_cb;  // 0..51
  int qp_cr;  // 0..51
  int intra;  // current macroblock is intra: intra scaling, unavailable neighbours count as coded
  int field;  // field picture: field scans and field-coded contexts
};

// Field-scan selector 0 (zig-zag) / 1 (field) by scan position -> raster index.
extern const uint8_t kAvcCabacScan4x4[2][16];
extern const uint8_t kAvcCabacScan8x8[2][64];
extern const uint8_t kAvcCabacSig8x8Frame[64];
extern const uint8_t kAvcCabacSig8x8Field[64];
extern const uint8_t kAvcCabacLast8x8[64];

// Significance map and levels of one block (called after a coded_block_flag of
// 1, or directly for category 5). Writes the levels and their scanning
// positions in reverse scanning order (element 0 is the last significant
// coefficient) and returns their number, 1..max_coeff_minus1 + 1.
int avcdec_cabac_residual_block(AvcCabac* cabac, int16_t* levels, uint8_t* positions, int max_coeff_minus1, int cat,
                                int field);

// coded_block_flag of category `cat` (0..4) with context increment inc (0..3).
int avcdec_cabac_coded_block_flag(AvcCabac* cabac, int cat, int inc);

// Block steps. Each decodes its coded_block_flag and stores it in the current
// AvcMbContext. Chroma DC: Cb then Cr, writing the four scaled DC values of
// each to sample 0 of its blocks (zeros when the block is not coded).
void avcdec_cabac_residual_chroma_dc(AvcCabac* cabac, const AvcCabacMb* mb, const AvcCabacResidual* res);
void avcdec_cabac_residual_i16x16_dc(AvcCabac* cabac, const AvcCabacMb* mb, const AvcCabacResidual* res);
void avcdec_cabac_residual_i16x16_ac(AvcCabac* cabac, const AvcCabacMb* mb, const AvcCabacResidual* res, int q,
                                     int j);

// The residual of a macroblock that is not Intra_16x16, by coded_block_pattern
// (luma bits 0..3, chroma in bits 4..5) and transform_size_8x8_flag. The
// residual of an uncoded luma quadrant is left as it is.
void avcdec_cabac_residual(AvcCabac* cabac, const AvcCabacMb* mb, const AvcCabacResidual* res, int cbp,
                           int transform_8x8);
// The residual of an Intra_16x16 macroblock (luma part of cbp 0 or 15).
void avcdec_cabac_residual_i16x16(AvcCabac* cabac, const AvcCabacMb* mb, const AvcCabacResidual* res, int cbp);

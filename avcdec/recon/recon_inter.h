// Reconstruction of inter macroblocks: adds the residual of one 8x8 luma quadrant and of
// the matching 4x4 blocks of Cb and Cr to the motion-compensated prediction, in place.
#pragma once
#include <cstdint>

#include "avcdec/recon/dsp.h"

// One reconstruction call, built by the inter driver on its stack.
struct AvcReconParams {
  uint8_t* luma_l0;         // the quadrant's 8x8 list-0 luma prediction (rows of 8); written
  const uint8_t* luma_l1;   // list-1 counterpart (read by list-1 and bi-predicted entries only)
  uint8_t* cb_l0;           // top-left sample of the quadrant's 4x4 block in the 8x8 Cb prediction; written
  const uint8_t* cb_l1;     // list-1 counterpart
  uint8_t* cr_l0;           // as cb_l0 for Cr
  const uint8_t* cr_l1;     // list-1 counterpart
  int32_t quadrant;         // 0..3: top-left, top-right, bottom-left, bottom-right
  uint8_t ref_idx_shift;    // right shift of refIdx before it selects a weight; always 0 here
};

// Table shape of slot 36: row = weighted-prediction mode of the slice, column = prediction kind.
constexpr int kAvcReconRows = 4;
constexpr int kAvcReconColumns = 4;

// 16 entries, row-major. Row 0 (no weighting) holds list 0, list 0, list 1, bi. Row 2 (implicit)
// holds list 0, list 0, list 1 and an empty bi entry. Row 1 (explicit weighting) and row 3 are
// empty past column 0: weighted prediction and B slices are refused before any slice
// reaches reconstruction, so only row 0, column 1 is ever selected.
extern const AvcReconFn avcdec_recon_table[16];

void avcdec_recon_l0(const AvcReconParams* params, const int16_t* luma_residual, const int16_t* cb_residual,
                     const int16_t* cr_residual, int coded_block_pattern);
void avcdec_recon_l1(const AvcReconParams* params, const int16_t* luma_residual, const int16_t* cb_residual,
                     const int16_t* cr_residual, int coded_block_pattern);
void avcdec_recon_bi(const AvcReconParams* params, const int16_t* luma_residual, const int16_t* cb_residual,
                     const int16_t* cr_residual, int coded_block_pattern);

#if AVCDEC_HAVE_SSE2
extern const AvcReconFn avcdec_recon_table_sse2[16];

void avcdec_recon_l0_sse2(const AvcReconParams* params, const int16_t* luma_residual,
                          const int16_t* cb_residual, const int16_t* cr_residual, int coded_block_pattern);
void avcdec_recon_l1_sse2(const AvcReconParams* params, const int16_t* luma_residual,
                          const int16_t* cb_residual, const int16_t* cr_residual, int coded_block_pattern);
void avcdec_recon_bi_sse2(const AvcReconParams* params, const int16_t* luma_residual,
                          const int16_t* cb_residual, const int16_t* cr_residual, int coded_block_pattern);
#endif

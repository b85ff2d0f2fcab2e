// Per-slice macroblock state: the work area of the macroblock being decoded,
// the six neighbour pointers of each record kind and the placeholder records
// standing for every neighbour outside the picture or the slice. One
// AvcSliceState lives on the stack of the slice-data call; nothing in it
// carries from one slice to the next (the row arrays in the context do).
#pragma once
#include <cstdint>

#include "avcdec/recon/deblock_bs.h"
#include "avcdec/recon/mb_records.h"
#include "avcdec/recon/mb_samples.h"

// Neighbour positions in the pointer arrays.
enum AvcNeighbour : int {
  kAvcNbLeft = 0,
  kAvcNbAbove = 1,
  kAvcNbAboveRight = 2,
  kAvcNbAboveLeft = 3,
  kAvcNbCurrent = 4,
  kAvcNbPlaceholder = 5,
};

struct AvcMbWork {
  int32_t mb_x;
  int32_t mb_y;
  int32_t curr_mb_addr;
  int32_t luma_row_offset;    // first luma sample of the macroblock row in the frame store
  int32_t chroma_row_offset;  // same for chroma
  int32_t prev_intra_pred_mode_flag[16];
  int32_t rem_intra_pred_mode[16];
  uint8_t strengths[kAvcBsArraySize];
  int32_t coded_block_pattern;  // luma bits 0..3, chroma 0..2 in bits 4..5
  int32_t intra_chroma_pred_mode;
  int32_t intra16x16_pred_mode;
  uint8_t left_luma[16];  // right column of the previous macroblock of the row, unfiltered
  uint8_t left_cb[8];
  uint8_t left_cr[8];
  // Residual: luma as four 8x8 quadrants of 8 rows of 8; Cb and Cr 8 rows of 8.
  // 16-byte aligned for the SSE2 8x8 inverse transform.
  alignas(16) int16_t luma_residual[256];
  alignas(16) int16_t cb_residual[64];
  alignas(16) int16_t cr_residual[64];
  AvcMbSamples samples;
};

struct AvcSliceState {
  AvcMbWork work;
  AvcMbContext* nb[6];  // left, above, above-right, above-left, current, placeholder
  AvcMbMotion* nb_motion[6];
  AvcMbContext placeholder;
  AvcMbMotion placeholder_motion;
  int32_t running_qp;  // QP_Y,PRED of the next macroblock

  uint8_t* samples_bytes() { return work.samples.bytes; }
};

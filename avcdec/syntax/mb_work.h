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

struct AvcContext;

// Failure bits of one macroblock, as the slice-data loop returns them.
enum : int32_t {
  AVCDEC_SLICE_DATA_OUTSIDE = 1,      // slice starts or skips past the picture
  AVCDEC_SLICE_DATA_INTRA_EDGE = 4,   // an intra mode needs a neighbour that is not available
  AVCDEC_SLICE_DATA_RESIDUAL = 16,    // residual syntax out of range
  AVCDEC_SLICE_DATA_PRED = 256,       // prediction syntax out of range
  AVCDEC_SLICE_DATA_TOKEN = 512,      // coeff_token code that does not exist
  AVCDEC_SLICE_DATA_BAD_P_TYPE = -1,  // P-slice mb_type above 30
};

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
  int32_t sub_mb_type[4];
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

// Slice set-up: position of first_mb_in_slice, availability cleared, neighbour
// pointers, slice QP. 0, or AVCDEC_SLICE_DATA_OUTSIDE when the slice starts past
// the picture.
int32_t avcdec_slice_data_init(AvcContext* ctx, AvcSliceState* s);

// Sets QP_Y of the current macroblock and its chroma QPs.
void avcdec_set_mb_qp(const AvcContext* ctx, AvcMbContext* mb, int qp_y);

// End of macroblock: saves the unfiltered edges, deblocks or stores the
// macroblock into the picture, advances to the next one. 1 after the last
// macroblock of the picture, else 0.
int avcdec_mb_finish(AvcContext* ctx, AvcSliceState* s);

// What a P_Skip macroblock sets before its driver runs: type code, no coded
// blocks (coded flags and counts 0), coded_block_pattern 0, the running QP.
void avcdec_mb_skipped_records(AvcContext* ctx, AvcSliceState* s);

// Intra drivers: predict and reconstruct into the sample area, set the
// boundary strengths. 1 when a mode needs a neighbour that is not available.
int avcdec_mb_intra4x4(AvcContext* ctx, AvcSliceState* s);
int avcdec_mb_intra8x8(AvcContext* ctx, AvcSliceState* s);
int avcdec_mb_intra16x16(AvcContext* ctx, AvcSliceState* s);
// I_PCM of a CAVLC slice: skips the alignment bits, reads the samples and
// sets the records. 0, or
// AVCDEC_SLICE_DATA_RESIDUAL when the samples run past the slice data.
int32_t avcdec_mb_pcm(AvcContext* ctx, AvcSliceState* s);
// What every I_PCM macroblock sets once its samples are in the sample area:
// counts 16, every coded flag, QP_Y 0 with its chroma QPs, the intra strengths.
void avcdec_mb_pcm_records(AvcContext* ctx, AvcSliceState* s);

// The CAVLC slice-data loop from the reader's position (I and P slices).
int32_t avcdec_slice_data_cavlc(AvcContext* ctx);

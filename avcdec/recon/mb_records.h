// Per-macroblock records kept in the decoder's row arrays (one record per
// macroblock column for the row above and the current row).
//
// AvcMbContext holds what later macroblocks need of a decoded one (coefficient
// flags, prediction modes, unfiltered bottom rows, entropy-coder state, QPs);
// AvcMbMotion holds its type and motion. The boundary-strength kernels read
// both directly, so the field order is fixed and checked below.
#pragma once
#include <cstddef>
#include <cstdint>

// Macroblock type codes stored first in AvcMbMotion. A code of
// kAvcMbTypeFirstIntra or more marks an intra macroblock.
enum : int32_t {
  kAvcMbTypePSkip = -1,
  kAvcMbTypeP16x16 = 18,
  kAvcMbTypeP16x8 = 19,
  kAvcMbTypeP8x16 = 20,
  kAvcMbTypeP8x8 = 21,
  kAvcMbTypeP8x8Ref0 = 22,
  kAvcMbTypeINxN = 23,
  kAvcMbTypeFirstIntra = 23,
  kAvcMbTypeFirstI16x16 = 24,
  kAvcMbTypeLastI16x16 = 47,
  kAvcMbTypeIPcm = 48,
};

// Reference parity as the picture record gives it; 255 marks an unused list.
enum : uint8_t {
  kAvcParityFrame = 0,
  kAvcParityTop = 1,
  kAvcParityBottom = 2,
  kAvcParityFrameAlt = 3,
  kAvcParityUnused = 255,
};

struct AvcMbContext {
  uint8_t coded[16];              // 1 when the 4x4 luma block (luma4x4BlkIdx) has coefficients
  uint8_t pred_modes[16];         // Intra4x4PredMode per block (Intra8x8PredMode repeated x4)
  uint8_t total_coeff[16];        // CAVLC TotalCoeff per luma block; CABAC keeps a copy of `coded`
  uint8_t bottom_luma[16];        // last luma row before deblocking
  uint8_t bottom_cb[8];           // last Cb row before deblocking
  uint8_t bottom_cr[8];           // last Cr row before deblocking
  uint8_t cb_total_coeff[4];      // TotalCoeff of the four Cb AC blocks
  uint8_t cr_total_coeff[4];      // TotalCoeff of the four Cr AC blocks
  int8_t ref_idx_l0[4];           // CABAC: ref_idx_l0 per 8x8 quadrant as decoded (0 when absent)
  int8_t ref_idx_l1[4];           // CABAC: list 1 counterpart
  uint16_t abs_mvd_l0[16][2];     // CABAC: |mvd_l0| (horizontal, vertical) per 4x4 block
  uint16_t abs_mvd_l1[16][2];     // CABAC: list 1 counterpart
  int32_t transform_size_8x8;     // 0 or 1
  int32_t intra_chroma_pred_mode; // 0..3; 0 when not decoded
  int32_t coded_block_pattern;    // luma bits 0..3, chroma value in bits 4..5
  uint8_t cb_ac_coded[4];         // CABAC coded_block_flag of the Cb AC blocks
  uint8_t cr_ac_coded[4];         // same for Cr
  uint8_t cb_dc_coded;            // CABAC coded_block_flag of Cb DC
  uint8_t cr_dc_coded;            // ... of Cr DC
  uint8_t luma_dc_coded;          // ... of Intra16x16 DC
  int8_t available;               // 1 when decoded in the current slice
  int8_t field;                   // field_pic_flag of the picture
  uint8_t qp_y;                   // luma QP (0 for I_PCM)
  uint8_t qp_cb;                  // chroma QPs derived from qp_y with the offsets
  uint8_t qp_cr;
};

struct AvcMbMotion {
  int32_t mb_type;                // type code (see the enum above)
  int32_t field;                  // field_pic_flag of the picture
  int8_t ref_idx_l0[4];           // per 8x8 quadrant, -1 when list 0 is not used
  int8_t ref_idx_l1[4];           // -1 in P slices
  uint8_t ref_parity_l0[4];       // kAvcParity*, 255 when the list is not used
  uint8_t ref_parity_l1[4];
  int32_t ref_poc_l0[4];          // picture order count of the reference, 0 when unused
  int32_t ref_poc_l1[4];
  int16_t mv_l0[16][2];           // per 4x4 block (luma4x4BlkIdx): horizontal, vertical, quarter samples
  int16_t mv_l1[16][2];
};

static_assert(offsetof(AvcMbContext, ref_idx_l0) == 88);
static_assert(offsetof(AvcMbContext, transform_size_8x8) == 224);
static_assert(offsetof(AvcMbContext, available) == 247);
static_assert(offsetof(AvcMbContext, qp_cr) == 251);
static_assert(sizeof(AvcMbContext) == 252);

static_assert(offsetof(AvcMbMotion, ref_idx_l0) == 8);
static_assert(offsetof(AvcMbMotion, ref_parity_l0) == 16);
static_assert(offsetof(AvcMbMotion, ref_poc_l0) == 24);
static_assert(offsetof(AvcMbMotion, mv_l0) == 56);
static_assert(sizeof(AvcMbMotion) == 184);

inline bool avcdec_mb_is_intra(const AvcMbMotion& motion) {
  return motion.mb_type >= kAvcMbTypeFirstIntra;
}

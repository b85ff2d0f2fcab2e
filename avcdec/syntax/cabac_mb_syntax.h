// Macroblock-level syntax elements of CABAC slices: binarisations and the
// context increments derived from the left (A) and upper (B) neighbours.
//
// Every decoder takes the engine and the macroblock's records. A neighbour
// macroblock outside the picture or the slice is a record whose `available`
// is 0 (a placeholder with cleared fields); blocks inside the current
// macroblock are always available. Only I and P slices of frames or field
// pictures come here, so every macroblock of a picture shares one field flag
// and no frame/field neighbour adjustment applies.
#pragma once
#include <cstdint>

#include "avcdec/recon/mb_records.h"
#include "avcdec/syntax/cabac_engine.h"

struct AvcCabacMb {
  AvcMbContext* cur;                // the macroblock being decoded
  const AvcMbContext* left;         // A
  const AvcMbContext* above;        // B
  AvcMbMotion* cur_motion;          // its type code must be stored before partition syntax
  const AvcMbMotion* left_motion;
  const AvcMbMotion* above_motion;
};

// Where neighbour A or B of a 4x4 luma block (or of a chroma 4x4 block) lies.
enum : uint8_t { kAvcCabacInCurrent = 0, kAvcCabacInLeft = 1, kAvcCabacInAbove = 2 };
struct AvcCabacBlockRef {
  uint8_t mb;     // kAvcCabacIn*
  uint8_t block;  // luma4x4BlkIdx (or chroma block index) inside that macroblock
};
extern const AvcCabacBlockRef kAvcCabacLumaA[16];
extern const AvcCabacBlockRef kAvcCabacLumaB[16];
extern const AvcCabacBlockRef kAvcCabacChromaA[4];
extern const AvcCabacBlockRef kAvcCabacChromaB[4];
// Partition index (0 16x16; 1, 2 16x8; 3, 4 8x16; 5 + 9q sub-macroblock q as
// 8x8, 6/7 + 9q its 8x4, 8/9 + 9q its 4x8, 10..13 + 9q its 4x4) -> the
// luma4x4BlkIdx of the partition's upper-left 4x4 block.
constexpr int kAvcCabacPartitionCount = 41;
extern const uint8_t kAvcCabacPartitionBlock[kAvcCabacPartitionCount];

int avcdec_cabac_mb_skip_flag(AvcCabac* cabac, const AvcCabacMb* mb);
// mb_type as a type code: P slice (slice_type 0) 18..21 or 23..48, I slice 23..48.
int32_t avcdec_cabac_mb_type(AvcCabac* cabac, const AvcCabacMb* mb, uint32_t slice_type);
// sub_mb_type of a P slice: 0 8x8, 1 8x4, 2 4x8, 3 4x4.
int avcdec_cabac_sub_mb_type(AvcCabac* cabac);
// ref_idx_l0 of a partition, 0..31. Reads the current macroblock's ref_idx_l0
// bytes of quadrants already decoded.
int avcdec_cabac_ref_idx(AvcCabac* cabac, const AvcCabacMb* mb, int partition);
// mvd_l0 of a partition, horizontal then vertical. Returns the absolute values
// packed (horizontal low 16 bits, vertical high 16 bits, each saturated at
// 65535) for storing in abs_mvd_l0; the signed values (saturated to 16 bits) go
// to *mvd_x and *mvd_y.
uint32_t avcdec_cabac_mvd(AvcCabac* cabac, const AvcCabacMb* mb, int partition, int16_t* mvd_x, int16_t* mvd_y);
int avcdec_cabac_prev_intra_pred_mode_flag(AvcCabac* cabac);
int avcdec_cabac_rem_intra_pred_mode(AvcCabac* cabac);
int avcdec_cabac_intra_chroma_pred_mode(AvcCabac* cabac, const AvcCabacMb* mb);
// Luma bits 0..3 plus chroma (0..2) x 16. Reads the neighbours' coded_block_pattern.
int avcdec_cabac_coded_block_pattern(AvcCabac* cabac, const AvcCabacMb* mb);
// prev_delta_nonzero: the previous macroblock of the slice had a nonzero mb_qp_delta.
int avcdec_cabac_mb_qp_delta(AvcCabac* cabac, int prev_delta_nonzero);
int avcdec_cabac_transform_size_8x8_flag(AvcCabac* cabac, const AvcCabacMb* mb);
int avcdec_cabac_end_of_slice_flag(AvcCabac* cabac);

// Partition syntax of the P macroblock types. Each stores ref_idx_l0 bytes and
// packed absolute mvds into the current AvcMbContext as it goes, so later
// partitions see earlier ones as neighbours. num_ref_idx_l0_active_minus1 = 0
// reads no ref_idx (all 0). Outputs: ref_idx per partition (one per quadrant
// for 8x8), mvd x and y per partition (for 8x8, four slots per quadrant for
// its sub-partitions in order).
void avcdec_cabac_mb_pred_16x16(AvcCabac* cabac, const AvcCabacMb* mb, uint32_t num_ref_idx_l0_active_minus1,
                                int8_t* ref_idx, int16_t* mvd_x, int16_t* mvd_y);
void avcdec_cabac_mb_pred_16x8(AvcCabac* cabac, const AvcCabacMb* mb, uint32_t num_ref_idx_l0_active_minus1,
                               int8_t* ref_idx, int16_t* mvd_x, int16_t* mvd_y);
void avcdec_cabac_mb_pred_8x16(AvcCabac* cabac, const AvcCabacMb* mb, uint32_t num_ref_idx_l0_active_minus1,
                               int8_t* ref_idx, int16_t* mvd_x, int16_t* mvd_y);
// Decodes the four sub_mb_type into sub_mb_type[4] first. Returns 0 (the
// binarisation gives no value above 3).
int avcdec_cabac_mb_pred_8x8(AvcCabac* cabac, const AvcCabacMb* mb, uint32_t num_ref_idx_l0_active_minus1,
                             int32_t* sub_mb_type, int8_t* ref_idx, int16_t* mvd_x, int16_t* mvd_y);

// What later neighbours must see of macroblocks whose syntax sets no CABAC
// fields. A P_Skip macroblock: coded_block_pattern 0, no coded flags, no mvd,
// ref_idx 0, transform_size_8x8_flag 0, intra_chroma_pred_mode 0.
void avcdec_cabac_mark_skipped(AvcMbContext* cur);
// An I_PCM macroblock: coded_block_pattern 47, every coded flag 1, no mvd,
// transform_size_8x8_flag 0, intra_chroma_pred_mode 0.
void avcdec_cabac_mark_pcm(AvcMbContext* cur);
// Intra macroblocks: no mvd (list 0 and 1).
void avcdec_cabac_clear_mvd(AvcMbContext* cur);

// Motion-vector prediction of P macroblocks: the neighbour table that locates
// the neighbouring blocks A, B, C and D of every partition, the neighbour
// records taken from the macroblock records, and the predictors (median,
// 16x8 / 8x16 directional, P_Skip).
//
// Neighbours are reached through the six neighbour pointers of the slice
// state (left, above, above-right, above-left, current, placeholder), so no
// position arithmetic happens per partition.
#pragma once
#include <cstdint>

#include "avcdec/recon/mb_records.h"

// Partition index: 0 the 16x16 partition; 1, 2 the upper and lower 16x8;
// 3, 4 the left and right 8x16; for sub-macroblock q = 0..3: 5 + 9q its 8x8,
// 6 + 9q / 7 + 9q its upper / lower 8x4, 8 + 9q / 9 + 9q its left / right 4x8,
// 10 + 9q .. 13 + 9q its four 4x4 blocks in block order.
constexpr int kAvcPartitionCount = 41;
constexpr int kAvcNeighbourEntryCount = 26;

// Neighbour selector of a table reference (matches the pointer order of the
// slice state).
enum : uint8_t {
  kAvcSelLeft = 0,
  kAvcSelAbove = 1,
  kAvcSelAboveRight = 2,
  kAvcSelAboveLeft = 3,
  kAvcSelCurrent = 4,
  kAvcSelPlaceholder = 5,
};

struct AvcNeighbourRef {
  uint8_t selector;  // kAvcSel*
  uint8_t block;     // luma4x4BlkIdx inside the selected macroblock
};

// Entry: A, B, C, D of the partition's upper-left block. C lies at
// (x + width, y - 1), D at (x - 1, y - 1); a C decoded later than the
// partition is the placeholder.
extern const AvcNeighbourRef avcdec_neighbour_table[kAvcNeighbourEntryCount][4];
// Partition index -> neighbour table entry.
extern const uint8_t avcdec_partition_neighbours[kAvcPartitionCount];

// Motion of one neighbour as the predictors read it.
struct AvcMvNeighbour {
  int8_t available;   // the neighbour macroblock has been decoded in this slice
  int8_t intra;       // it is an intra macroblock
  int8_t ref_idx_l0;  // -1 when unavailable, intra or not using list 0
  int8_t ref_idx_l1;
  int16_t mv_l0[2];   // (0, 0) when unavailable or intra
  int16_t mv_l1[2];
};

// The three neighbours A, B, C of one partition; C holds D when C's macroblock
// is not available.
struct AvcMvNeighbours {
  AvcMvNeighbour a, b, c;
};

// Fills the three records of partition `partition` (0..40, reduced modulo 41).
// Returns 0 when the C (or D) record is an available inter neighbour, else -1.
int avcdec_mv_pred_neighbours(int partition, AvcMbContext* const nb[6], AvcMbMotion* const nb_motion[6],
                              AvcMvNeighbours* out);

// Median predictor (with the single-match and A-only rules) for ref_idx.
void avcdec_mv_pred_median(int ref_idx, int16_t pred[2], const AvcMvNeighbours* n);

// Predictor of a P-macroblock partition: the directional rules for the 16x8
// (1, 2) and 8x16 (3, 4) partitions, the median rule for every other one.
void avcdec_mv_pred_partition(int partition, int ref_idx, int16_t pred[2], const AvcMvNeighbours* n);

// The same predictor read straight from the neighbour records, for the
// drivers: no AvcMvNeighbours is filled.
void avcdec_mv_pred_from_records(int partition, int ref_idx, AvcMbContext* const nb[6], AvcMbMotion* const nb_motion[6],
                                 int16_t pred[2]);

// Vector of a P_Skip macroblock from the neighbours of partition 0: (0, 0)
// when A or B is unavailable, or A or B uses reference 0 with a zero vector;
// else the median predictor for reference 0.
void avcdec_mv_pred_skip(int16_t mv[2], const AvcMvNeighbours* n);

// The same vector straight from the neighbour records: C is looked up only
// when neither A nor B decides (0, 0).
void avcdec_mv_pred_p_skip(AvcMbContext* const nb[6], AvcMbMotion* const nb_motion[6], int16_t mv[2]);

// Geometry of a partition in luma samples inside the macroblock.
struct AvcPartitionRect {
  int8_t x, y, width, height;
};
AvcPartitionRect avcdec_partition_rect(int partition);

// luma4x4BlkIdx of the 4x4 block at column bx, row by (0..3 each).
constexpr int avcdec_block_at(int bx, int by) { return 8 * (by >> 1) + 4 * (bx >> 1) + 2 * (by & 1) + (bx & 1); }

// Motion-vector prediction (see mv_prediction.h).
#include "avcdec/syntax/mv_prediction.h"

#include <cstring>

namespace {

// Fills one record from the selected macroblock's block.
void take(const AvcNeighbourRef& ref, AvcMbContext* const nb[6], AvcMbMotion* const nb_motion[6],
          AvcMvNeighbour* out) {
  // The selector chooses one of the six neighbour pointers, and masking the block with 15 keeps
  // the index inside a record's 16 luma 4x4 blocks.
  const AvcMbContext* mb = nb[ref.selector];
  const AvcMbMotion* motion = nb_motion[ref.selector];
  const int block = ref.block & 15;
  out->available = static_cast<int8_t>(mb->available != 0);
  out->intra = static_cast<int8_t>(avcdec_mb_is_intra(*motion));
  // A neighbour that is unavailable or intra gets reference -1 and a zero vector, so the
  // predictors treat it as having no reference.
  if (!out->available || out->intra) {
    out->ref_idx_l0 = out->ref_idx_l1 = -1;
    out->mv_l0[0] = out->mv_l0[1] = out->mv_l1[0] = out->mv_l1[1] = 0;
    return;
  }
  // Reference indices are stored per 8x8 quadrant, so block >> 2 selects one. For example, block
  // 13 reads quadrant 3.
  out->ref_idx_l0 = motion->ref_idx_l0[block >> 2];
  out->ref_idx_l1 = motion->ref_idx_l1[block >> 2];
  out->mv_l0[0] = motion->mv_l0[block][0];
  out->mv_l0[1] = motion->mv_l0[block][1];
  out->mv_l1[0] = motion->mv_l1[block][0];
  out->mv_l1[1] = motion->mv_l1[block][1];
}

}  // namespace

int avcdec_mv_pred_neighbours(int partition, AvcMbContext* const nb[6], AvcMbMotion* const nb_motion[6],
                              AvcMvNeighbours* out) {
  // The unsigned remainder maps any int, negative ones included, into 0..40 before the table
  // lookup.
  const int p = static_cast<int>(static_cast<unsigned>(partition) % kAvcPartitionCount);
  const AvcNeighbourRef* entry = avcdec_neighbour_table[avcdec_partition_neighbours[p]];
  take(entry[0], nb, nb_motion, &out->a);
  take(entry[1], nb, nb_motion, &out->b);
  // C's availability alone decides whether entry 2 (C) or entry 3 (D) fills the c record.
  const bool c_available = nb[entry[2].selector]->available != 0;
  take(c_available ? entry[2] : entry[3], nb, nb_motion, &out->c);
  return out->c.available && !out->c.intra ? 0 : -1;
}

namespace {

using avcdec_mv_detail::PackedNeighbour;

// The two int16 list-0 components are copied into one word, the same layout that packed_neighbour
// produces, so median_rule reads these records like its own.
PackedNeighbour packed_record(const AvcMvNeighbour& n) {
  uint32_t mv;
  std::memcpy(&mv, n.mv_l0, sizeof(mv));
  return {n.ref_idx_l0, mv, n.available != 0};
}

void unpack(uint32_t packed, int16_t pred[2]) { std::memcpy(pred, &packed, sizeof(packed)); }

}  // namespace

void avcdec_mv_pred_median(int ref_idx, int16_t pred[2], const AvcMvNeighbours* n) {
  unpack(avcdec_mv_detail::median_rule(ref_idx, packed_record(n->a), packed_record(n->b), packed_record(n->c)), pred);
}

// Worked example: p = 13 gives q = 0 and k = 8, which is the 4x4 block at (4, 4). p = 23 gives q =
// 2 and k = 0, which is the 8x8 at (0, 8).
AvcPartitionRect avcdec_partition_rect(int partition) {
  const int p = static_cast<int>(static_cast<unsigned>(partition) % kAvcPartitionCount);
  if (p == 0) return {0, 0, 16, 16};
  if (p <= 2) return {0, static_cast<int8_t>(8 * (p - 1)), 16, 8};
  if (p <= 4) return {static_cast<int8_t>(8 * (p - 3)), 0, 8, 16};
  const int q = (p - 5) / 9;
  const int k = (p - 5) % 9;
  // Bit 0 of q picks the column of the sub-macroblock and bit 1 picks the row.
  const int qx = 8 * (q & 1);
  const int qy = 8 * (q >> 1);
  auto rect = [](int x, int y, int w, int h) {
    return AvcPartitionRect{static_cast<int8_t>(x), static_cast<int8_t>(y), static_cast<int8_t>(w),
                            static_cast<int8_t>(h)};
  };
  if (k == 0) return rect(qx, qy, 8, 8);
  if (k <= 2) return rect(qx, qy + 4 * (k - 1), 8, 4);
  if (k <= 4) return rect(qx + 4 * (k - 3), qy, 4, 8);
  return rect(qx + 4 * ((k - 5) & 1), qy + 4 * ((k - 5) >> 1), 4, 4);
}

// Motion-vector prediction (see mv_prediction.h).
#include "avcdec/syntax/mv_prediction.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr AvcNeighbourRef L(int b) { return {kAvcSelLeft, static_cast<uint8_t>(b)}; }
constexpr AvcNeighbourRef U(int b) { return {kAvcSelAbove, static_cast<uint8_t>(b)}; }
constexpr AvcNeighbourRef UR(int b) { return {kAvcSelAboveRight, static_cast<uint8_t>(b)}; }
constexpr AvcNeighbourRef UL(int b) { return {kAvcSelAboveLeft, static_cast<uint8_t>(b)}; }
constexpr AvcNeighbourRef C(int b) { return {kAvcSelCurrent, static_cast<uint8_t>(b)}; }
constexpr AvcNeighbourRef NA = {kAvcSelPlaceholder, 0};

// Fills one record from the selected macroblock's block.
void take(const AvcNeighbourRef& ref, AvcMbContext* const nb[6], AvcMbMotion* const nb_motion[6],
          AvcMvNeighbour* out) {
  const AvcMbContext* mb = nb[ref.selector];
  const AvcMbMotion* motion = nb_motion[ref.selector];
  const int block = ref.block & 15;
  out->available = static_cast<int8_t>(mb->available != 0);
  out->intra = static_cast<int8_t>(avcdec_mb_is_intra(*motion));
  if (!out->available || out->intra) {
    out->ref_idx_l0 = out->ref_idx_l1 = -1;
    out->mv_l0[0] = out->mv_l0[1] = out->mv_l1[0] = out->mv_l1[1] = 0;
    return;
  }
  out->ref_idx_l0 = motion->ref_idx_l0[block >> 2];
  out->ref_idx_l1 = motion->ref_idx_l1[block >> 2];
  out->mv_l0[0] = motion->mv_l0[block][0];
  out->mv_l0[1] = motion->mv_l0[block][1];
  out->mv_l1[0] = motion->mv_l1[block][0];
  out->mv_l1[1] = motion->mv_l1[block][1];
}

int16_t median3(int16_t a, int16_t b, int16_t c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

void copy_mv(int16_t dst[2], const int16_t src[2]) {
  dst[0] = src[0];
  dst[1] = src[1];
}

}  // namespace

const AvcNeighbourRef avcdec_neighbour_table[kAvcNeighbourEntryCount][4] = {
    {L(5), U(10), UR(10), UL(15)},  // 0
    {L(13), C(2), NA, L(7)},        // 1
    {L(5), U(10), U(14), UL(15)},   // 2
    {C(1), U(14), UR(10), U(11)},   // 3
    {L(7), C(0), NA, L(5)},         // 4
    {L(5), U(10), U(11), UL(15)},   // 5
    {C(0), U(11), U(14), U(10)},    // 6
    {L(7), C(0), C(1), L(5)},       // 7
    {C(2), C(1), NA, C(0)},         // 8
    {C(3), C(4), NA, C(1)},         // 9
    {C(1), U(14), U(15), U(11)},    // 10
    {C(4), U(15), UR(10), U(14)},   // 11
    {C(3), C(4), C(5), C(1)},       // 12
    {C(6), C(5), NA, C(4)},         // 13
    {L(13), C(2), C(6), L(7)},      // 14
    {L(15), C(8), NA, L(13)},       // 15
    {L(13), C(2), C(3), L(7)},      // 16
    {C(8), C(3), C(6), C(2)},       // 17
    {L(15), C(8), C(9), L(13)},     // 18
    {C(10), C(9), NA, C(8)},        // 19
    {C(9), C(6), NA, C(3)},         // 20
    {C(11), C(12), NA, C(9)},       // 21
    {C(9), C(6), C(7), C(3)},       // 22
    {C(12), C(7), NA, C(6)},        // 23
    {C(11), C(12), C(13), C(9)},    // 24
    {C(14), C(13), NA, C(12)},      // 25
};

const uint8_t avcdec_partition_neighbours[kAvcPartitionCount] = {
    0,  0,  1,  2,  3,                       // 16x16, 16x8, 8x16
    2,  2,  4,  5,  6,  5,  6,  7,  8,       // sub-macroblock 0
    3,  3,  9,  10, 11, 10, 11, 12, 13,      // sub-macroblock 1
    14, 14, 15, 16, 17, 16, 17, 18, 19,      // sub-macroblock 2
    20, 20, 21, 22, 23, 22, 23, 24, 25,      // sub-macroblock 3
};

int avcdec_mv_pred_neighbours(int partition, AvcMbContext* const nb[6], AvcMbMotion* const nb_motion[6],
                              AvcMvNeighbours* out) {
  const int p = static_cast<int>(static_cast<unsigned>(partition) % kAvcPartitionCount);
  const AvcNeighbourRef* entry = avcdec_neighbour_table[avcdec_partition_neighbours[p]];
  take(entry[0], nb, nb_motion, &out->a);
  take(entry[1], nb, nb_motion, &out->b);
  const bool c_available = nb[entry[2].selector]->available != 0;
  take(c_available ? entry[2] : entry[3], nb, nb_motion, &out->c);
  return out->c.available && !out->c.intra ? 0 : -1;
}

void avcdec_mv_pred_median(int ref_idx, int16_t pred[2], const AvcMvNeighbours* n) {
  const AvcMvNeighbour& a = n->a;
  const AvcMvNeighbour& b = n->b;
  const AvcMvNeighbour& c = n->c;
  if (a.ref_idx_l0 < 0 && b.ref_idx_l0 < 0 && c.ref_idx_l0 < 0) {
    pred[0] = pred[1] = 0;
    return;
  }
  // Only A exists: B and C take A's place, which always yields mvA.
  if (a.available && !b.available && !c.available) {
    copy_mv(pred, a.mv_l0);
    return;
  }
  const int matches = (a.ref_idx_l0 == ref_idx) + (b.ref_idx_l0 == ref_idx) + (c.ref_idx_l0 == ref_idx);
  if (matches == 1) {
    if (a.ref_idx_l0 == ref_idx) copy_mv(pred, a.mv_l0);
    else if (b.ref_idx_l0 == ref_idx) copy_mv(pred, b.mv_l0);
    else copy_mv(pred, c.mv_l0);
    return;
  }
  pred[0] = median3(a.mv_l0[0], b.mv_l0[0], c.mv_l0[0]);
  pred[1] = median3(a.mv_l0[1], b.mv_l0[1], c.mv_l0[1]);
}

void avcdec_mv_pred_partition(int partition, int ref_idx, int16_t pred[2], const AvcMvNeighbours* n) {
  const AvcMvNeighbour* directional = nullptr;
  switch (partition) {
    case 1: directional = &n->b; break;  // upper 16x8
    case 2: directional = &n->a; break;  // lower 16x8
    case 3: directional = &n->a; break;  // left 8x16
    case 4: directional = &n->c; break;  // right 8x16
    default: break;
  }
  if (directional != nullptr && directional->ref_idx_l0 == ref_idx) {
    copy_mv(pred, directional->mv_l0);
    return;
  }
  avcdec_mv_pred_median(ref_idx, pred, n);
}

void avcdec_mv_pred_skip(int16_t mv[2], const AvcMvNeighbours* n) {
  const AvcMvNeighbour& a = n->a;
  const AvcMvNeighbour& b = n->b;
  const bool zero = !a.available || !b.available || (a.ref_idx_l0 == 0 && a.mv_l0[0] == 0 && a.mv_l0[1] == 0) ||
                    (b.ref_idx_l0 == 0 && b.mv_l0[0] == 0 && b.mv_l0[1] == 0);
  if (zero) {
    mv[0] = mv[1] = 0;
    return;
  }
  avcdec_mv_pred_median(0, mv, n);
}

namespace {

// List-0 motion of one neighbour block with both vector components in one
// word: reference -1 and vector 0 when the macroblock is unavailable or intra.
struct PackedNeighbour {
  int ref;
  uint32_t mv;
};

PackedNeighbour packed_neighbour(const AvcMbContext* mb, const AvcMbMotion* motion, int block) {
  if (!mb->available || avcdec_mb_is_intra(*motion)) return {-1, 0};
  uint32_t mv;
  std::memcpy(&mv, motion->mv_l0[block], sizeof(mv));
  return {motion->ref_idx_l0[block >> 2], mv};
}

int16_t component(uint32_t packed, int i) { return static_cast<int16_t>(packed >> (16 * i)); }

}  // namespace

void avcdec_mv_pred_p_skip(AvcMbContext* const nb[6], AvcMbMotion* const nb_motion[6], int16_t mv[2]) {
  // Partition 0: A is block 5 of the left macroblock, B block 10 of the one
  // above, C block 10 of the one above-right, or D block 15 above-left.
  const PackedNeighbour a = packed_neighbour(nb[kAvcSelLeft], nb_motion[kAvcSelLeft], 5);
  const PackedNeighbour b = packed_neighbour(nb[kAvcSelAbove], nb_motion[kAvcSelAbove], 10);
  const bool a_zero = a.ref == 0 && a.mv == 0;
  const bool b_zero = b.ref == 0 && b.mv == 0;
  if (!nb[kAvcSelLeft]->available || !nb[kAvcSelAbove]->available || a_zero || b_zero) {
    mv[0] = mv[1] = 0;
    return;
  }
  const bool c_available = nb[kAvcSelAboveRight]->available != 0;
  const PackedNeighbour c = c_available ? packed_neighbour(nb[kAvcSelAboveRight], nb_motion[kAvcSelAboveRight], 10)
                                        : packed_neighbour(nb[kAvcSelAboveLeft], nb_motion[kAvcSelAboveLeft], 15);
  // B is available, so the A-only rule cannot apply; with no neighbour on
  // reference 0 all three vectors of unusable neighbours are 0 anyway.
  const int matches = (a.ref == 0) + (b.ref == 0) + (c.ref == 0);
  if (matches == 1) {
    const uint32_t chosen = a.ref == 0 ? a.mv : (b.ref == 0 ? b.mv : c.mv);
    std::memcpy(mv, &chosen, sizeof(chosen));
    return;
  }
  for (int i = 0; i < 2; ++i) mv[i] = median3(component(a.mv, i), component(b.mv, i), component(c.mv, i));
}

AvcPartitionRect avcdec_partition_rect(int partition) {
  const int p = static_cast<int>(static_cast<unsigned>(partition) % kAvcPartitionCount);
  if (p == 0) return {0, 0, 16, 16};
  if (p <= 2) return {0, static_cast<int8_t>(8 * (p - 1)), 16, 8};
  if (p <= 4) return {static_cast<int8_t>(8 * (p - 3)), 0, 8, 16};
  const int q = (p - 5) / 9;
  const int k = (p - 5) % 9;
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

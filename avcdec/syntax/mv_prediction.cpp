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

namespace {

// List-0 motion of one neighbour block with both vector components in one
// word: reference -1 and vector 0 when the macroblock is unavailable or intra.
struct PackedNeighbour {
  int ref;
  uint32_t mv;
  bool available;  // the macroblock is available (intra ones too)
};

PackedNeighbour packed_neighbour(const AvcMbContext* mb, const AvcMbMotion* motion, int block) {
  if (!mb->available) return {-1, 0, false};
  if (avcdec_mb_is_intra(*motion)) return {-1, 0, true};
  uint32_t mv;
  std::memcpy(&mv, motion->mv_l0[block], sizeof(mv));
  return {motion->ref_idx_l0[block >> 2], mv, true};
}

PackedNeighbour packed_neighbour(const AvcNeighbourRef& ref, AvcMbContext* const nb[6],
                                 AvcMbMotion* const nb_motion[6]) {
  return packed_neighbour(nb[ref.selector], nb_motion[ref.selector], ref.block & 15);
}

PackedNeighbour packed_record(const AvcMvNeighbour& n) {
  uint32_t mv;
  std::memcpy(&mv, n.mv_l0, sizeof(mv));
  return {n.ref_idx_l0, mv, n.available != 0};
}

int16_t component(uint32_t packed, int i) { return static_cast<int16_t>(packed >> (16 * i)); }

void unpack(uint32_t packed, int16_t pred[2]) { std::memcpy(pred, &packed, sizeof(packed)); }

// The median rule for reference ref_idx, with the A-only and single-match cases.
inline __attribute__((always_inline)) uint32_t median_rule(int ref_idx, const PackedNeighbour& a,
                                                           const PackedNeighbour& b, const PackedNeighbour& c) {
  if (a.ref < 0 && b.ref < 0 && c.ref < 0) return 0;
  // Only A exists: B and C take A's place, which always yields mvA.
  if (a.available && !b.available && !c.available) return a.mv;
  const int matches = (a.ref == ref_idx) + (b.ref == ref_idx) + (c.ref == ref_idx);
  if (matches == 1) return a.ref == ref_idx ? a.mv : (b.ref == ref_idx ? b.mv : c.mv);
  const uint32_t x = static_cast<uint16_t>(median3(component(a.mv, 0), component(b.mv, 0), component(c.mv, 0)));
  const uint32_t y = static_cast<uint16_t>(median3(component(a.mv, 1), component(b.mv, 1), component(c.mv, 1)));
  return x | (y << 16);
}

// The neighbour a 16x8 or 8x16 partition takes its vector from when the
// reference matches (0 A, 1 B, 2 C), or -1 for the median rule.
int directional_neighbour(int partition) {
  switch (partition) {
    case 1: return 1;  // upper 16x8: B
    case 2: return 0;  // lower 16x8: A
    case 3: return 0;  // left 8x16: A
    case 4: return 2;  // right 8x16: C
    default: return -1;
  }
}

uint32_t partition_rule(int partition, int ref_idx, const PackedNeighbour& a, const PackedNeighbour& b,
                        const PackedNeighbour& c) {
  const int d = directional_neighbour(partition);
  const PackedNeighbour* n[3] = {&a, &b, &c};
  if (d >= 0 && n[d]->ref == ref_idx) return n[d]->mv;
  return median_rule(ref_idx, a, b, c);
}

}  // namespace

void avcdec_mv_pred_median(int ref_idx, int16_t pred[2], const AvcMvNeighbours* n) {
  unpack(median_rule(ref_idx, packed_record(n->a), packed_record(n->b), packed_record(n->c)), pred);
}

void avcdec_mv_pred_partition(int partition, int ref_idx, int16_t pred[2], const AvcMvNeighbours* n) {
  unpack(partition_rule(partition, ref_idx, packed_record(n->a), packed_record(n->b), packed_record(n->c)), pred);
}

void avcdec_mv_pred_from_records(int partition, int ref_idx, AvcMbContext* const nb[6], AvcMbMotion* const nb_motion[6],
                                 int16_t pred[2]) {
  const int p = static_cast<int>(static_cast<unsigned>(partition) % kAvcPartitionCount);
  const AvcNeighbourRef* entry = avcdec_neighbour_table[avcdec_partition_neighbours[p]];
  const PackedNeighbour a = packed_neighbour(entry[0], nb, nb_motion);
  const PackedNeighbour b = packed_neighbour(entry[1], nb, nb_motion);
  const bool c_available = nb[entry[2].selector]->available != 0;
  const PackedNeighbour c = packed_neighbour(c_available ? entry[2] : entry[3], nb, nb_motion);
  unpack(partition_rule(p, ref_idx, a, b, c), pred);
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

void avcdec_mv_pred_p_skip(AvcMbContext* const nb[6], AvcMbMotion* const nb_motion[6], int16_t mv[2]) {
  // Partition 0: A is block 5 of the left macroblock, B block 10 of the one
  // above, C block 10 of the one above-right, or D block 15 above-left.
  const PackedNeighbour a = packed_neighbour(nb[kAvcSelLeft], nb_motion[kAvcSelLeft], 5);
  const PackedNeighbour b = packed_neighbour(nb[kAvcSelAbove], nb_motion[kAvcSelAbove], 10);
  const bool a_zero = a.ref == 0 && a.mv == 0;
  const bool b_zero = b.ref == 0 && b.mv == 0;
  if (!a.available || !b.available || a_zero || b_zero) {
    mv[0] = mv[1] = 0;
    return;
  }
  const bool c_available = nb[kAvcSelAboveRight]->available != 0;
  const PackedNeighbour c = c_available ? packed_neighbour(nb[kAvcSelAboveRight], nb_motion[kAvcSelAboveRight], 10)
                                        : packed_neighbour(nb[kAvcSelAboveLeft], nb_motion[kAvcSelAboveLeft], 15);
  unpack(median_rule(0, a, b, c), mv);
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

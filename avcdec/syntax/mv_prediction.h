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
#include <cstring>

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

namespace avcdec_neighbour_refs {
constexpr AvcNeighbourRef L(int b) { return {kAvcSelLeft, static_cast<uint8_t>(b)}; }
constexpr AvcNeighbourRef U(int b) { return {kAvcSelAbove, static_cast<uint8_t>(b)}; }
constexpr AvcNeighbourRef UR(int b) { return {kAvcSelAboveRight, static_cast<uint8_t>(b)}; }
constexpr AvcNeighbourRef UL(int b) { return {kAvcSelAboveLeft, static_cast<uint8_t>(b)}; }
constexpr AvcNeighbourRef C(int b) { return {kAvcSelCurrent, static_cast<uint8_t>(b)}; }
constexpr AvcNeighbourRef NA = {kAvcSelPlaceholder, 0};

// Entry: A, B, C, D of the partition's upper-left block. C lies at
// (x + width, y - 1), D at (x - 1, y - 1); a C decoded later than the
// partition is the placeholder. Defined here so that a driver whose
// partition is a constant reads fixed neighbours.
inline constexpr AvcNeighbourRef avcdec_neighbour_table[kAvcNeighbourEntryCount][4] = {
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

}  // namespace avcdec_neighbour_refs
using avcdec_neighbour_refs::avcdec_neighbour_table;

// Partition index -> neighbour table entry.
inline constexpr uint8_t avcdec_partition_neighbours[kAvcPartitionCount] = {
    0,  0,  1,  2,  3,                       // 16x16, 16x8, 8x16
    2,  2,  4,  5,  6,  5,  6,  7,  8,       // sub-macroblock 0
    3,  3,  9,  10, 11, 10, 11, 12, 13,      // sub-macroblock 1
    14, 14, 15, 16, 17, 16, 17, 18, 19,      // sub-macroblock 2
    20, 20, 21, 22, 23, 22, 23, 24, 25,      // sub-macroblock 3
};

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

// The predictors' rules, read straight from the neighbour records by the
// inter driver (no AvcMvNeighbours is filled) and shared with the median
// predictor above. Neighbour reads and rule choices are masks rather than
// branches: which rule applies changes from partition to partition, and
// mispredicted branches cost more than the few instructions of evaluating
// every candidate.
namespace avcdec_mv_detail {

// All ones when `condition` holds, else 0.
inline uint32_t mask_of(bool condition) { return 0u - static_cast<uint32_t>(condition); }

// `a` when `condition` holds, else `b`, without a branch (compilers keep
// plain conditional expressions of this kind as branches).
inline uint32_t select(bool condition, uint32_t a, uint32_t b) {
  const uint32_t mask = mask_of(condition);
  return (a & mask) | (b & ~mask);
}

// List-0 motion of one neighbour block with both vector components in one
// word: reference -1 and vector 0 when the macroblock is unavailable or intra.
struct PackedNeighbour {
  int ref;
  uint32_t mv;
  bool available;  // the macroblock is available (intra ones too)
};

// Every neighbour pointer leads to a whole record (a row array entry or the
// placeholder), so its fields are read before the flags decide whether they count.
inline PackedNeighbour packed_neighbour(const AvcMbContext* mb, const AvcMbMotion* motion, int block) {
  const bool available = mb->available != 0;
  const bool inter = available & !avcdec_mb_is_intra(*motion);
  uint32_t mv;
  std::memcpy(&mv, motion->mv_l0[block & 15], sizeof(mv));
  const int ref = motion->ref_idx_l0[(block & 15) >> 2];
  return {ref | static_cast<int>(mask_of(!inter)), mv & mask_of(inter), available};
}

inline PackedNeighbour packed_neighbour(const AvcNeighbourRef& ref, AvcMbContext* const nb[6],
                                        AvcMbMotion* const nb_motion[6]) {
  return packed_neighbour(nb[ref.selector], nb_motion[ref.selector], ref.block);
}

struct PackedNeighbours {
  PackedNeighbour a, b, c;
};

// A, B and C of a table entry; C is replaced by D (the entry after it) when
// C's macroblock is unavailable.
inline __attribute__((always_inline)) PackedNeighbours read_neighbours(const AvcNeighbourRef* entry,
                                                                      AvcMbContext* const nb[6],
                                                                      AvcMbMotion* const nb_motion[6]) {
  const int c_unavailable = nb[entry[2].selector]->available == 0;
  return {packed_neighbour(entry[0], nb, nb_motion), packed_neighbour(entry[1], nb, nb_motion),
          packed_neighbour(entry[2 + c_unavailable], nb, nb_motion)};
}

inline int16_t median3(int16_t a, int16_t b, int16_t c) {
  const int16_t low = a < b ? a : b;
  const int16_t high = a < b ? b : a;
  const int16_t upper = high < c ? high : c;
  return low > upper ? low : upper;
}

inline uint32_t median_vector(uint32_t a, uint32_t b, uint32_t c) {
  const auto x = [](uint32_t v) { return static_cast<int16_t>(v); };
  const auto y = [](uint32_t v) { return static_cast<int16_t>(v >> 16); };
  return static_cast<uint16_t>(median3(x(a), x(b), x(c))) |
         (static_cast<uint32_t>(static_cast<uint16_t>(median3(y(a), y(b), y(c)))) << 16);
}

// The median rule for reference ref_idx, with the A-only and single-match
// cases; later selects take precedence over earlier ones.
inline uint32_t median_rule(int ref_idx, const PackedNeighbour& a, const PackedNeighbour& b,
                            const PackedNeighbour& c) {
  const bool match_a = a.ref == ref_idx;
  const bool match_b = b.ref == ref_idx;
  const bool match_c = c.ref == ref_idx;
  // Used only when exactly one matches, so the masked vectors can be or-ed.
  const uint32_t single = (a.mv & mask_of(match_a)) | (b.mv & mask_of(match_b)) | (c.mv & mask_of(match_c));
  uint32_t mv = select(int(match_a) + int(match_b) + int(match_c) == 1, single, median_vector(a.mv, b.mv, c.mv));
  // Only A exists: B and C take A's place, which always yields mvA.
  mv = select(a.available & !b.available & !c.available, a.mv, mv);
  return select((a.ref & b.ref & c.ref) < 0, 0u, mv);  // no neighbour has a reference
}

// The neighbour whose vector a 16x8 or 8x16 partition takes when that
// neighbour's reference matches, as a bit (bit 0 A, 1 B, 2 C): B for the
// upper 16x8, A for the lower 16x8 and the left 8x16, C for the right 8x16;
// 0 for every other partition, which always uses the median rule.
constexpr unsigned directional_mask(int partition) {
  constexpr unsigned kA = 1, kB = 2, kC = 4;
  return partition == 1 ? kB : partition == 2 || partition == 3 ? kA : partition == 4 ? kC : 0u;
}

// Predictor of partition `partition` (0..40) for ref_idx, both components in
// one word. The directional choice is a mask by the partition rather than a
// branch per partition kind.
inline __attribute__((always_inline)) uint32_t predict(int partition, int ref_idx, AvcMbContext* const nb[6],
                                                       AvcMbMotion* const nb_motion[6]) {
  const AvcNeighbourRef* entry = avcdec_neighbour_table[avcdec_partition_neighbours[partition]];
  const PackedNeighbours n = read_neighbours(entry, nb, nb_motion);
  const uint32_t median = median_rule(ref_idx, n.a, n.b, n.c);
  const unsigned directional = directional_mask(partition);
  const bool take_a = ((directional & 1) != 0) & (n.a.ref == ref_idx);
  const bool take_b = ((directional & 2) != 0) & (n.b.ref == ref_idx);
  const bool take_c = ((directional & 4) != 0) & (n.c.ref == ref_idx);
  const uint32_t taken = (n.a.mv & mask_of(take_a)) | (n.b.mv & mask_of(take_b)) | (n.c.mv & mask_of(take_c));
  return select(take_a | take_b | take_c, taken, median);
}

// Vector of a P_Skip macroblock, both components in one word. Unlike the
// partition rules this one branches: most skipped macroblocks settle on (0, 0)
// from A and B alone, predictably so, and C is then never read.
inline __attribute__((always_inline)) uint32_t predict_p_skip(AvcMbContext* const nb[6],
                                                              AvcMbMotion* const nb_motion[6]) {
  const AvcNeighbourRef* entry = avcdec_neighbour_table[0];
  const PackedNeighbour a = packed_neighbour(entry[0], nb, nb_motion);
  const PackedNeighbour b = packed_neighbour(entry[1], nb, nb_motion);
  const bool a_still = a.ref == 0 && a.mv == 0;
  const bool b_still = b.ref == 0 && b.mv == 0;
  if (!a.available || !b.available || a_still || b_still) return 0;
  const bool c_available = nb[entry[2].selector]->available != 0;
  const PackedNeighbour c = packed_neighbour(c_available ? entry[2] : entry[3], nb, nb_motion);
  return median_rule(0, a, b, c);
}

}  // namespace avcdec_mv_detail

// Geometry of a partition in luma samples inside the macroblock.
struct AvcPartitionRect {
  int8_t x, y, width, height;
};
AvcPartitionRect avcdec_partition_rect(int partition);

// luma4x4BlkIdx of the 4x4 block at column bx, row by (0..3 each).
constexpr int avcdec_block_at(int bx, int by) { return 8 * (by >> 1) + 4 * (bx >> 1) + 2 * (by & 1) + (bx & 1); }

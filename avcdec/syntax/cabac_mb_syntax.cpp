// Macroblock-level syntax elements of CABAC slices.
#include "avcdec/syntax/cabac_mb_syntax.h"

#include <bit>
#include <cstring>

namespace {

// Context index offsets of the macroblock syntax elements.
enum : int {
  kCtxSkipP = 11,
  kCtxTypeI = 3,
  kCtxTypePPrefix = 14,
  kCtxTypePSuffix = 17,
  kCtxSubTypeP = 21,
  kCtxMvdX = 40,
  kCtxMvdY = 47,
  kCtxRefIdx = 54,
  kCtxQpDelta = 60,
  kCtxChromaPred = 64,
  kCtxPrevIntra = 68,
  kCtxRemIntra = 69,
  kCtxCbpLuma = 73,
  kCtxCbpChroma = 77,
  kCtxTransform8x8 = 399,
};

constexpr int block_x(int blk) { return (blk & 1) | ((blk >> 1) & 2); }
constexpr int block_y(int blk) { return ((blk >> 1) & 1) | ((blk >> 2) & 2); }
constexpr int block_at(int x, int y) { return (y >> 1) * 8 + (x >> 1) * 4 + (y & 1) * 2 + (x & 1); }

// Luma 4x4 neighbour A (left) and B (above) of each block.
struct LumaTables {
  AvcCabacBlockRef a[16];
  AvcCabacBlockRef b[16];
  constexpr LumaTables() : a(), b() {
    for (int blk = 0; blk < 16; ++blk) {
      const int x = block_x(blk), y = block_y(blk);
      a[blk] = x > 0 ? AvcCabacBlockRef{kAvcCabacInCurrent, uint8_t(block_at(x - 1, y))}
                     : AvcCabacBlockRef{kAvcCabacInLeft, uint8_t(block_at(3, y))};
      b[blk] = y > 0 ? AvcCabacBlockRef{kAvcCabacInCurrent, uint8_t(block_at(x, y - 1))}
                     : AvcCabacBlockRef{kAvcCabacInAbove, uint8_t(block_at(x, 3))};
    }
  }
};
constexpr LumaTables kLuma;

// Decodes bins until a 0 or until max_ones bins of 1; returns the count of 1 bins.
// The first bin uses ctx_first, the following ones ctx_rest.
int unary(AvcCabac* cabac, int ctx_first, int ctx_rest, int max_ones) {
  if (!avcdec_cabac_decision(cabac, ctx_first)) return 0;
  int ones = 1;
  while (ones < max_ones && avcdec_cabac_decision(cabac, ctx_rest)) ++ones;
  return ones;
}

// The Intra_16x16 / I_PCM / I_NxN part of mb_type after its first bin was 1:
// term bin, then luma, chroma and prediction-mode bins. ctx_luma is the context
// of the luma bin; chroma_first/chroma_second and the two mode bins follow the
// slice type's context pattern.
int32_t intra16x16_type(AvcCabac* cabac, int ctx_luma, int ctx_chroma, int ctx_chroma2, int ctx_mode_after_chroma,
                        int ctx_mode_no_chroma, int ctx_mode2) {
  if (avcdec_cabac_terminate(cabac)) return kAvcMbTypeIPcm;
  const int luma = avcdec_cabac_decision(cabac, ctx_luma);
  int chroma = avcdec_cabac_decision(cabac, ctx_chroma);
  int mode_ctx = ctx_mode_no_chroma;
  if (chroma) {
    chroma = 1 + avcdec_cabac_decision(cabac, ctx_chroma2);
    mode_ctx = ctx_mode_after_chroma;
  }
  const int mode_high = avcdec_cabac_decision(cabac, mode_ctx);
  const int mode_low = avcdec_cabac_decision(cabac, ctx_mode2);
  return kAvcMbTypeFirstI16x16 + 12 * luma + 4 * chroma + 2 * mode_high + mode_low;
}

// One mvd component on an engine copy: prefix TU cMax 9 with contexts
// ctx[0..6], suffix UEG3, sign. Returns the signed value.
inline __attribute__((always_inline)) int32_t mvd_component(AvcCabacEngine& e, AvcCabacState* ctx, uint32_t abs_sum) {
  static constexpr uint8_t kRestInc[9] = {0, 3, 4, 5, 6, 6, 6, 6, 6};
  const int inc = int(abs_sum >= 3) + int(abs_sum > 32);
  if (!avcdec_cabac_engine_decision_masked(&e, ctx + inc)) return 0;
  uint32_t magnitude = 1;
  while (magnitude < 9 && avcdec_cabac_engine_decision(&e, ctx + kRestInc[magnitude])) ++magnitude;
  if (magnitude == 9) magnitude += avcdec_cabac_engine_exp_golomb_bypass(&e, 3);
  const uint32_t negative = avcdec_cabac_engine_bypass_mask(&e);
  return int32_t((magnitude ^ negative) - negative);
}

// The macroblock records a block reference can name, by kAvcCabacIn*.
struct NeighbourRecords {
  const AvcMbContext* mb[3];
  const AvcMbMotion* motion[3];
  explicit NeighbourRecords(const AvcCabacMb* m)
      : mb{m->cur, m->left, m->above}, motion{m->cur_motion, m->left_motion, m->above_motion} {}
};

// incN of ref_idx for the referenced block: 1 when its macroblock is usable,
// of a P type (P_Skip and intra macroblocks count as ref_idx 0) and its
// quadrant's ref_idx_l0 is above 0. Combined as bits rather than branches, as
// the neighbours vary from partition to partition.
int ref_idx_above_zero(const NeighbourRecords& n, AvcCabacBlockRef ref) {
  const AvcMbContext* m = n.mb[ref.mb];
  const int32_t type = n.motion[ref.mb]->mb_type;
  const uint32_t usable = uint32_t(ref.mb == kAvcCabacInCurrent) | uint32_t(m->available != 0);
  const uint32_t inter_type =
      uint32_t(uint32_t(type - kAvcMbTypeP16x16) < uint32_t(kAvcMbTypeFirstIntra - kAvcMbTypeP16x16));
  const uint32_t above_zero = uint32_t(m->ref_idx_l0[ref.block >> 2] > 0);
  return int(usable & inter_type & above_zero);
}

// An abs_mvd_l0 entry (two uint16_t, horizontal first) is read and written as
// one uint32_t with the horizontal component in the low half: the byte order
// of a little-endian machine.
static_assert(std::endian::native == std::endian::little, "abs_mvd_l0 pairs are read as little-endian words");

// Both absolute mvd components of the referenced block packed as in
// abs_mvd_l0 (horizontal low), 0 for a macroblock outside the slice. Selected
// through masks: which neighbour is available varies from block to block.
uint32_t packed_abs_mvd(const NeighbourRecords& n, AvcCabacBlockRef ref) {
  const AvcMbContext* m = n.mb[ref.mb];
  uint32_t packed;
  std::memcpy(&packed, m->abs_mvd_l0[ref.block], sizeof(packed));
  const uint32_t usable = uint32_t(ref.mb == kAvcCabacInCurrent) | uint32_t(m->available != 0);
  return packed & (0u - usable);
}

// A neighbour's coded_block_pattern for the context increments: an
// unavailable one reads as luma all coded and chroma 0, which gives incN 0 for
// every bin. Selected through a mask, as availability varies along a row edge.
int context_cbp(const AvcMbContext* n) {
  const int available_mask = -int(n->available != 0);
  return (n->coded_block_pattern & available_mask) | (0x0F & ~available_mask);
}

int16_t saturate16(int32_t v) { return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }
uint32_t saturate_abs(int32_t v) {
  const uint32_t a = v < 0 ? uint32_t(-v) : uint32_t(v);
  return a > 65535u ? 65535u : a;
}

void store_ref(AvcMbContext* cur, int quadrant_mask, int8_t value) {
  for (int q = 0; q < 4; ++q)
    if (quadrant_mask & (1 << q)) cur->ref_idx_l0[q] = value;
}

// Stores a packed absolute mvd into the blocks whose bits are set in
// block_mask: a whole quadrant (four consecutive blocks) in one 16-byte
// store, single blocks one by one.
inline __attribute__((always_inline)) void store_mvd(AvcMbContext* cur, uint32_t block_mask, uint32_t packed) {
  const uint16_t pair[2] = {uint16_t(packed & 0xFFFFu), uint16_t(packed >> 16)};
  uint16_t quadrant[4][2];
  for (auto& block : quadrant) std::memcpy(block, pair, sizeof(pair));
  for (int q = 0; q < 4; ++q) {
    const uint32_t bits = (block_mask >> (4 * q)) & 0xFu;
    if (bits == 0xFu) {
      std::memcpy(cur->abs_mvd_l0[4 * q], quadrant, sizeof(quadrant));
      continue;
    }
    for (int j = 0; j < 4; ++j) {
      if (bits & (1u << j)) std::memcpy(cur->abs_mvd_l0[4 * q + j], pair, sizeof(pair));
    }
  }
}

// Stores a packed absolute mvd into the blocks of quadrant q whose bits are set
// in `blocks` (bit j for block 4q + j). Selected through masks: the
// sub-macroblock shapes vary from quadrant to quadrant.
void store_sub_mvd(AvcMbContext* cur, int q, uint32_t blocks, uint32_t packed) {
  for (int j = 0; j < 4; ++j) {
    uint16_t* entry = cur->abs_mvd_l0[4 * q + j];
    uint32_t value;
    std::memcpy(&value, entry, sizeof(value));
    const uint32_t keep = ((blocks >> j) & 1u) - 1u;  // all ones when block j is not covered
    value = (value & keep) | (packed & ~keep);
    std::memcpy(entry, &value, sizeof(value));
  }
}

int8_t ref_idx_or_zero(AvcCabac* cabac, const AvcCabacMb* mb, int partition, uint32_t num_ref_minus1) {
  return num_ref_minus1 > 0 ? int8_t(avcdec_cabac_ref_idx(cabac, mb, partition)) : int8_t(0);
}

}  // namespace

const AvcCabacBlockRef kAvcCabacLumaA[16] = {
    kLuma.a[0], kLuma.a[1], kLuma.a[2],  kLuma.a[3],  kLuma.a[4],  kLuma.a[5],  kLuma.a[6],  kLuma.a[7],
    kLuma.a[8], kLuma.a[9], kLuma.a[10], kLuma.a[11], kLuma.a[12], kLuma.a[13], kLuma.a[14], kLuma.a[15],
};
const AvcCabacBlockRef kAvcCabacLumaB[16] = {
    kLuma.b[0], kLuma.b[1], kLuma.b[2],  kLuma.b[3],  kLuma.b[4],  kLuma.b[5],  kLuma.b[6],  kLuma.b[7],
    kLuma.b[8], kLuma.b[9], kLuma.b[10], kLuma.b[11], kLuma.b[12], kLuma.b[13], kLuma.b[14], kLuma.b[15],
};
// Chroma 4x4 blocks lie 2x2 in raster order.
const AvcCabacBlockRef kAvcCabacChromaA[4] = {
    {kAvcCabacInLeft, 1}, {kAvcCabacInCurrent, 0}, {kAvcCabacInLeft, 3}, {kAvcCabacInCurrent, 2}};
const AvcCabacBlockRef kAvcCabacChromaB[4] = {
    {kAvcCabacInAbove, 2}, {kAvcCabacInAbove, 3}, {kAvcCabacInCurrent, 0}, {kAvcCabacInCurrent, 1}};

const uint8_t kAvcCabacPartitionBlock[kAvcCabacPartitionCount] = {
    0, 0, 8, 0, 4,                   // 16x16, 16x8 upper/lower, 8x16 left/right
    0, 0, 2, 0, 1, 0, 1, 2, 3,       // sub-macroblock 0: 8x8, 8x4 x2, 4x8 x2, 4x4 x4
    4, 4, 6, 4, 5, 4, 5, 6, 7,       // sub-macroblock 1
    8, 8, 10, 8, 9, 8, 9, 10, 11,    // sub-macroblock 2
    12, 12, 14, 12, 13, 12, 13, 14, 15,  // sub-macroblock 3
};

int avcdec_cabac_mb_skip_flag(AvcCabac* cabac, const AvcCabacMb* mb) {
  const int inc_a = mb->left->available && mb->left_motion->mb_type != kAvcMbTypePSkip;
  const int inc_b = mb->above->available && mb->above_motion->mb_type != kAvcMbTypePSkip;
  return avcdec_cabac_decision(cabac, kCtxSkipP + inc_a + inc_b);
}

int32_t avcdec_cabac_mb_type(AvcCabac* cabac, const AvcCabacMb* mb, uint32_t slice_type) {
  constexpr uint32_t kSliceI = 2;
  if (slice_type == kSliceI) {
    const int inc_a = mb->left->available && mb->left_motion->mb_type != kAvcMbTypeINxN;
    const int inc_b = mb->above->available && mb->above_motion->mb_type != kAvcMbTypeINxN;
    if (!avcdec_cabac_decision(cabac, kCtxTypeI + inc_a + inc_b)) return kAvcMbTypeINxN;
    return intra16x16_type(cabac, kCtxTypeI + 3, kCtxTypeI + 4, kCtxTypeI + 5, kCtxTypeI + 6, kCtxTypeI + 6,
                           kCtxTypeI + 7);
  }
  if (!avcdec_cabac_decision(cabac, kCtxTypePPrefix)) {
    // Bins b1 b2: 00 P_L0_16x16, 01 P_8x8, 10 P_L0_L0_8x16, 11 P_L0_L0_16x8.
    static constexpr int32_t kInterTypes[4] = {kAvcMbTypeP16x16, kAvcMbTypeP8x8, kAvcMbTypeP8x16, kAvcMbTypeP16x8};
    const int b1 = avcdec_cabac_decision(cabac, kCtxTypePPrefix + 1);
    const int b2 = avcdec_cabac_decision(cabac, kCtxTypePPrefix + 2 + b1);
    return kInterTypes[2 * b1 + b2];
  }
  if (!avcdec_cabac_decision(cabac, kCtxTypePSuffix)) return kAvcMbTypeINxN;
  return intra16x16_type(cabac, kCtxTypePSuffix + 1, kCtxTypePSuffix + 2, kCtxTypePSuffix + 2, kCtxTypePSuffix + 3,
                         kCtxTypePSuffix + 3, kCtxTypePSuffix + 3);
}

int avcdec_cabac_sub_mb_type(AvcCabac* cabac) {
  if (avcdec_cabac_decision(cabac, kCtxSubTypeP)) return 0;
  if (!avcdec_cabac_decision(cabac, kCtxSubTypeP + 1)) return 1;
  return avcdec_cabac_decision(cabac, kCtxSubTypeP + 2) ? 2 : 3;
}

int avcdec_cabac_ref_idx(AvcCabac* cabac, const AvcCabacMb* mb, int partition) {
  const int blk = kAvcCabacPartitionBlock[partition];
  const NeighbourRecords records(mb);
  const int inc =
      ref_idx_above_zero(records, kAvcCabacLumaA[blk]) + 2 * ref_idx_above_zero(records, kAvcCabacLumaB[blk]);
  // Unary: b0 with the neighbour context, b1 with 58, later bins with 59; at most 32 bins.
  AvcCabacEngine e = cabac->engine;
  AvcCabacState* ctx = cabac->ctx + kCtxRefIdx;
  int ones = 0;
  if (avcdec_cabac_engine_decision_masked(&e, ctx + inc)) {
    ones = 1;
    AvcCabacState* rest = ctx + 4;
    while (ones < 32 && avcdec_cabac_engine_decision(&e, rest)) {
      ++ones;
      rest = ctx + 5;
    }
  }
  avcdec_cabac_store_engine(cabac, e);
  return ones > 31 ? 31 : ones;
}

uint32_t avcdec_cabac_mvd(AvcCabac* cabac, const AvcCabacMb* mb, int partition, int16_t* mvd_x, int16_t* mvd_y) {
  const int blk = kAvcCabacPartitionBlock[partition];
  const NeighbourRecords n(mb);
  const uint32_t a = packed_abs_mvd(n, kAvcCabacLumaA[blk]);
  const uint32_t b = packed_abs_mvd(n, kAvcCabacLumaB[blk]);
  // Both components on one local engine copy (see cabac_engine.h).
  AvcCabacEngine e = cabac->engine;
  const int32_t x = mvd_component(e, cabac->ctx + kCtxMvdX, (a & 0xFFFFu) + (b & 0xFFFFu));
  const int32_t y = mvd_component(e, cabac->ctx + kCtxMvdY, (a >> 16) + (b >> 16));
  avcdec_cabac_store_engine(cabac, e);
  *mvd_x = saturate16(x);
  *mvd_y = saturate16(y);
  return saturate_abs(x) | (saturate_abs(y) << 16);
}

int avcdec_cabac_prev_intra_pred_mode_flag(AvcCabac* cabac) { return avcdec_cabac_decision(cabac, kCtxPrevIntra); }

int avcdec_cabac_rem_intra_pred_mode(AvcCabac* cabac) {
  int mode = avcdec_cabac_decision(cabac, kCtxRemIntra);
  mode |= avcdec_cabac_decision(cabac, kCtxRemIntra) << 1;
  mode |= avcdec_cabac_decision(cabac, kCtxRemIntra) << 2;
  return mode;
}

int avcdec_cabac_intra_chroma_pred_mode(AvcCabac* cabac, const AvcCabacMb* mb) {
  // Inter and I_PCM neighbours count as mode 0 whatever their record holds.
  auto counts = [](const AvcMbContext* n, const AvcMbMotion* m) {
    return n->available && m->mb_type >= kAvcMbTypeFirstIntra && m->mb_type != kAvcMbTypeIPcm &&
           n->intra_chroma_pred_mode != 0;
  };
  const int inc = int(counts(mb->left, mb->left_motion)) + int(counts(mb->above, mb->above_motion));
  return unary(cabac, kCtxChromaPred + inc, kCtxChromaPred + 3, 3);
}

int avcdec_cabac_coded_block_pattern(AvcCabac* cabac, const AvcCabacMb* mb) {
  const int left = context_cbp(mb->left);
  const int above = context_cbp(mb->above);
  AvcCabacEngine e = cabac->engine;
  AvcCabacState* luma_ctx = cabac->ctx + kCtxCbpLuma;
  // incN = 1 when 8x8 block b8N of N has no coded luma.
  auto uncoded = [](int cbp, int b8) { return ((cbp >> b8) & 1) ^ 1; };
  int luma = avcdec_cabac_engine_decision_masked(&e, luma_ctx + uncoded(left, 1) + 2 * uncoded(above, 2));
  luma |= avcdec_cabac_engine_decision_masked(&e, luma_ctx + uncoded(luma, 0) + 2 * uncoded(above, 3)) << 1;
  luma |= avcdec_cabac_engine_decision_masked(&e, luma_ctx + uncoded(left, 3) + 2 * uncoded(luma, 0)) << 2;
  luma |= avcdec_cabac_engine_decision_masked(&e, luma_ctx + uncoded(luma, 2) + 2 * uncoded(luma, 1)) << 3;
  // Chroma: incN = 1 when N's chroma value is nonzero (first bin) or 2 (second bin).
  AvcCabacState* chroma_ctx = cabac->ctx + kCtxCbpChroma;
  int chroma = avcdec_cabac_engine_decision(&e, chroma_ctx + int(left >= 16) + 2 * int(above >= 16));
  if (chroma) chroma += avcdec_cabac_engine_decision(&e, chroma_ctx + 4 + int(left >= 32) + 2 * int(above >= 32));
  avcdec_cabac_store_engine(cabac, e);
  return luma | (chroma << 4);
}

int avcdec_cabac_mb_qp_delta(AvcCabac* cabac, int prev_delta_nonzero) {
  // At most 102 bins; a longer run (not producible by a conforming encoder) gives +51.
  AvcCabacEngine e = cabac->engine;
  int ones = 0;
  if (avcdec_cabac_engine_decision(&e, cabac->ctx + kCtxQpDelta + (prev_delta_nonzero ? 1 : 0))) {
    ones = 1;
    int ctx = kCtxQpDelta + 2;
    while (ones < 102 && avcdec_cabac_engine_decision(&e, cabac->ctx + ctx)) {
      ++ones;
      ctx = kCtxQpDelta + 3;
    }
  }
  avcdec_cabac_store_engine(cabac, e);
  if (ones > 101) ones = 101;
  return (ones & 1) ? (ones + 1) / 2 : -(ones / 2);
}

int avcdec_cabac_transform_size_8x8_flag(AvcCabac* cabac, const AvcCabacMb* mb) {
  const int inc_a = mb->left->available && mb->left->transform_size_8x8;
  const int inc_b = mb->above->available && mb->above->transform_size_8x8;
  return avcdec_cabac_decision(cabac, kCtxTransform8x8 + inc_a + inc_b);
}

int avcdec_cabac_end_of_slice_flag(AvcCabac* cabac) { return avcdec_cabac_terminate(cabac); }

void avcdec_cabac_mb_pred_16x16(AvcCabac* cabac, const AvcCabacMb* mb, uint32_t num_ref_idx_l0_active_minus1,
                                int8_t* ref_idx, int16_t* mvd_x, int16_t* mvd_y) {
  ref_idx[0] = ref_idx_or_zero(cabac, mb, 0, num_ref_idx_l0_active_minus1);
  store_ref(mb->cur, 0xF, ref_idx[0]);
  store_mvd(mb->cur, 0xFFFFu, avcdec_cabac_mvd(cabac, mb, 0, &mvd_x[0], &mvd_y[0]));
}

void avcdec_cabac_mb_pred_16x8(AvcCabac* cabac, const AvcCabacMb* mb, uint32_t num_ref_idx_l0_active_minus1,
                               int8_t* ref_idx, int16_t* mvd_x, int16_t* mvd_y) {
  ref_idx[0] = ref_idx_or_zero(cabac, mb, 1, num_ref_idx_l0_active_minus1);
  store_ref(mb->cur, 0x3, ref_idx[0]);
  ref_idx[1] = ref_idx_or_zero(cabac, mb, 2, num_ref_idx_l0_active_minus1);
  store_ref(mb->cur, 0xC, ref_idx[1]);
  store_mvd(mb->cur, 0x00FFu, avcdec_cabac_mvd(cabac, mb, 1, &mvd_x[0], &mvd_y[0]));
  store_mvd(mb->cur, 0xFF00u, avcdec_cabac_mvd(cabac, mb, 2, &mvd_x[1], &mvd_y[1]));
}

void avcdec_cabac_mb_pred_8x16(AvcCabac* cabac, const AvcCabacMb* mb, uint32_t num_ref_idx_l0_active_minus1,
                               int8_t* ref_idx, int16_t* mvd_x, int16_t* mvd_y) {
  ref_idx[0] = ref_idx_or_zero(cabac, mb, 3, num_ref_idx_l0_active_minus1);
  store_ref(mb->cur, 0x5, ref_idx[0]);
  ref_idx[1] = ref_idx_or_zero(cabac, mb, 4, num_ref_idx_l0_active_minus1);
  store_ref(mb->cur, 0xA, ref_idx[1]);
  store_mvd(mb->cur, 0x0F0Fu, avcdec_cabac_mvd(cabac, mb, 3, &mvd_x[0], &mvd_y[0]));
  store_mvd(mb->cur, 0xF0F0u, avcdec_cabac_mvd(cabac, mb, 4, &mvd_x[1], &mvd_y[1]));
}

int avcdec_cabac_mb_pred_8x8(AvcCabac* cabac, const AvcCabacMb* mb, uint32_t num_ref_idx_l0_active_minus1,
                             int32_t* sub_mb_type, int8_t* ref_idx, int16_t* mvd_x, int16_t* mvd_y) {
  // Per sub_mb_type: partition index offsets (from 5 + 9q) and the blocks each covers (bits of 4q..4q+3).
  struct SubShape {
    int count;
    uint8_t partition[4];
    uint8_t blocks[4];
  };
  static constexpr SubShape kShapes[4] = {
      {1, {0, 0, 0, 0}, {0xF, 0, 0, 0}},
      {2, {1, 2, 0, 0}, {0x3, 0xC, 0, 0}},
      {2, {3, 4, 0, 0}, {0x5, 0xA, 0, 0}},
      {4, {5, 6, 7, 8}, {0x1, 0x2, 0x4, 0x8}},
  };
  for (int q = 0; q < 4; ++q) sub_mb_type[q] = avcdec_cabac_sub_mb_type(cabac);
  for (int q = 0; q < 4; ++q) {
    ref_idx[q] = ref_idx_or_zero(cabac, mb, 5 + 9 * q, num_ref_idx_l0_active_minus1);
    mb->cur->ref_idx_l0[q] = ref_idx[q];
  }
  for (int q = 0; q < 4; ++q) {
    const SubShape& shape = kShapes[sub_mb_type[q] & 3];
    for (int s = 0; s < shape.count; ++s) {
      const uint32_t packed = avcdec_cabac_mvd(cabac, mb, 5 + 9 * q + shape.partition[s], &mvd_x[4 * q + s],
                                               &mvd_y[4 * q + s]);
      store_sub_mvd(mb->cur, q, shape.blocks[s], packed);
    }
  }
  return 0;
}

void avcdec_cabac_clear_mvd(AvcMbContext* cur) {
  std::memset(cur->abs_mvd_l0, 0, sizeof(cur->abs_mvd_l0));
  std::memset(cur->abs_mvd_l1, 0, sizeof(cur->abs_mvd_l1));
}

namespace {

void set_coded_flags(AvcMbContext* cur, uint8_t value) {
  std::memset(cur->coded, value, sizeof(cur->coded));
  std::memset(cur->total_coeff, value, sizeof(cur->total_coeff));
  std::memset(cur->cb_ac_coded, value, sizeof(cur->cb_ac_coded));
  std::memset(cur->cr_ac_coded, value, sizeof(cur->cr_ac_coded));
  cur->cb_dc_coded = value;
  cur->cr_dc_coded = value;
  cur->luma_dc_coded = value;
}

}  // namespace

void avcdec_cabac_mark_skipped(AvcMbContext* cur) {
  set_coded_flags(cur, 0);
  avcdec_cabac_clear_mvd(cur);
  std::memset(cur->ref_idx_l0, 0, sizeof(cur->ref_idx_l0));
  cur->coded_block_pattern = 0;
  cur->transform_size_8x8 = 0;
  cur->intra_chroma_pred_mode = 0;
}

void avcdec_cabac_mark_pcm(AvcMbContext* cur) {
  set_coded_flags(cur, 1);
  avcdec_cabac_clear_mvd(cur);
  cur->coded_block_pattern = 47;
  cur->transform_size_8x8 = 0;
  cur->intra_chroma_pred_mode = 0;
}

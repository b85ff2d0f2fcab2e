// Residual blocks of CABAC macroblocks.
#include "avcdec/syntax/cabac_residual.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "avcdec/recon/transform.h"
#include "avcdec/syntax/cabac_residual_tables.inc"

namespace {

// Context index offsets by ctxBlockCat 0..5.
constexpr int kCbfBase[5] = {85, 89, 93, 97, 101};
constexpr int kSigFrame[6] = {105 + 0, 105 + 15, 105 + 29, 105 + 44, 105 + 47, 402};
constexpr int kSigField[6] = {277 + 0, 277 + 15, 277 + 29, 277 + 44, 277 + 47, 436};
constexpr int kLastFrame[6] = {166 + 0, 166 + 15, 166 + 29, 166 + 44, 166 + 47, 417};
constexpr int kLastField[6] = {338 + 0, 338 + 15, 338 + 29, 338 + 44, 338 + 47, 451};
constexpr int kAbsLevel[6] = {227 + 0, 227 + 10, 227 + 20, 227 + 30, 227 + 39, 426};

// The last_significant_coeff_flag contexts of a category lie at one distance
// from its significant_coeff_flag contexts, in frame and field blocks alike,
// so the significance loop walks a single pointer.
constexpr int kLastFromSig4x4 = kLastFrame[0] - kSigFrame[0];
constexpr int kLastFromSig8x8 = kLastFrame[5] - kSigFrame[5];
constexpr bool same_distance() {
  for (int cat = 0; cat < 5; ++cat) {
    if (kLastFrame[cat] - kSigFrame[cat] != kLastFromSig4x4 || kLastField[cat] - kSigField[cat] != kLastFromSig4x4) {
      return false;
    }
  }
  return kLastField[5] - kSigField[5] == kLastFromSig8x8;
}
static_assert(same_distance());

// Offset of 4x4 block j of quadrant q inside the luma residual (rows of 8).
constexpr int luma_block_offset(int q, int j) { return 64 * q + 32 * (j >> 1) + 4 * (j & 1); }
// Offset of chroma block k inside a chroma residual.
constexpr int chroma_block_offset(int k) { return 32 * (k >> 1) + 4 * (k & 1); }

// The coded flag of a neighbour block; an unavailable macroblock counts as
// coded for intra and as uncoded for inter macroblocks.
template <typename Field>
int neighbour_flag(const AvcCabacMb* mb, const AvcCabacResidual* res, AvcCabacBlockRef ref, Field field) {
  if (ref.mb == kAvcCabacInCurrent) return field(mb->cur, ref.block) ? 1 : 0;
  const AvcMbContext* n = ref.mb == kAvcCabacInLeft ? mb->left : mb->above;
  if (!n->available) return res->intra ? 1 : 0;
  return field(n, ref.block) ? 1 : 0;
}

int mb_flag(const AvcCabacResidual* res, const AvcMbContext* n, uint8_t flag) {
  if (!n->available) return res->intra ? 1 : 0;
  return flag ? 1 : 0;
}

inline int luma_inc(const AvcCabacMb* mb, const AvcCabacResidual* res, int blk) {
  auto coded = [](const AvcMbContext* n, int b) { return n->coded[b]; };
  return neighbour_flag(mb, res, kAvcCabacLumaA[blk], coded) + 2 * neighbour_flag(mb, res, kAvcCabacLumaB[blk], coded);
}

// Context increments of coeff_abs_level_minus1 as a small state machine over
// (numDecodAbsLevelEq1, numDecodAbsLevelGt1): nodes 0..3 have no level above 1
// yet and 0..3 levels equal to 1; nodes 4..7 have 1..4 or more levels above 1.
constexpr uint8_t kNodeFirstInc[8] = {1, 2, 3, 4, 0, 0, 0, 0};
constexpr uint8_t kNodeRestInc[8] = {5, 5, 5, 5, 6, 7, 8, 9};
constexpr uint8_t kNodeAfterOne[8] = {1, 2, 3, 3, 4, 5, 6, 7};
constexpr uint8_t kNodeAfterMore[8] = {4, 4, 4, 4, 5, 6, 7, 7};

// One coefficient level (magnitude and sign) at level-context node `node`,
// which it advances.
inline __attribute__((always_inline)) int16_t decode_level(AvcCabacEngine& e, AvcCabacState* abs_ctx, int& node) {
  uint32_t magnitude = 1;
  if (!avcdec_cabac_engine_decision(&e, abs_ctx + kNodeFirstInc[node])) {
    node = kNodeAfterOne[node];
  } else {
    AvcCabacState* rest = abs_ctx + kNodeRestInc[node];
    node = kNodeAfterMore[node];
    magnitude = 2;
    while (magnitude < 15 && avcdec_cabac_engine_decision(&e, rest)) ++magnitude;
    if (magnitude == 15) magnitude += avcdec_cabac_engine_exp_golomb_bypass(&e, 0);  // after fourteen 1 bins
  }
  // Magnitudes beyond 16 bits only come from damaged data; they wrap.
  return int16_t(uint16_t(avcdec_cabac_engine_bypass_sign(&e, magnitude)));
}

// Significance map of one block: the scanning positions of its significant
// coefficients in scanning order into found[], returns their count.
template <bool kIs8x8>
inline __attribute__((always_inline)) int significance_map(AvcCabacEngine& e, AvcCabacState* sig, int field,
                                                           int max_coeff_minus1, uint8_t* found) {
  const uint8_t* sig_inc8x8 = field ? kAvcCabacSig8x8Field : kAvcCabacSig8x8Frame;
  AvcCabacState* const last = sig + (kIs8x8 ? kLastFromSig8x8 : kLastFromSig4x4);
  int count = 0;
  for (int i = 0; i < max_coeff_minus1; ++i) {
    if (!avcdec_cabac_engine_decision(&e, sig + (kIs8x8 ? sig_inc8x8[i] : i))) continue;
    found[count++] = uint8_t(i);
    if (avcdec_cabac_engine_decision(&e, last + (kIs8x8 ? kAvcCabacLast8x8[i] : i))) return count;
  }
  // Without a last flag the final position is significant.
  found[count++] = uint8_t(max_coeff_minus1);
  return count;
}

// Significance map then levels of one block of category `cat`; each level
// goes to sink(scan position, level), in reverse scanning order. found[]
// receives the positions in scanning order. Returns the count.
template <typename Sink>
inline __attribute__((always_inline)) int decode_block(AvcCabacEngine& e, AvcCabacState* ctx, int max_coeff_minus1,
                                                       int cat, int field, uint8_t* found, Sink sink) {
  AvcCabacState* const sig = ctx + (field ? kSigField[cat] : kSigFrame[cat]);
  const int count = cat == kAvcCabacCatLuma8x8 ? significance_map<true>(e, sig, field, max_coeff_minus1, found)
                                               : significance_map<false>(e, sig, field, max_coeff_minus1, found);
  AvcCabacState* const abs_ctx = ctx + kAbsLevel[cat];
  int node = 0;
  for (int n = count - 1; n >= 0; --n) sink(found[n], decode_level(e, abs_ctx, node));
  return count;
}

// Decodes one block of category `cat` straight into `sink` (see decode_block).
template <typename Sink>
int decode_block_into(AvcCabac* cabac, int max_coeff_minus1, int cat, int field, Sink sink) {
  AvcCabacEngine e = cabac->engine;
  uint8_t found[64];
  const int count = decode_block(e, cabac->ctx, max_coeff_minus1, cat, field, found, sink);
  avcdec_cabac_store_engine(cabac, e);
  return count;
}

// Scaling of one coefficient, d = ((c * scale) << shift + round) >> kBits
// with round = 2^(kBits - 1), or 0 without kRounded, stored as 16 bits. Only
// bits 0 to kBits + 15 of the wide result reach d, and those are exact in
// unsigned 32-bit arithmetic whatever the overflow.
template <int kBits, bool kRounded>
struct Dequant {
  const int16_t* scale;
  uint32_t shift;  // qP / 6, at most 8

  int16_t operator()(int32_t c, int raster) const { return apply(c, scale[raster]); }
  int16_t apply(int32_t c, int32_t factor) const {
    constexpr uint32_t kRound = kRounded ? 1u << (kBits - 1) : 0u;
    return int16_t(uint16_t((((uint32_t(c) * uint32_t(factor)) << (shift & 31u)) + kRound) >> kBits));
  }
};
using Dequant4x4 = Dequant<4, true>;  // 4x4 blocks and AC
using Dequant8x8 = Dequant<6, true>;  // 8x8 blocks; also Intra16x16 DC
using DequantChromaDc = Dequant<5, false>;

const int16_t* scale4x4_of(const AvcCabacResidual* res, int component, int qp) {
  return res->dequant->scale4x4[component][qp % 6] + (res->intra ? 0 : 16);
}

Dequant4x4 dequant4x4(const AvcCabacResidual* res, int component, int qp) {
  return Dequant4x4{scale4x4_of(res, component, qp), uint32_t(qp / 6)};
}

// coded_block_flag of an AC block (category 1 or 4) with increment `inc`;
// when it is 1 the levels of the block, scaled with the DC already at sample
// 0 of `block`, and the inverse transform; when it is 0 the DC alone, which
// the transform would spread unchanged over the block. Returns the flag.
int ac_block(AvcCabac* cabac, const AvcCabacResidual* res, int cat, int inc, const Dequant4x4& dq, int16_t* block) {
  AvcCabacEngine e = cabac->engine;
  const int coded = avcdec_cabac_engine_decision(&e, cabac->ctx + kCbfBase[cat] + inc);
  if (!coded) {
    avcdec_cabac_store_engine(cabac, e);
    avcdec_fill_dc_block(block);
    return 0;
  }
  alignas(16) int16_t coeffs[16] = {};
  coeffs[0] = block[0];
  const uint8_t* scan = kAvcCabacScan4x4[res->field ? 1 : 0] + 1;
  uint8_t found[16];
  decode_block(e, cabac->ctx, 14, cat, res->field, found, [&](int position, int16_t level) {
    const int raster = scan[position];
    coeffs[raster] = dq(level, raster);
  });
  avcdec_cabac_store_engine(cabac, e);
  res->itrans4x4(coeffs, block);
  return 1;
}

void clear_block4x4(int16_t* block) {
  for (int row = 0; row < 4; ++row) std::memset(block + 8 * row, 0, 4 * sizeof(int16_t));
}

void set_quadrant_flags(AvcMbContext* cur, int q, uint8_t value) {
  for (int j = 0; j < 4; ++j) {
    cur->coded[4 * q + j] = value;
    cur->total_coeff[4 * q + j] = value;
  }
}

Dequant8x8 dequant8x8(const AvcCabacResidual* res) {
  return Dequant8x8{res->dequant->scale8x8[res->qp_y % 6] + (res->intra ? 0 : 64), uint32_t(res->qp_y / 6)};
}

// Zeroes the 64 coefficients of an 8x8 block. Cleared as two 64-byte halves,
// which the compiler writes with vector stores; one 128-byte clear becomes a
// string instruction whose start-up costs more than the stores.
void clear_coeffs8x8(int16_t* coeffs) {
  std::memset(coeffs, 0, 32 * sizeof(int16_t));
  std::memset(coeffs + 32, 0, 32 * sizeof(int16_t));
}

// Residual of an 8x8 block whose only coefficient is the scaled DC `dc`: the
// transform gives all 64 samples the value of a lone DC in a 4x4 block.
void fill_dc_quadrant(int16_t* quadrant, int16_t dc) {
  quadrant[0] = dc;
  avcdec_fill_dc_block(quadrant);
  const int16_t value = quadrant[0];
  // Unrolled: eight row stores instead of a loop around one.
#pragma GCC unroll 8
  for (int row = 0; row < 8; ++row) std::fill_n(quadrant + 8 * row, 8, value);
}

// The 8x8 step of quadrant q with the macroblock's scaling `dq`, without the
// coded flags. The levels are decoded first and placed afterwards: most 8x8
// blocks of camera video carry a lone DC coefficient, and those need neither
// the cleared block nor the transform. Always inlined, so that the macroblock
// loop saves and restores its registers once rather than for every block.
inline __attribute__((always_inline)) void luma8x8_block(AvcCabac* cabac, const AvcCabacResidual* res,
                                                         const Dequant8x8& dq, int q) {
  int16_t level_at[64];  // by scanning position, valid at the positions in found[]
  uint8_t found[64];
  AvcCabacEngine e = cabac->engine;
  const int count = decode_block(e, cabac->ctx, 63, kAvcCabacCatLuma8x8, res->field, found,
                                 [&](int position, int16_t level) { level_at[position] = level; });
  avcdec_cabac_store_engine(cabac, e);
  int16_t* quadrant = res->luma + 64 * q;
  if (count == 1 && found[0] == 0) {
    fill_dc_quadrant(quadrant, dq(level_at[0], 0));
    return;
  }
  alignas(16) int16_t coeffs[64];
  clear_coeffs8x8(coeffs);
  const uint8_t* scan = kAvcCabacScan8x8[res->field ? 1 : 0];
  for (int n = 0; n < count; ++n) {
    const int raster = scan[found[n]];
    coeffs[raster] = dq(level_at[found[n]], raster);
  }
  res->itrans8x8(coeffs, quadrant);
}

void clear_chroma_flags(AvcMbContext* cur, bool dc_too) {
  std::memset(cur->cb_ac_coded, 0, sizeof(cur->cb_ac_coded));
  std::memset(cur->cr_ac_coded, 0, sizeof(cur->cr_ac_coded));
  if (dc_too) {
    cur->cb_dc_coded = 0;
    cur->cr_dc_coded = 0;
  }
}

// The 4x4 step of block j of quadrant q with the macroblock's luma scaling `dq`.
void luma4x4_block(AvcCabac* cabac, const AvcCabacMb* mb, const AvcCabacResidual* res, const Dequant4x4& dq, int q,
                   int j) {
  const int blk = 4 * q + j;
  int16_t* block = res->luma + luma_block_offset(q, j);
  AvcCabacEngine e = cabac->engine;
  const int coded =
      avcdec_cabac_engine_decision(&e, cabac->ctx + kCbfBase[kAvcCabacCatLuma4x4] + luma_inc(mb, res, blk));
  mb->cur->coded[blk] = uint8_t(coded);
  mb->cur->total_coeff[blk] = uint8_t(coded);
  if (!coded) {
    avcdec_cabac_store_engine(cabac, e);
    clear_block4x4(block);
    return;
  }
  alignas(16) int16_t coeffs[16] = {};
  const uint8_t* scan = kAvcCabacScan4x4[res->field ? 1 : 0];
  uint8_t found[16];
  const int count =
      decode_block(e, cabac->ctx, 15, kAvcCabacCatLuma4x4, res->field, found, [&](int position, int16_t level) {
        const int raster = scan[position];
        coeffs[raster] = dq(level, raster);
      });
  avcdec_cabac_store_engine(cabac, e);
  if (count == 1 && found[0] == 0) {
    // A lone DC coefficient: the transform gives every sample the same value.
    block[0] = coeffs[0];
    avcdec_fill_dc_block(block);
    return;
  }
  res->itrans4x4(coeffs, block);
}

// Scaling of chroma AC blocks; component 0 Cb, 1 Cr.
Dequant4x4 chroma_dequant(const AvcCabacResidual* res, int component) {
  return component == 0 ? dequant4x4(res, 1, res->qp_cb) : dequant4x4(res, 2, res->qp_cr);
}

// The AC step of chroma block k of `component` (0 Cb, 1 Cr) with its scaling `dq`.
void chroma_ac_block(AvcCabac* cabac, const AvcCabacMb* mb, const AvcCabacResidual* res, const Dequant4x4& dq,
                     int component, int k) {
  const bool is_cb = component == 0;
  auto flag = [is_cb](const AvcMbContext* n, int b) { return is_cb ? n->cb_ac_coded[b] : n->cr_ac_coded[b]; };
  const int inc =
      neighbour_flag(mb, res, kAvcCabacChromaA[k], flag) + 2 * neighbour_flag(mb, res, kAvcCabacChromaB[k], flag);
  const int coded =
      ac_block(cabac, res, kAvcCabacCatChromaAc, inc, dq, (is_cb ? res->cb : res->cr) + chroma_block_offset(k));
  (is_cb ? mb->cur->cb_ac_coded : mb->cur->cr_ac_coded)[k] = uint8_t(coded);
}

void chroma_residual(AvcCabac* cabac, const AvcCabacMb* mb, const AvcCabacResidual* res, int chroma) {
  if (chroma == 0) {
    clear_chroma_flags(mb->cur, true);
    return;
  }
  avcdec_cabac_residual_chroma_dc(cabac, mb, res);
  if (chroma == 1) {
    for (int k = 0; k < 4; ++k) {
      avcdec_fill_dc_block(res->cb + chroma_block_offset(k));
      avcdec_fill_dc_block(res->cr + chroma_block_offset(k));
    }
    clear_chroma_flags(mb->cur, false);
    return;
  }
  for (int component = 0; component < 2; ++component) {
    const Dequant4x4 dq = chroma_dequant(res, component);
    for (int k = 0; k < 4; ++k) chroma_ac_block(cabac, mb, res, dq, component, k);
  }
}

}  // namespace

int avcdec_cabac_coded_block_flag(AvcCabac* cabac, int cat, int inc) {
  return avcdec_cabac_decision(cabac, kCbfBase[cat] + inc);
}

int avcdec_cabac_residual_block(AvcCabac* cabac, int16_t* levels, uint8_t* positions, int max_coeff_minus1, int cat,
                                int field) {
  int n = 0;
  return decode_block_into(cabac, max_coeff_minus1, cat, field, [&](int position, int16_t level) {
    positions[n] = uint8_t(position);
    levels[n] = level;
    ++n;
  });
}

void avcdec_cabac_residual_chroma_dc(AvcCabac* cabac, const AvcCabacMb* mb, const AvcCabacResidual* res) {
  for (int component = 1; component <= 2; ++component) {
    const bool is_cb = component == 1;
    const int inc = mb_flag(res, mb->left, is_cb ? mb->left->cb_dc_coded : mb->left->cr_dc_coded) +
                    2 * mb_flag(res, mb->above, is_cb ? mb->above->cb_dc_coded : mb->above->cr_dc_coded);
    AvcCabacEngine e = cabac->engine;
    const int coded = avcdec_cabac_engine_decision(&e, cabac->ctx + kCbfBase[kAvcCabacCatChromaDc] + inc);
    (is_cb ? mb->cur->cb_dc_coded : mb->cur->cr_dc_coded) = uint8_t(coded);
    int32_t c[4] = {0, 0, 0, 0};
    if (coded) {
      uint8_t found[4];
      decode_block(e, cabac->ctx, 3, kAvcCabacCatChromaDc, res->field, found,
                   [&](int position, int16_t level) { c[position] = level; });
    }
    avcdec_cabac_store_engine(cabac, e);
    const int32_t f[4] = {c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3], c[0] + c[1] - c[2] - c[3],
                          c[0] - c[1] - c[2] + c[3]};
    const int qp = is_cb ? res->qp_cb : res->qp_cr;
    // dcC = ((f * scale) << (qP / 6)) >> 5, without rounding.
    const DequantChromaDc dq{scale4x4_of(res, component, qp), uint32_t(qp / 6)};
    int16_t* plane = is_cb ? res->cb : res->cr;
    for (int k = 0; k < 4; ++k) plane[chroma_block_offset(k)] = dq(f[k], 0);
  }
}

void avcdec_cabac_residual_i16x16_dc(AvcCabac* cabac, const AvcCabacMb* mb, const AvcCabacResidual* res) {
  const int inc = mb_flag(res, mb->left, mb->left->luma_dc_coded) + 2 * mb_flag(res, mb->above, mb->above->luma_dc_coded);
  const int coded = avcdec_cabac_coded_block_flag(cabac, kAvcCabacCatLumaDc, inc);
  mb->cur->luma_dc_coded = uint8_t(coded);
  int32_t c[16] = {};
  if (coded) {
    int16_t levels[16];
    uint8_t positions[16];
    const int n = avcdec_cabac_residual_block(cabac, levels, positions, 15, kAvcCabacCatLumaDc, res->field);
    const uint8_t* scan = kAvcCabacScan4x4[res->field ? 1 : 0];
    for (int i = 0; i < n; ++i) c[scan[positions[i]]] = levels[i];
  }
  // Inverse Hadamard transform: rows, then columns.
  int32_t t[16];
  for (int r = 0; r < 4; ++r) {
    const int32_t* x = c + 4 * r;
    const int32_t s0 = x[0] + x[1], s1 = x[0] - x[1], s2 = x[2] + x[3], s3 = x[2] - x[3];
    t[4 * r + 0] = s0 + s2;
    t[4 * r + 1] = s0 - s2;
    t[4 * r + 2] = s1 - s3;
    t[4 * r + 3] = s1 + s3;
  }
  // dcY = ((f * scale) << (qP / 6) + 32) >> 6 with the intra Y table.
  const Dequant8x8 dq{res->dequant->scale4x4[0][res->qp_y % 6], uint32_t(res->qp_y / 6)};
  for (int col = 0; col < 4; ++col) {
    const int32_t s0 = t[col] + t[4 + col], s1 = t[col] - t[4 + col];
    const int32_t s2 = t[8 + col] + t[12 + col], s3 = t[8 + col] - t[12 + col];
    const int32_t f[4] = {s0 + s2, s0 - s2, s1 - s3, s1 + s3};
    for (int row = 0; row < 4; ++row) {
      // Block at column col, row `row` of the 4x4 block grid.
      const int blk = (row >> 1) * 8 + (col >> 1) * 4 + (row & 1) * 2 + (col & 1);
      res->luma[luma_block_offset(blk >> 2, blk & 3)] = dq(f[row], 0);
    }
  }
}

void avcdec_cabac_residual_i16x16_ac(AvcCabac* cabac, const AvcCabacMb* mb, const AvcCabacResidual* res, int q,
                                     int j) {
  const int blk = 4 * q + j;
  const int coded = ac_block(cabac, res, kAvcCabacCatLumaAc, luma_inc(mb, res, blk), dequant4x4(res, 0, res->qp_y),
                             res->luma + luma_block_offset(q, j));
  mb->cur->coded[blk] = uint8_t(coded);
}

void avcdec_cabac_residual(AvcCabac* cabac, const AvcCabacMb* mb, const AvcCabacResidual* res, int cbp,
                           int transform_8x8) {
  mb->cur->luma_dc_coded = 0;
  if (transform_8x8) {
    // The flags of every quadrant first, then a walk over the coded ones
    // only: which quadrants are coded is as good as random in camera video.
    for (int q = 0; q < 4; ++q) set_quadrant_flags(mb->cur, q, uint8_t((cbp >> q) & 1));
    const Dequant8x8 dq = dequant8x8(res);
    for (unsigned coded = unsigned(cbp) & 15u; coded != 0; coded &= coded - 1) {
      luma8x8_block(cabac, res, dq, std::countr_zero(coded));
    }
  } else {
    const Dequant4x4 dq = dequant4x4(res, 0, res->qp_y);
    for (int q = 0; q < 4; ++q) {
      if ((cbp >> q) & 1) {
        for (int j = 0; j < 4; ++j) luma4x4_block(cabac, mb, res, dq, q, j);
      } else {
        set_quadrant_flags(mb->cur, q, 0);
      }
    }
  }
  chroma_residual(cabac, mb, res, (cbp >> 4) & 3);
}

void avcdec_cabac_residual_i16x16(AvcCabac* cabac, const AvcCabacMb* mb, const AvcCabacResidual* res, int cbp) {
  avcdec_cabac_residual_i16x16_dc(cabac, mb, res);
  for (int q = 0; q < 4; ++q) {
    if ((cbp >> q) & 1) {
      for (int j = 0; j < 4; ++j) avcdec_cabac_residual_i16x16_ac(cabac, mb, res, q, j);
    } else {
      for (int j = 0; j < 4; ++j) {
        avcdec_fill_dc_block(res->luma + luma_block_offset(q, j));
        mb->cur->coded[4 * q + j] = 0;
      }
    }
  }
  chroma_residual(cabac, mb, res, (cbp >> 4) & 3);
}

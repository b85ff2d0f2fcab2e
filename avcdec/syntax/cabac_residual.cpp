// Residual blocks of CABAC macroblocks.
#include "avcdec/syntax/cabac_residual.h"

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

int luma_inc(const AvcCabacMb* mb, const AvcCabacResidual* res, int blk) {
  auto coded = [](const AvcMbContext* n, int b) { return n->coded[b]; };
  return neighbour_flag(mb, res, kAvcCabacLumaA[blk], coded) + 2 * neighbour_flag(mb, res, kAvcCabacLumaB[blk], coded);
}

// One coefficient level, given the counts of levels equal to 1 and greater
// than 1 decoded so far in the block.
inline __attribute__((always_inline)) int16_t decode_level(AvcCabacEngine& e, AvcCabacState* abs_ctx, int& eq1,
                                                           int& gt1) {
  uint32_t magnitude = 1;
  if (avcdec_cabac_engine_decision(&e, abs_ctx + (gt1 ? 0 : (eq1 < 3 ? 1 + eq1 : 4)))) {
    AvcCabacState* rest = abs_ctx + 5 + (gt1 < 4 ? gt1 : 4);
    magnitude = 2;
    while (magnitude < 15 && avcdec_cabac_engine_decision(&e, rest)) ++magnitude;
    if (magnitude == 15) {
      // Exp-Golomb suffix of order 0 in bypass bins, at most 16 leading ones.
      int k = 0;
      uint32_t suffix = 0;
      while (k < 16 && avcdec_cabac_engine_bypass(&e)) {
        suffix += 1u << k;
        ++k;
      }
      uint32_t bits = 0;
      while (k-- > 0) bits = (bits << 1) | uint32_t(avcdec_cabac_engine_bypass(&e));
      magnitude += suffix + bits;
    }
    ++gt1;
  } else {
    ++eq1;
  }
  // Magnitudes beyond 16 bits only come from damaged data; they wrap.
  const int32_t level = avcdec_cabac_engine_bypass(&e) ? -int32_t(magnitude) : int32_t(magnitude);
  return int16_t(uint16_t(uint32_t(level)));
}

// Significance map then levels of one block; each level goes to
// sink(scan position, level), in reverse scanning order. Returns the count.
template <bool kIs8x8, typename Sink>
inline __attribute__((always_inline)) int decode_block(AvcCabacEngine& e, AvcCabacState* ctx, int max_coeff_minus1,
                                                       int cat, int field, Sink sink) {
  AvcCabacState* const sig = ctx + (field ? kSigField[cat] : kSigFrame[cat]);
  AvcCabacState* const last = ctx + (field ? kLastField[cat] : kLastFrame[cat]);
  const uint8_t* sig_inc8x8 = field ? kAvcCabacSig8x8Field : kAvcCabacSig8x8Frame;
  uint8_t found[64];
  int count = 0;
  int i = 0;
  for (; i < max_coeff_minus1; ++i) {
    if (!avcdec_cabac_engine_decision(&e, sig + (kIs8x8 ? sig_inc8x8[i] : i))) continue;
    found[count++] = uint8_t(i);
    if (avcdec_cabac_engine_decision(&e, last + (kIs8x8 ? kAvcCabacLast8x8[i] : i))) break;
  }
  // Without a last flag the final position is significant.
  if (i == max_coeff_minus1) found[count++] = uint8_t(max_coeff_minus1);

  AvcCabacState* const abs_ctx = ctx + kAbsLevel[cat];
  int eq1 = 0, gt1 = 0;
  for (int n = count - 1; n >= 0; --n) sink(found[n], decode_level(e, abs_ctx, eq1, gt1));
  return count;
}

// Decodes one block of category `cat` straight into `sink` (see decode_block).
template <typename Sink>
int decode_block_into(AvcCabac* cabac, int max_coeff_minus1, int cat, int field, Sink sink) {
  // The engine in locals for the length of the block (see cabac_engine.h).
  AvcCabacEngine e = cabac->engine;
  const int count = cat == kAvcCabacCatLuma8x8 ? decode_block<true>(e, cabac->ctx, max_coeff_minus1, cat, field, sink)
                                               : decode_block<false>(e, cabac->ctx, max_coeff_minus1, cat, field, sink);
  cabac->engine.range = e.range;  // the fields the decode steps change
  cabac->engine.offset = e.offset;
  cabac->engine.pos = e.pos;
  return count;
}

// ((c * scale) << shift + round) >> bits, computed wide and stored as 16 bits.
int16_t scale_value(int32_t c, int32_t scale, int shift, int round, int bits) {
  const int64_t v = ((int64_t(c) * scale) * (int64_t(1) << shift) + round) >> bits;
  return int16_t(uint16_t(uint64_t(v)));
}

const int16_t* scale4x4_of(const AvcCabacResidual* res, int component, int qp) {
  return res->dequant->scale4x4[component][qp % 6] + (res->intra ? 0 : 16);
}

// Decodes an AC block (DC already at sample 0 of `block`) and transforms it.
void ac_block(AvcCabac* cabac, const AvcCabacResidual* res, int coded, int component, int qp, int16_t* block) {
  alignas(16) int16_t coeffs[16] = {};
  coeffs[0] = block[0];
  if (coded) {
    const int cat = component == 0 ? kAvcCabacCatLumaAc : kAvcCabacCatChromaAc;
    const int16_t* scale = scale4x4_of(res, component, qp);
    const uint8_t* scan = kAvcCabacScan4x4[res->field ? 1 : 0] + 1;
    const int shift = qp / 6;
    decode_block_into(cabac, 14, cat, res->field, [&](int position, int16_t level) {
      const int raster = scan[position];
      coeffs[raster] = scale_value(level, scale[raster], shift, 8, 4);
    });
  }
  res->itrans4x4(coeffs, block);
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

void clear_chroma_flags(AvcMbContext* cur, bool dc_too) {
  std::memset(cur->cb_ac_coded, 0, sizeof(cur->cb_ac_coded));
  std::memset(cur->cr_ac_coded, 0, sizeof(cur->cr_ac_coded));
  if (dc_too) {
    cur->cb_dc_coded = 0;
    cur->cr_dc_coded = 0;
  }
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
  for (int k = 0; k < 4; ++k) avcdec_cabac_residual_chroma_ac(cabac, mb, res, 0, k);
  for (int k = 0; k < 4; ++k) avcdec_cabac_residual_chroma_ac(cabac, mb, res, 1, k);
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

void avcdec_cabac_residual_luma4x4(AvcCabac* cabac, const AvcCabacMb* mb, const AvcCabacResidual* res, int q, int j) {
  const int blk = 4 * q + j;
  const int coded = avcdec_cabac_coded_block_flag(cabac, kAvcCabacCatLuma4x4, luma_inc(mb, res, blk));
  mb->cur->coded[blk] = uint8_t(coded);
  mb->cur->total_coeff[blk] = uint8_t(coded);
  int16_t* block = res->luma + luma_block_offset(q, j);
  if (!coded) {
    clear_block4x4(block);
    return;
  }
  alignas(16) int16_t coeffs[16] = {};
  const int16_t* scale = scale4x4_of(res, 0, res->qp_y);
  const uint8_t* scan = kAvcCabacScan4x4[res->field ? 1 : 0];
  const int shift = res->qp_y / 6;
  decode_block_into(cabac, 15, kAvcCabacCatLuma4x4, res->field, [&](int position, int16_t level) {
    const int raster = scan[position];
    coeffs[raster] = scale_value(level, scale[raster], shift, 8, 4);
  });
  res->itrans4x4(coeffs, block);
}

void avcdec_cabac_residual_luma8x8(AvcCabac* cabac, const AvcCabacMb* mb, const AvcCabacResidual* res, int q) {
  set_quadrant_flags(mb->cur, q, 1);
  alignas(16) int16_t coeffs[64] = {};
  const int16_t* scale = res->dequant->scale8x8[res->qp_y % 6] + (res->intra ? 0 : 64);
  const uint8_t* scan = kAvcCabacScan8x8[res->field ? 1 : 0];
  const int shift = res->qp_y / 6;
  decode_block_into(cabac, 63, kAvcCabacCatLuma8x8, res->field, [&](int position, int16_t level) {
    const int raster = scan[position];
    coeffs[raster] = scale_value(level, scale[raster], shift, 32, 6);
  });
  res->itrans8x8(coeffs, res->luma + 64 * q);
}

void avcdec_cabac_residual_chroma_dc(AvcCabac* cabac, const AvcCabacMb* mb, const AvcCabacResidual* res) {
  for (int component = 1; component <= 2; ++component) {
    const bool is_cb = component == 1;
    const int inc = mb_flag(res, mb->left, is_cb ? mb->left->cb_dc_coded : mb->left->cr_dc_coded) +
                    2 * mb_flag(res, mb->above, is_cb ? mb->above->cb_dc_coded : mb->above->cr_dc_coded);
    const int coded = avcdec_cabac_coded_block_flag(cabac, kAvcCabacCatChromaDc, inc);
    (is_cb ? mb->cur->cb_dc_coded : mb->cur->cr_dc_coded) = uint8_t(coded);
    int32_t c[4] = {0, 0, 0, 0};
    if (coded) {
      int16_t levels[4];
      uint8_t positions[4];
      const int n = avcdec_cabac_residual_block(cabac, levels, positions, 3, kAvcCabacCatChromaDc, res->field);
      for (int i = 0; i < n; ++i) c[positions[i]] = levels[i];
    }
    const int32_t f[4] = {c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3], c[0] + c[1] - c[2] - c[3],
                          c[0] - c[1] - c[2] + c[3]};
    const int qp = is_cb ? res->qp_cb : res->qp_cr;
    const int32_t scale = scale4x4_of(res, component, qp)[0];
    int16_t* plane = is_cb ? res->cb : res->cr;
    for (int k = 0; k < 4; ++k) plane[chroma_block_offset(k)] = scale_value(f[k], scale, qp / 6, 0, 5);
  }
}

void avcdec_cabac_residual_chroma_ac(AvcCabac* cabac, const AvcCabacMb* mb, const AvcCabacResidual* res,
                                     int component, int k) {
  const bool is_cb = component == 0;
  auto flag = [is_cb](const AvcMbContext* n, int b) { return is_cb ? n->cb_ac_coded[b] : n->cr_ac_coded[b]; };
  const int inc = neighbour_flag(mb, res, kAvcCabacChromaA[k], flag) + 2 * neighbour_flag(mb, res, kAvcCabacChromaB[k], flag);
  const int coded = avcdec_cabac_coded_block_flag(cabac, kAvcCabacCatChromaAc, inc);
  (is_cb ? mb->cur->cb_ac_coded : mb->cur->cr_ac_coded)[k] = uint8_t(coded);
  ac_block(cabac, res, coded, is_cb ? 1 : 2, is_cb ? res->qp_cb : res->qp_cr,
           (is_cb ? res->cb : res->cr) + chroma_block_offset(k));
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
  const int32_t scale = res->dequant->scale4x4[0][res->qp_y % 6][0];  // intra half
  for (int col = 0; col < 4; ++col) {
    const int32_t s0 = t[col] + t[4 + col], s1 = t[col] - t[4 + col];
    const int32_t s2 = t[8 + col] + t[12 + col], s3 = t[8 + col] - t[12 + col];
    const int32_t f[4] = {s0 + s2, s0 - s2, s1 - s3, s1 + s3};
    for (int row = 0; row < 4; ++row) {
      // Block at column col, row `row` of the 4x4 block grid.
      const int blk = (row >> 1) * 8 + (col >> 1) * 4 + (row & 1) * 2 + (col & 1);
      res->luma[luma_block_offset(blk >> 2, blk & 3)] = scale_value(f[row], scale, res->qp_y / 6, 32, 6);
    }
  }
}

void avcdec_cabac_residual_i16x16_ac(AvcCabac* cabac, const AvcCabacMb* mb, const AvcCabacResidual* res, int q,
                                     int j) {
  const int blk = 4 * q + j;
  const int coded = avcdec_cabac_coded_block_flag(cabac, kAvcCabacCatLumaAc, luma_inc(mb, res, blk));
  mb->cur->coded[blk] = uint8_t(coded);
  ac_block(cabac, res, coded, 0, res->qp_y, res->luma + luma_block_offset(q, j));
}

void avcdec_cabac_residual(AvcCabac* cabac, const AvcCabacMb* mb, const AvcCabacResidual* res, int cbp,
                           int transform_8x8) {
  mb->cur->luma_dc_coded = 0;
  for (int q = 0; q < 4; ++q) {
    if (!((cbp >> q) & 1)) {
      set_quadrant_flags(mb->cur, q, 0);
    } else if (transform_8x8) {
      avcdec_cabac_residual_luma8x8(cabac, mb, res, q);
    } else {
      for (int j = 0; j < 4; ++j) avcdec_cabac_residual_luma4x4(cabac, mb, res, q, j);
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

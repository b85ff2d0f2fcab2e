// CAVLC residual decoding. Every code is read with direct table lookups on the
// bits after the reader's position (tables generated from the shared table
// files); levels use the reader's counted reads, so a long level_prefix never
// needs a wider window than the reader gives.
#include "avcdec/syntax/cavlc_residual.h"

#include <cstring>

#include "avcdec/recon/transform.h"
#include "avcdec/syntax/context.h"

namespace {

#include "avcdec/syntax/cavlc_tables.inc"

int leading_zeros(uint32_t window) { return window == 0 ? 32 : __builtin_clz(window); }

// coeff_token: entry length << 8 | TotalCoeff << 2 | TrailingOnes, 0x80 set when no code matches.
uint32_t coeff_token_entry(uint32_t window, int nc) {
  if (nc < 0) return kCoeffTokenChromaDc[window >> 24];
  if (nc >= 8) return kCoeffTokenFlc[window >> 26];
  const int lz = leading_zeros(window);
  if (lz > 15) return 0x80;
  const int row = (nc < 2 ? 0 : nc < 4 ? 16 : 32) + lz;
  const uint32_t next3 = (window << lz << 1) >> 29;
  return kCoeffTokenVlc[row * 8 + next3];
}

// One level (clause 9.2.2.1); false when level_prefix is beyond a conforming stream.
bool read_level(AvcBitReader* r, int* suffix_length, bool first_adjust, int16_t* out) {
  const uint32_t window = avcdec_peek_bits32(r);
  const int prefix = leading_zeros(window);
  if (prefix > kAvcMaxLevelPrefix) return false;
  const int sl = *suffix_length;
  const int size = (prefix == 14 && sl == 0) ? 4 : prefix >= 15 ? prefix - 3 : sl;
  int32_t code = ((prefix < 15 ? prefix : 15) << sl);
  if (prefix + 1 + size <= 32) {
    // Prefix and suffix from one window (the common case): bits past the end
    // of the data read as zeros in the window as they would in a second read.
    // A 64-bit shift by 32 - size gives 0 for size 0, so no branch on size.
    code += int32_t(uint64_t(window << prefix << 1) >> (32 - size));
    avcdec_skip_bits(r, uint32_t(prefix + 1 + size));
  } else {
    avcdec_skip_bits(r, uint32_t(prefix + 1));
    code += int32_t(avcdec_read_bits(uint32_t(size), r));
  }
  if (prefix >= 15 && sl == 0) code += 15;
  if (prefix >= 16) code += (1 << (prefix - 3)) - 4096;
  if (first_adjust) code += 2;
  // Even codes give (code + 2) / 2, odd ones -(code + 1) / 2: the magnitude
  // first, then the sign through a mask, as signs are as good as random.
  const int32_t odd = code & 1;
  const int32_t magnitude = (code + 2 - odd) >> 1;
  *out = int16_t((magnitude ^ -odd) + odd);
  int next = sl == 0 ? 1 : sl;
  if (magnitude > (3 << (next - 1)) && next < 6) ++next;
  *suffix_length = next;
  return true;
}

// total_zeros: length << 4 | value, 0 when no code matches.
uint32_t total_zeros_entry(uint32_t window, int total_coeff, int max_coeff) {
  if (max_coeff == 4) return kTotalZerosChromaDc[(total_coeff - 1) * 8 + (window >> 29)];
  const uint32_t e = kTotalZeros4x4[(total_coeff - 1) * 512 + (window >> 23)];
  // The one nine-bit pattern without a code for TotalCoeff 1 reads as 15.
  if (e == 0 && total_coeff == 1) return (9u << 4) | 15u;
  return e;
}

}  // namespace

int avcdec_residual_block_cavlc(AvcBitReader* r, int nc, int max_coeff, int16_t* level, uint8_t* run,
                                int* total_coeff) {
  *total_coeff = 0;
  const uint32_t token = coeff_token_entry(avcdec_peek_bits32(r), nc);
  if (token & 0x80) return kAvcResidualToken;
  const int tc = int(token >> 2) & 31;
  const int t1 = int(token & 3);
  if (tc > max_coeff) return kAvcResidualSyntax;
  avcdec_skip_bits(r, token >> 8);
  if (tc == 0) return 0;
  // Three sign bits from one peek, the first trailing one's highest; t1 of
  // them are consumed. All three entries are written, from the third down,
  // so that no branch depends on t1: an entry meant for no trailing one lands
  // on a coefficient that the levels below overwrite, or (below 0) on entry 0
  // before its own value is written.
  const uint32_t signs = avcdec_peek_bits32(r) >> 29;
  avcdec_skip_bits(r, uint32_t(t1));
  for (int i = 2; i >= 0; --i) {
    const int k = tc - 1 - i;
    level[k < 0 ? 0 : k] = int16_t(1 - 2 * int((signs >> (2 - i)) & 1u));
  }
  int suffix_length = (tc > 10 && t1 < 3) ? 1 : 0;
  for (int k = tc - t1 - 1; k >= 0; --k) {
    const bool first_adjust = (k == tc - t1 - 1) && t1 < 3;
    if (!read_level(r, &suffix_length, first_adjust, &level[k])) return kAvcResidualSyntax;
  }
  int zeros_left = 0;
  if (tc < max_coeff) {
    const uint32_t e = total_zeros_entry(avcdec_peek_bits32(r), tc, max_coeff);
    if (e == 0) return kAvcResidualSyntax;
    zeros_left = int(e & 15);
    if (zeros_left + tc > max_coeff) return kAvcResidualSyntax;
    avcdec_skip_bits(r, e >> 4);
  }
  for (int i = tc - 1; i >= 1 && zeros_left > 0; --i) {
    const int row = zeros_left < 7 ? zeros_left - 1 : 6;
    const uint32_t e = kRunBefore[row * 2048 + (avcdec_peek_bits32(r) >> 21)];
    if (e == 0) return kAvcResidualSyntax;
    const int run_before = int(e & 15);
    if (run_before > zeros_left) return kAvcResidualSyntax;
    avcdec_skip_bits(r, e >> 4);
    run[i] = uint8_t(run_before);
    zeros_left -= run_before;
  }
  // Whatever zeros remain precede the lowest-frequency coefficient, also when
  // the block holds a single coefficient and the loop never ran.
  run[0] = uint8_t(zeros_left);
  *total_coeff = tc;
  return 0;
}

namespace {

// luma4x4BlkIdx of the 4x4 block at column x, row y (in blocks).
constexpr uint8_t kBlockAt[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};
constexpr int block_x(int b) { return 2 * ((b >> 2) & 1) + (b & 1); }
constexpr int block_y(int b) { return 2 * (b >> 3) + ((b >> 1) & 1); }

int combine_nc(bool avail_a, int na, bool avail_b, int nb) {
  if (avail_a && avail_b) return (na + nb + 1) >> 1;
  if (avail_a) return na;
  if (avail_b) return nb;
  return 0;
}

int luma_nc(const AvcSliceState* s, int b) {
  const int x = block_x(b), y = block_y(b);
  const AvcMbContext* cur = s->nb[kAvcNbCurrent];
  const AvcMbContext* left = x > 0 ? cur : s->nb[kAvcNbLeft];
  const AvcMbContext* above = y > 0 ? cur : s->nb[kAvcNbAbove];
  const int na = left->total_coeff[kBlockAt[y][(x + 3) & 3]];
  const int nb = above->total_coeff[kBlockAt[(y + 3) & 3][x]];
  return combine_nc(left->available != 0, na, above->available != 0, nb);
}

const uint8_t* chroma_counts(const AvcMbContext* mb, int component) {
  return component == 0 ? mb->cb_total_coeff : mb->cr_total_coeff;
}

int chroma_nc(const AvcSliceState* s, int component, int k) {
  const int x = k & 1, y = k >> 1;
  const AvcMbContext* cur = s->nb[kAvcNbCurrent];
  const AvcMbContext* left = x > 0 ? cur : s->nb[kAvcNbLeft];
  const AvcMbContext* above = y > 0 ? cur : s->nb[kAvcNbAbove];
  const int na = chroma_counts(left, component)[k ^ 1];
  const int nb = chroma_counts(above, component)[k ^ 2];
  return combine_nc(left->available != 0, na, above->available != 0, nb);
}

int16_t scale4x4(int c, int level_scale, int qp) {
  return int16_t(((int64_t(c) * level_scale * (int64_t(1) << (qp / 6))) + 8) >> 4);
}

struct BlockScaling {
  const int16_t* scale;  // 16 values of LevelScale4x4 for qP % 6 and the macroblock kind
  int qp;
};

BlockScaling scaling4x4(const AvcContext* ctx, int component, int qp, bool intra) {
  return BlockScaling{&ctx->dequant.scale4x4[component][qp % 6][intra ? 0 : 16], qp};
}

const uint8_t* scan4x4(const AvcContext* ctx) { return kScan4x4 + (ctx->slice.field_pic_flag ? 16 : 0); }

// Places, scales and inverse-transforms a decoded 4x4 block; coefficient 0 is
// kept as given when the block starts at scan position 1 (its DC is scaled already).
void reconstruct4x4(const AvcContext* ctx, const int16_t* level, const uint8_t* run, int tc, int first,
                    const BlockScaling& sc, int16_t dc, int16_t* destination) {
  alignas(16) int16_t coeff[16] = {};
  coeff[0] = dc;
  const uint8_t* scan = scan4x4(ctx);
  int pos = first;
  for (int i = 0; i < tc; ++i) {
    pos += run[i];
    const int raster = scan[pos & 15];
    coeff[raster] = scale4x4(level[i], sc.scale[raster], sc.qp);
    ++pos;
  }
  ctx->dsp.itrans4x4(coeff, destination);
}

bool mb_is_intra(const AvcSliceState* s) { return s->nb_motion[kAvcNbCurrent]->mb_type >= kAvcMbTypeFirstIntra; }

int luma4x4_block(AvcContext* ctx, AvcSliceState* s, int b) {
  AvcMbContext* cur = s->nb[kAvcNbCurrent];
  int16_t level[16];
  uint8_t run[16] = {};
  int tc = 0;
  const int nc = luma_nc(s, b);
  const int fail = avcdec_residual_block_cavlc(&ctx->reader, nc, 16, level, run, &tc);
  cur->total_coeff[b] = uint8_t(tc);
  cur->coded[b] = tc != 0;
  int16_t* dst = s->work.luma_residual + avcdec_luma4x4_offset[b];
  if (fail) return fail;
  if (tc == 0) {
    for (int row = 0; row < 4; ++row) std::memset(dst + 8 * row, 0, 4 * sizeof(int16_t));
    return 0;
  }
  const BlockScaling sc = scaling4x4(ctx, 0, cur->qp_y, mb_is_intra(s));
  reconstruct4x4(ctx, level, run, tc, 0, sc, 0, dst);
  return 0;
}

int luma8x8_block(AvcContext* ctx, AvcSliceState* s, int q) {
  AvcMbContext* cur = s->nb[kAvcNbCurrent];
  alignas(16) int16_t coeff[64] = {};
  const uint8_t* scan = kScan8x8 + (ctx->slice.field_pic_flag ? 64 : 0);
  const int qp = cur->qp_y;
  const int16_t* ls = &ctx->dequant.scale8x8[qp % 6][mb_is_intra(s) ? 0 : 64];
  int any = 0;
  for (int j = 0; j < 4; ++j) {
    const int b = 4 * q + j;
    int16_t level[16];
    uint8_t run[16] = {};
    int tc = 0;
    const int fail = avcdec_residual_block_cavlc(&ctx->reader, luma_nc(s, b), 16, level, run, &tc);
    cur->total_coeff[b] = uint8_t(tc);
    if (fail) return fail;
    any |= tc;
    int pos = 0;
    for (int i = 0; i < tc; ++i) {
      pos += run[i];
      const int raster = scan[(4 * pos + j) & 63];
      coeff[raster] = int16_t(((int64_t(level[i]) * ls[raster] * (int64_t(1) << (qp / 6))) + 32) >> 6);
      ++pos;
    }
  }
  ctx->dsp.itrans8x8(coeff, s->work.luma_residual + 64 * q);
  std::memset(cur->coded + 4 * q, any != 0, 4);
  return 0;
}

void clear_quadrant(AvcMbContext* cur, int q) {
  std::memset(cur->coded + 4 * q, 0, 4);
  std::memset(cur->total_coeff + 4 * q, 0, 4);
}

int chroma_dc(AvcContext* ctx, AvcSliceState* s) {
  AvcMbContext* cur = s->nb[kAvcNbCurrent];
  const bool intra = mb_is_intra(s);
  int fail = 0;
  for (int component = 0; component < 2; ++component) {
    int16_t level[16];
    uint8_t run[16] = {};
    int tc = 0;
    fail |= avcdec_residual_block_cavlc(&ctx->reader, -1, 4, level, run, &tc);
    if (fail) return fail;
    int c[4] = {};
    int pos = 0;
    for (int i = 0; i < tc; ++i) {
      pos += run[i];
      c[pos & 3] = level[i];
      ++pos;
    }
    const int f[4] = {c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3], c[0] + c[1] - c[2] - c[3],
                      c[0] - c[1] - c[2] + c[3]};
    const int qp = component == 0 ? cur->qp_cb : cur->qp_cr;
    const int ls = ctx->dequant.scale4x4[1 + component][qp % 6][intra ? 0 : 16];
    int16_t* residual = component == 0 ? s->work.cb_residual : s->work.cr_residual;
    for (int k = 0; k < 4; ++k) {
      residual[avcdec_luma4x4_offset[k]] = int16_t((int64_t(f[k]) * ls * (int64_t(1) << (qp / 6))) >> 5);
    }
  }
  return fail;
}

int chroma_ac_block(AvcContext* ctx, AvcSliceState* s, int component, int k) {
  AvcMbContext* cur = s->nb[kAvcNbCurrent];
  int16_t level[16];
  uint8_t run[16] = {};
  int tc = 0;
  const int fail = avcdec_residual_block_cavlc(&ctx->reader, chroma_nc(s, component, k), 15, level, run, &tc);
  (component == 0 ? cur->cb_total_coeff : cur->cr_total_coeff)[k] = uint8_t(tc);
  if (fail) return fail;
  const int qp = component == 0 ? cur->qp_cb : cur->qp_cr;
  int16_t* dst = (component == 0 ? s->work.cb_residual : s->work.cr_residual) + avcdec_luma4x4_offset[k];
  reconstruct4x4(ctx, level, run, tc, 1, scaling4x4(ctx, 1 + component, qp, mb_is_intra(s)), dst[0], dst);
  return 0;
}

int chroma_residual(AvcContext* ctx, AvcSliceState* s) {
  AvcMbContext* cur = s->nb[kAvcNbCurrent];
  const int chroma = (s->work.coded_block_pattern >> 4) & 3;
  std::memset(cur->cb_total_coeff, 0, 4);
  std::memset(cur->cr_total_coeff, 0, 4);
  if (chroma == 0) return 0;
  int fail = chroma_dc(ctx, s);
  if (fail) return fail;
  if (chroma == 1) {
    for (int k = 0; k < 4; ++k) {
      avcdec_fill_dc_block(s->work.cb_residual + avcdec_luma4x4_offset[k]);
      avcdec_fill_dc_block(s->work.cr_residual + avcdec_luma4x4_offset[k]);
    }
    return 0;
  }
  for (int component = 0; component < 2; ++component) {
    for (int k = 0; k < 4; ++k) {
      fail |= chroma_ac_block(ctx, s, component, k);
      if (fail) return fail;
    }
  }
  return fail;
}

int luma_dc_i16x16(AvcContext* ctx, AvcSliceState* s) {
  AvcMbContext* cur = s->nb[kAvcNbCurrent];
  int16_t level[16];
  uint8_t run[16] = {};
  int tc = 0;
  const int fail = avcdec_residual_block_cavlc(&ctx->reader, luma_nc(s, 0), 16, level, run, &tc);
  if (fail) return fail;
  int c[16] = {};
  const uint8_t* scan = scan4x4(ctx);
  int pos = 0;
  for (int i = 0; i < tc; ++i) {
    pos += run[i];
    c[scan[pos & 15]] = level[i];
    ++pos;
  }
  // Inverse Hadamard along the rows, then along the columns.
  int f[16];
  for (int i = 0; i < 4; ++i) {
    const int* r = c + 4 * i;
    const int e0 = r[0] + r[1], e1 = r[0] - r[1], e2 = r[2] + r[3], e3 = r[2] - r[3];
    f[4 * i + 0] = e0 + e2;
    f[4 * i + 1] = e0 - e2;
    f[4 * i + 2] = e1 - e3;
    f[4 * i + 3] = e1 + e3;
  }
  int g[16];
  for (int j = 0; j < 4; ++j) {
    const int e0 = f[j] + f[4 + j], e1 = f[j] - f[4 + j], e2 = f[8 + j] + f[12 + j], e3 = f[8 + j] - f[12 + j];
    g[j] = e0 + e2;
    g[4 + j] = e0 - e2;
    g[8 + j] = e1 - e3;
    g[12 + j] = e1 + e3;
  }
  const int qp = cur->qp_y;
  const int ls = ctx->dequant.scale4x4[0][qp % 6][0];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const int64_t d = ((int64_t(g[4 * i + j]) * ls * (int64_t(1) << (qp / 6))) + 32) >> 6;
      s->work.luma_residual[avcdec_luma4x4_offset[kBlockAt[i][j]]] = int16_t(d);
    }
  }
  return 0;
}

int luma_ac_i16x16(AvcContext* ctx, AvcSliceState* s, int b) {
  AvcMbContext* cur = s->nb[kAvcNbCurrent];
  int16_t level[16];
  uint8_t run[16] = {};
  int tc = 0;
  const int fail = avcdec_residual_block_cavlc(&ctx->reader, luma_nc(s, b), 15, level, run, &tc);
  cur->total_coeff[b] = uint8_t(tc);
  if (fail) return fail;
  int16_t* dst = s->work.luma_residual + avcdec_luma4x4_offset[b];
  reconstruct4x4(ctx, level, run, tc, 1, scaling4x4(ctx, 0, cur->qp_y, true), dst[0], dst);
  return 0;
}

}  // namespace

int avcdec_residual_cavlc(AvcContext* ctx, AvcSliceState* s) {
  AvcMbContext* cur = s->nb[kAvcNbCurrent];
  const int cbp = s->work.coded_block_pattern;
  int fail = 0;
  for (int q = 0; q < 4; ++q) {
    if ((cbp >> q & 1) == 0) {
      clear_quadrant(cur, q);
    } else if (cur->transform_size_8x8) {
      fail |= luma8x8_block(ctx, s, q);
    } else {
      for (int j = 0; j < 4 && !fail; ++j) fail |= luma4x4_block(ctx, s, 4 * q + j);
    }
    if (fail) return fail;
  }
  return chroma_residual(ctx, s);
}

int avcdec_residual_i16x16_cavlc(AvcContext* ctx, AvcSliceState* s) {
  AvcMbContext* cur = s->nb[kAvcNbCurrent];
  int fail = luma_dc_i16x16(ctx, s);
  if (fail) return fail;
  const bool ac = (s->work.coded_block_pattern & 15) != 0;
  for (int b = 0; b < 16; ++b) {
    if (ac) {
      fail |= luma_ac_i16x16(ctx, s, b);
      if (fail) return fail;
    } else {
      cur->total_coeff[b] = 0;
      avcdec_fill_dc_block(s->work.luma_residual + avcdec_luma4x4_offset[b]);
    }
  }
  return chroma_residual(ctx, s);
}

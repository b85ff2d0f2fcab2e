// The CAVLC slice-data loops of I and P slices and the CAVLC macroblock layer:
// mb_type, the prediction syntax, coded_block_pattern, transform_size_8x8_flag
// and mb_qp_delta, then the residual and the reconstruction driver.
#include "avcdec/syntax/mb_layer_cavlc.h"

#include <cstring>

#include "avcdec/syntax/cavlc_residual.h"
#include "avcdec/syntax/context.h"
#include "avcdec/syntax/inter_mb.h"
#include "avcdec/syntax/intra_mb.h"
#include "avcdec/syntax/mb_walk.h"
#include "avcdec/syntax/slice_data.h"

namespace {

#include "avcdec/syntax/cavlc_tables.inc"

constexpr uint32_t kMaxIntraSliceMbType = 25;
// Partitions per sub-macroblock, indexed by sub_mb_type 0..3; this sets how many mvd pairs each
// quadrant reads.
constexpr int kSubMbPartCount[4] = {1, 2, 2, 4};
// mb_type of a P slice in 0..30: values below the intra offset are inter types, the rest fold into
// the intra path.
constexpr uint32_t kMaxPSliceMbType = 30;
// mb_qp_delta accepted in -26..25; anything outside fails the macroblock before the running QP
// changes.
constexpr int kMinQpDelta = -26;
constexpr int kMaxQpDelta = 25;

// mb_qp_delta and the macroblock's QPs; false when the delta is out of range.
bool update_qp(AvcContext* ctx, AvcSliceState* s) {
  const int32_t delta = avcdec_read_se(&ctx->reader);
  if (delta < kMinQpDelta || delta > kMaxQpDelta) return false;
  // Adding 52 keeps the sum non-negative before the modulo, so QP wraps into 0..51: running 50
  // with delta 5 gives 107 % 52 = 3, and running 0 with delta -26 gives 26.
  s->running_qp = (s->running_qp + delta + 52) % 52;
  // The running QP carries to the next macroblock's prediction as well as into the current record.
  avcdec_set_mb_qp(ctx, s->nb[kAvcNbCurrent], s->running_qp);
  return true;
}

// coded_block_pattern, then mb_qp_delta when anything is coded.
bool read_cbp_and_qp(AvcContext* ctx, AvcSliceState* s, const uint8_t* column) {
  const uint32_t code = avcdec_read_ue(&ctx->reader);
  // Only codes 0..47 index the 48-entry pattern column; larger codes would read past it.
  if (code > 47) return false;
  s->work.coded_block_pattern = column[code];
  if (s->work.coded_block_pattern != 0) return update_qp(ctx, s);
  // No delta is read when nothing is coded, but the record is still written because the row
  // records are reused row after row.
  avcdec_set_mb_qp(ctx, s->nb[kAvcNbCurrent], s->running_qp);
  return true;
}

bool read_chroma_mode(AvcContext* ctx, AvcSliceState* s) {
  const uint32_t mode = avcdec_read_ue(&ctx->reader);
  // The low two bits are kept even for an out-of-range mode so the stored value stays in 0..3; the
  // false return then fails the macroblock.
  s->work.intra_chroma_pred_mode = int32_t(mode & 3);
  return mode <= 3;
}

}  // namespace

int avcdec_parse_mb_pred_inxn(AvcContext* ctx, AvcSliceState* s) {
  AvcBitReader* r = &ctx->reader;
  AvcMbContext* cur = s->nb[kAvcNbCurrent];
  // The flag is present only when the slice allows the 8x8 transform; otherwise the macroblock
  // uses 4x4 blocks.
  cur->transform_size_8x8 = ctx->slice.transform_8x8_mode_flag ? int32_t(avcdec_read_bits(1, r)) : 0;
  const int blocks = cur->transform_size_8x8 ? 4 : 16;
  for (int b = 0; b < blocks; ++b) {
    s->work.prev_intra_pred_mode_flag[b] = int32_t(avcdec_read_bits(1, r));
    // A remaining mode of 3 bits follows only when the predicted mode is not used.
    if (!s->work.prev_intra_pred_mode_flag[b]) s->work.rem_intra_pred_mode[b] = int32_t(avcdec_read_bits(3, r));
  }
  if (!read_chroma_mode(ctx, s)) return 1;
  return read_cbp_and_qp(ctx, s, kCbpIntra) ? 0 : 1;
}

int avcdec_parse_mb_pred_i16x16(AvcContext* ctx, AvcSliceState* s) {
  // m is the I-slice mb_type. For m = 14: mode (13) % 4 = 1, pattern 16 * ((13 / 4) % 3) = 0 plus
  // 15 = 15. For m = 7: mode 2, pattern 16 * 1 = 16, chroma only.
  const int m = s->nb_motion[kAvcNbCurrent]->mb_type - kAvcMbTypeINxN;  // 1..24
  s->work.intra16x16_pred_mode = (m - 1) % 4;
  s->work.coded_block_pattern = 16 * (((m - 1) / 4) % 3) + (m >= 13 ? 15 : 0);
  // Intra_16x16 never uses the 8x8 transform; the reused record must be cleared.
  s->nb[kAvcNbCurrent]->transform_size_8x8 = 0;
  if (!read_chroma_mode(ctx, s)) return 1;
  // Unlike the other types, Intra_16x16 reads mb_qp_delta unconditionally.
  return update_qp(ctx, s) ? 0 : 1;
}

namespace {

// ref_idx_l0 of a P macroblock: absent with one reference, one inverted bit
// with two, else ue(v) kept inside the 32 list positions.
int read_ref_idx(AvcBitReader* r, uint32_t active_minus1) {
  if (active_minus1 == 0) return 0;
  // With two references ref_idx is a single bit read inverted: bit 1 gives 0, bit 0 gives 1.
  if (active_minus1 == 1) return avcdec_read_bits(1, r) ? 0 : 1;
  // The mask keeps the index inside the 32 list positions whatever the code value.
  return int(avcdec_read_ue(r) & 31);
}

// The inter tail: coded_block_pattern, transform_size_8x8_flag, mb_qp_delta.
bool read_inter_tail(AvcContext* ctx, AvcSliceState* s, bool transform_8x8_allowed) {
  AvcBitReader* r = &ctx->reader;
  const uint32_t code = avcdec_read_ue(r);
  if (code > 47) return false;
  s->work.coded_block_pattern = kCbpInter[code];
  AvcMbContext* cur = s->nb[kAvcNbCurrent];
  // Cleared first because the record may still hold the previous macroblock's flag.
  cur->transform_size_8x8 = 0;
  // The flag is read only when the slice allows it, some luma 8x8 block is coded and the caller's
  // partitioning allows an 8x8 transform.
  if (ctx->slice.transform_8x8_mode_flag && (s->work.coded_block_pattern & 15) && transform_8x8_allowed) {
    cur->transform_size_8x8 = int32_t(avcdec_read_bits(1, r));
  }
  if (s->work.coded_block_pattern != 0) return update_qp(ctx, s);
  avcdec_set_mb_qp(ctx, cur, s->running_qp);
  return true;
}

}  // namespace

int avcdec_parse_mb_pred_p16x16(AvcContext* ctx, AvcSliceState* s, AvcInterMbSyntax* syntax) {
  AvcBitReader* r = &ctx->reader;
  const uint32_t active_minus1 = ctx->slice.num_ref_idx_l0_active_minus1;
  const int ref = read_ref_idx(r, active_minus1);
  syntax->ref_idx[0] = int8_t(ref);
  syntax->mvd_x[0] = int16_t(avcdec_read_se(r));
  syntax->mvd_y[0] = int16_t(avcdec_read_se(r));
  const bool tail = read_inter_tail(ctx, s, true);
  // The range check comes after the tail is read. With three references (active_minus1 2) a coded
  // 5 gives ref 5 > 2 and fails.
  return (uint32_t(ref) > active_minus1 || !tail) ? 1 : 0;
}

int avcdec_parse_mb_pred_p2(AvcContext* ctx, AvcSliceState* s, AvcInterMbSyntax* syntax) {
  AvcBitReader* r = &ctx->reader;
  // Both ref_idx are read before either mvd, in the order the syntax sends them.
  for (int i = 0; i < 2; ++i) syntax->ref_idx[i] = int8_t(read_ref_idx(r, ctx->slice.num_ref_idx_l0_active_minus1));
  for (int i = 0; i < 2; ++i) {
    syntax->mvd_x[i] = int16_t(avcdec_read_se(r));
    syntax->mvd_y[i] = int16_t(avcdec_read_se(r));
  }
  return read_inter_tail(ctx, s, true) ? 0 : 1;
}

int avcdec_parse_sub_mb_pred(AvcContext* ctx, AvcSliceState* s, AvcInterMbSyntax* syntax) {
  AvcBitReader* r = &ctx->reader;
  int fail = 0;
  bool all_8x8 = true;
  for (int q = 0; q < 4; ++q) {
    const uint32_t sub = avcdec_read_ue(r);
    // Reading continues after an out-of-range sub type so the failure is returned only at the end;
    // the mask keeps the table index in range.
    if (sub > 3) fail = 1;
    syntax->sub_mb_type[q] = int32_t(sub & 3);
    // The 8x8 transform flag is offered only when every quadrant is a single 8x8 partition.
    all_8x8 = all_8x8 && (sub & 3) == 0;
  }
  // P_8x8ref0 sends no ref_idx; all four are 0.
  const bool ref0 = s->nb_motion[kAvcNbCurrent]->mb_type == kAvcMbTypeP8x8Ref0;
  for (int q = 0; q < 4; ++q) {
    syntax->ref_idx[q] = ref0 ? 0 : int8_t(read_ref_idx(r, ctx->slice.num_ref_idx_l0_active_minus1));
  }
  for (int q = 0; q < 4; ++q) {
    for (int part = 0; part < kSubMbPartCount[syntax->sub_mb_type[q]]; ++part) {
      // Quadrant 2, part 1 lands at index 9; unused slots keep the zeroed values.
      syntax->mvd_x[4 * q + part] = int16_t(avcdec_read_se(r));
      syntax->mvd_y[4 * q + part] = int16_t(avcdec_read_se(r));
    }
  }
  if (!read_inter_tail(ctx, s, all_8x8)) fail = 1;
  return fail;
}

// The residual step's failure value; data that ran past the slice counts as
// residual syntax out of range.
static int residual_failure(const AvcContext* ctx, int residual) {
  // A nonzero residual value wins; otherwise a reader that ran out marks residual syntax.
  return residual != 0 ? residual : ctx->reader.failed ? int(kAvcResidualSyntax) : 0;
}

// Folds the failure values of one macroblock's steps into slice-data bits.
static int32_t mb_result(int parse, int residual, int driver) {
  int32_t bits = 0;
  if (parse) bits |= AVCDEC_SLICE_DATA_PRED;
  if (residual & kAvcResidualSyntax) bits |= AVCDEC_SLICE_DATA_RESIDUAL;
  if (residual & kAvcResidualToken) bits |= AVCDEC_SLICE_DATA_TOKEN;
  if (driver) bits |= AVCDEC_SLICE_DATA_INTRA_EDGE;
  return bits;
}

// One intra macroblock of type code 23..48 (mb_type already read).
int32_t avcdec_macroblock_intra_cavlc(AvcContext* ctx, AvcSliceState* s, int32_t code) {
  AvcMbMotion* motion = s->nb_motion[kAvcNbCurrent];
  motion->mb_type = code;
  // I_PCM returns whatever the PCM step returns, with no prediction syntax or residual.
  if (code == kAvcMbTypeIPcm) return avcdec_mb_pcm(ctx, s);
  if (code == kAvcMbTypeINxN) {
    if (avcdec_parse_mb_pred_inxn(ctx, s)) return mb_result(1, 0, 0);
    const int residual = residual_failure(ctx, avcdec_residual_cavlc(ctx, s));
    if (residual) return mb_result(0, residual, 0);
    // The driver follows the transform flag set during parsing.
    const int driver = s->nb[kAvcNbCurrent]->transform_size_8x8 ? avcdec_mb_intra8x8(ctx, s)
                                                                  : avcdec_mb_intra4x4(ctx, s);
    return mb_result(0, 0, driver);
  }
  if (avcdec_parse_mb_pred_i16x16(ctx, s)) return mb_result(1, 0, 0);
  const int residual = residual_failure(ctx, avcdec_residual_i16x16_cavlc(ctx, s));
  if (residual) return mb_result(0, residual, 0);
  return mb_result(0, 0, avcdec_mb_intra16x16(ctx, s));
}

namespace {

// I slice: one macroblock after another until the data or the picture ends.
int32_t slice_data_i(AvcContext* ctx, AvcSliceState* s) {
  for (;;) {
    const uint32_t mb_type = avcdec_read_ue(&ctx->reader);
    // A failed read and an out-of-range type both stop the slice as a prediction failure.
    if (mb_type > kMaxIntraSliceMbType || ctx->reader.failed) return AVCDEC_SLICE_DATA_PRED;
    const int32_t bits = avcdec_macroblock_intra_cavlc(ctx, s, int32_t(mb_type) + kAvcMbTypeINxN);
    if (bits != 0) return bits;
    // kAvcMbNotOwned means nothing was stored; end 1 means the picture's last macroblock was
    // stored.
    const int end = avcdec_mb_finish(ctx, s);
    if (end == kAvcMbNotOwned) return AVCDEC_SLICE_DATA_OUTSIDE;
    // Counted only after the macroblock has been stored.
    ctx->mbs_decoded += 1;
    // A slice ends normally at the picture end or when no more RBSP data remains.
    if (end || !avcdec_more_rbsp_data(&ctx->reader)) return 0;
  }
}

// A coded inter macroblock (type code 18..22): prediction syntax, residual, driver.
int32_t macroblock_inter_cavlc(AvcContext* ctx, AvcSliceState* s, int32_t code) {
  s->nb_motion[kAvcNbCurrent]->mb_type = code;
  // Zeroed so that entries a partitioning does not fill stay 0 for the driver.
  AvcInterMbSyntax syntax{};
  int parse;
  if (code == kAvcMbTypeP16x16) {
    parse = avcdec_parse_mb_pred_p16x16(ctx, s, &syntax);
  } else if (code == kAvcMbTypeP16x8 || code == kAvcMbTypeP8x16) {
    parse = avcdec_parse_mb_pred_p2(ctx, s, &syntax);
  } else {
    parse = avcdec_parse_sub_mb_pred(ctx, s, &syntax);
  }
  // A prediction-syntax failure returns its bit directly, skipping the residual.
  if (parse) return AVCDEC_SLICE_DATA_PRED;
  const int residual = residual_failure(ctx, avcdec_residual_cavlc(ctx, s));
  if (residual) return mb_result(0, residual, 0);
  avcdec_inter_mb(ctx, s, code, &syntax);
  return 0;
}

// A coded macroblock of a P slice.
int32_t macroblock_cavlc_p(AvcContext* ctx, AvcSliceState* s) {
  const uint32_t mb_type = avcdec_read_ue(&ctx->reader);
  if (mb_type > kMaxPSliceMbType || ctx->reader.failed) return AVCDEC_SLICE_DATA_BAD_P_TYPE;
  const int32_t code = int32_t(mb_type) + kAvcMbTypeP16x16;
  // Type codes at or past kAvcMbTypeFirstIntra take the intra path: mb_type 5 gives code 23.
  if (code >= kAvcMbTypeFirstIntra) return avcdec_macroblock_intra_cavlc(ctx, s, code);
  return macroblock_inter_cavlc(ctx, s, code);
}

// P slice: skip runs and coded macroblocks until the data or the picture ends.
int32_t slice_data_p(AvcContext* ctx, AvcSliceState* s) {
  for (;;) {
    // Every coded macroblock of a P slice is preceded by mb_skip_run, which may be 0.
    const uint32_t skip_run = avcdec_read_ue(&ctx->reader);
    if (ctx->reader.failed) return AVCDEC_SLICE_DATA_OUTSIDE;
    // Compared as a remainder so that a huge run cannot wrap the address.
    const uint32_t remaining = ctx->slice.pic_size_in_mbs - uint32_t(s->work.curr_mb_addr);
    // With 99 macroblocks and the walk at 97, two remain: a run of 3 fails, a run of 2 ends on the
    // finish step's end flag.
    if (skip_run > remaining) return AVCDEC_SLICE_DATA_OUTSIDE;
    for (uint32_t i = 0; i < skip_run; ++i) {
      // Records are set before the skip driver runs so that it sees the zero pattern and running
      // QP.
      avcdec_mb_skipped_records(ctx, s);
      avcdec_mb_p_skip(ctx, s);
      const int end = avcdec_mb_finish(ctx, s);
      if (end == kAvcMbNotOwned) return AVCDEC_SLICE_DATA_OUTSIDE;
      ctx->mbs_decoded += 1;
      if (end) return 0;
    }
    // A slice may end right after a skip run with no coded macroblock.
    if (!avcdec_more_rbsp_data(&ctx->reader)) return 0;
    const int32_t bits = macroblock_cavlc_p(ctx, s);
    if (bits != 0) return bits;
    const int end = avcdec_mb_finish(ctx, s);
    if (end == kAvcMbNotOwned) return AVCDEC_SLICE_DATA_OUTSIDE;
    ctx->mbs_decoded += 1;
    if (end || !avcdec_more_rbsp_data(&ctx->reader)) return 0;
  }
}

}  // namespace

int32_t avcdec_slice_data_cavlc(AvcContext* ctx) {
  AvcSliceState state;
  // The state starts as all zero bytes; init then sets position, placeholders, neighbours and QP.
  std::memset(&state, 0, sizeof(state));
  const int32_t init = avcdec_slice_data_init(ctx, &state);
  if (init != 0) return init;
  // SP and SI slices (coded types 3, 4, 8, 9) decode no macroblock.
  if (ctx->slice.mbaff_frame_flag || ctx->slice.slice_type_raw % 5 >= 3) return 0;
  if (ctx->slice.slice_type == AVCDEC_SLICE_I) return slice_data_i(ctx, &state);
  if (ctx->slice.slice_type == AVCDEC_SLICE_P) return slice_data_p(ctx, &state);
  // Any other slice type decodes no macroblock and reports no failure.
  return 0;
}

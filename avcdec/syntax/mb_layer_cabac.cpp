// The macroblock layer of CABAC I and P slices, joined to the CABAC slice loop
// through its hooks: mb_type, the prediction syntax, coded_block_pattern,
// transform_size_8x8_flag and mb_qp_delta, the CABAC residual, then the same
// intra and inter drivers and end-of-macroblock step as CAVLC slices.
#include "avcdec/syntax/mb_layer_cabac.h"

#include <cstring>

#include "avcdec/syntax/cabac_residual.h"
#include "avcdec/syntax/cabac_slice_loop.h"
#include "avcdec/syntax/context.h"
#include "avcdec/syntax/inter_mb.h"
#include "avcdec/syntax/intra_mb.h"
#include "avcdec/syntax/mb_walk.h"
#include "avcdec/syntax/slice_data.h"

namespace {

// 256 luma bytes followed by 64 Cb and 64 Cr bytes, taken straight from the engine's buffer.
constexpr int kPcmBytes = 384;
// mb_qp_delta values outside -26..25 make read_qp_delta fail, and the macroblock is rejected with
// AVCDEC_SLICE_DATA_PRED.
constexpr int kMinQpDelta = -26;
constexpr int kMaxQpDelta = 25;

// Passed to every hook as the user pointer. prev_qp_delta_nonzero carries into the next
// macroblock's mb_qp_delta decode whether the last one was nonzero; skips, PCM and macroblocks
// without the element reset it to 0.
struct CabacSlice {
  AvcContext* ctx;
  AvcSliceState* s;
  AvcCabacMb mb;
  int prev_qp_delta_nonzero;
  // Prediction syntax of the current inter macroblock. Cleared once per slice
  // rather than per macroblock: each partition syntax writes every entry the
  // inter driver reads for its shape.
  AvcInterMbSyntax syntax;
};

// Rebuilds the view of the current, left and above records from the slice state; the returned
// pointer stays valid until the next call overwrites c->mb.
const AvcCabacMb* current_mb(void* user) {
  CabacSlice* c = static_cast<CabacSlice*>(user);
  AvcSliceState* s = c->s;
  c->mb = AvcCabacMb{s->nb[kAvcNbCurrent],       s->nb[kAvcNbLeft],       s->nb[kAvcNbAbove],
                     s->nb_motion[kAvcNbCurrent], s->nb_motion[kAvcNbLeft], s->nb_motion[kAvcNbAbove]};
  return &c->mb;
}

// P_Skip: no syntax beyond the flag; the loop asked for the records before it.
void skipped_mb(void* user) {
  // Records come first, then the CABAC skip marks, then the P_Skip prediction. The mb_qp_delta
  // context is reset because a skipped macroblock carries no delta.
  CabacSlice* c = static_cast<CabacSlice*>(user);
  avcdec_mb_skipped_records(c->ctx, c->s);
  avcdec_cabac_mark_skipped(c->mb.cur);
  c->prev_qp_delta_nonzero = 0;
  avcdec_mb_p_skip(c->ctx, c->s);
}

// Only macroblocks whose finish step does not report kAvcMbNotOwned are counted; the end code is
// passed back unchanged either way.
int finish_mb(void* user) {
  CabacSlice* c = static_cast<CabacSlice*>(user);
  const int end = avcdec_mb_finish(c->ctx, c->s);
  if (end == kAvcMbNotOwned) return end;
  c->ctx->mbs_decoded += 1;
  return end;
}

// The PCM samples lie byte-aligned at the engine's position; the engine restarts after them.
int32_t pcm_mb(CabacSlice* c, AvcCabac* cabac) {
  AvcCabacEngine* e = &cabac->engine;
  // pos is compared with size first so that size - pos cannot wrap. Example: size 1000, pos 700
  // leaves 300 bytes, fewer than 384, so it fails.
  if (e->pos > e->size || e->size - e->pos < uint32_t(kPcmBytes)) return AVCDEC_SLICE_DATA_RESIDUAL;
  uint8_t* p = c->s->samples_bytes();
  const uint8_t* src = e->data + e->pos;
  for (int y = 0; y < 16; ++y) {
    // Luma arrives in raster order and is scattered through avcdec_luma_position; each chroma
    // plane is one contiguous 64-byte copy.
    for (int x = 0; x < 16; ++x) p[avcdec_luma_position(x, y)] = *src++;
  }
  std::memcpy(p + AVC_POS_CB, src, 64);
  std::memcpy(p + AVC_POS_CR, src + 64, 64);
  e->pos += kPcmBytes;
  // The engine is restarted only after pos has moved past the samples, so its next decision reads
  // the bytes that follow them.
  avcdec_cabac_init_engine(cabac);
  avcdec_mb_pcm_records(c->ctx, c->s);
  avcdec_cabac_mark_pcm(c->mb.cur);
  c->prev_qp_delta_nonzero = 0;
  return 0;
}

bool read_qp_delta(CabacSlice* c, AvcCabac* cabac) {
  const int delta = avcdec_cabac_mb_qp_delta(cabac, c->prev_qp_delta_nonzero);
  c->prev_qp_delta_nonzero = delta != 0;
  // The nonzero flag is updated before the range check, so it reflects even a delta that is then
  // rejected.
  if (delta < kMinQpDelta || delta > kMaxQpDelta) return false;
  // Adding 52 keeps the sum nonnegative before the modulo. Example: 40 + 25 + 52 = 117, and 117 %
  // 52 = 13.
  c->s->running_qp = (c->s->running_qp + delta + 52) % 52;
  return true;
}

// Reads the QPs from the current record, so it must be called after avcdec_set_mb_qp.
AvcCabacResidual residual_target(AvcContext* ctx, AvcSliceState* s, int intra) {
  const AvcMbContext* cur = s->nb[kAvcNbCurrent];
  return AvcCabacResidual{s->work.luma_residual, s->work.cb_residual, s->work.cr_residual, &ctx->dequant,
                          ctx->dsp.itrans4x4,    ctx->dsp.itrans8x8,  cur->qp_y,          cur->qp_cb,
                          cur->qp_cr,            intra,               int(ctx->slice.field_pic_flag)};
}

// A coded inter macroblock (type code 18..21).
int32_t inter_mb(CabacSlice* c, AvcCabac* cabac, int32_t code) {
  AvcContext* ctx = c->ctx;
  AvcSliceState* s = c->s;
  AvcMbContext* cur = c->mb.cur;
  const uint32_t active_minus1 = ctx->slice.num_ref_idx_l0_active_minus1;
  AvcInterMbSyntax& syntax = c->syntax;
  int8_t* ref_idx = syntax.ref_idx;
  int16_t* mvd_x = syntax.mvd_x;
  int16_t* mvd_y = syntax.mvd_y;
  // Stays true for the 16x16, 16x8 and 8x16 shapes. For P_8x8 the OR masked with 3 is 0 only when
  // every quadrant's sub_mb_type is 0 (8x8).
  bool all_8x8 = true;
  switch (code) {
    case kAvcMbTypeP16x16: avcdec_cabac_mb_pred_16x16(cabac, &c->mb, active_minus1, ref_idx, mvd_x, mvd_y); break;
    case kAvcMbTypeP16x8: avcdec_cabac_mb_pred_16x8(cabac, &c->mb, active_minus1, ref_idx, mvd_x, mvd_y); break;
    case kAvcMbTypeP8x16: avcdec_cabac_mb_pred_8x16(cabac, &c->mb, active_minus1, ref_idx, mvd_x, mvd_y); break;
    default:
      avcdec_cabac_mb_pred_8x8(cabac, &c->mb, active_minus1, syntax.sub_mb_type, ref_idx, mvd_x, mvd_y);
      all_8x8 =
          ((syntax.sub_mb_type[0] | syntax.sub_mb_type[1] | syntax.sub_mb_type[2] | syntax.sub_mb_type[3]) & 3) == 0;
      break;
  }
  const int cbp = avcdec_cabac_coded_block_pattern(cabac, &c->mb);
  s->work.coded_block_pattern = cbp;
  cur->coded_block_pattern = cbp;
  // Inter macroblocks record chroma mode 0, the value later neighbours read from this record.
  cur->intra_chroma_pred_mode = 0;
  cur->transform_size_8x8 = 0;
  // One branch for the three conditions: together they are as good as random.
  if (uint32_t(ctx->slice.transform_8x8_mode_flag != 0) & uint32_t((cbp & 15) != 0) & uint32_t(all_8x8)) {
    cur->transform_size_8x8 = avcdec_cabac_transform_size_8x8_flag(cabac, &c->mb);
  }
  // mb_qp_delta is present only when some block is coded; otherwise the next macroblock's context
  // must see a zero delta.
  if (cbp != 0) {
    if (!read_qp_delta(c, cabac)) return AVCDEC_SLICE_DATA_PRED;
  } else {
    c->prev_qp_delta_nonzero = 0;
  }
  avcdec_set_mb_qp(ctx, cur, s->running_qp);
  const AvcCabacResidual res = residual_target(ctx, s, 0);
  avcdec_cabac_residual(cabac, &c->mb, &res, cbp, cur->transform_size_8x8);
  // The inter driver needs the residual already decoded into the work area, so it runs last.
  avcdec_inter_mb(ctx, s, code, &syntax);
  return 0;
}

int32_t coded_mb(void* user, AvcCabac* cabac) {
  CabacSlice* c = static_cast<CabacSlice*>(user);
  AvcContext* ctx = c->ctx;
  AvcSliceState* s = c->s;
  // Refreshes c->mb here because the loop requests it only before a skip flag.
  current_mb(c);  // the loop asks for the records only before a skip flag
  AvcMbContext* cur = c->mb.cur;
  const int32_t code = avcdec_cabac_mb_type(cabac, &c->mb, ctx->slice.slice_type);
  // Accepts codes from P16x16 through I_PCM except P8x8Ref0; anything else ends the slice with
  // AVCDEC_SLICE_DATA_PRED.
  if (code < kAvcMbTypeP16x16 || code > kAvcMbTypeIPcm || code == kAvcMbTypeP8x8Ref0) return AVCDEC_SLICE_DATA_PRED;
  c->mb.cur_motion->mb_type = code;
  if (code < kAvcMbTypeFirstIntra) return inter_mb(c, cabac, code);
  // Intra macroblocks zero their stored mvd so that later neighbours' mvd contexts see 0.
  avcdec_cabac_clear_mvd(cur);
  if (code == kAvcMbTypeIPcm) return pcm_mb(c, cabac);

  int cbp;
  if (code == kAvcMbTypeINxN) {
    cur->transform_size_8x8 =
        ctx->slice.transform_8x8_mode_flag ? avcdec_cabac_transform_size_8x8_flag(cabac, &c->mb) : 0;
    // One prev/rem pair per 8x8 block with the 8x8 transform, otherwise one per 4x4 block.
    const int blocks = cur->transform_size_8x8 ? 4 : 16;
    for (int b = 0; b < blocks; ++b) {
      s->work.prev_intra_pred_mode_flag[b] = avcdec_cabac_prev_intra_pred_mode_flag(cabac);
      if (!s->work.prev_intra_pred_mode_flag[b]) s->work.rem_intra_pred_mode[b] = avcdec_cabac_rem_intra_pred_mode(cabac);
    }
    s->work.intra_chroma_pred_mode = avcdec_cabac_intra_chroma_pred_mode(cabac, &c->mb) & 3;
    cur->intra_chroma_pred_mode = s->work.intra_chroma_pred_mode;
    cbp = avcdec_cabac_coded_block_pattern(cabac, &c->mb);
  } else {
    // For m = 14: the prediction mode is 13 % 4 = 1, the chroma part is (13 / 4) % 3 = 0 and the
    // luma part is 15, so cbp = 15.
    const int m = code - kAvcMbTypeINxN;
    s->work.intra16x16_pred_mode = (m - 1) % 4;
    cbp = 16 * (((m - 1) / 4) % 3) + (m >= 13 ? 15 : 0);
    cur->transform_size_8x8 = 0;
    s->work.intra_chroma_pred_mode = avcdec_cabac_intra_chroma_pred_mode(cabac, &c->mb) & 3;
    cur->intra_chroma_pred_mode = s->work.intra_chroma_pred_mode;
  }
  s->work.coded_block_pattern = cbp;
  cur->coded_block_pattern = cbp;
  // I_16x16 always carries mb_qp_delta; I_NxN carries it only with a nonzero cbp.
  if (cbp != 0 || code != kAvcMbTypeINxN) {
    if (!read_qp_delta(c, cabac)) return AVCDEC_SLICE_DATA_PRED;
  } else {
    c->prev_qp_delta_nonzero = 0;
  }
  avcdec_set_mb_qp(ctx, cur, s->running_qp);

  const AvcCabacResidual res = residual_target(ctx, s, 1);
  int driver;
  if (code == kAvcMbTypeINxN) {
    avcdec_cabac_residual(cabac, &c->mb, &res, cbp, cur->transform_size_8x8);
    driver = cur->transform_size_8x8 ? avcdec_mb_intra8x8(ctx, s) : avcdec_mb_intra4x4(ctx, s);
  } else {
    avcdec_cabac_residual_i16x16(cabac, &c->mb, &res, cbp);
    driver = avcdec_mb_intra16x16(ctx, s);
  }
  // The residual has already been consumed by this point, so an unavailable-neighbour mode only
  // changes the status.
  return driver ? AVCDEC_SLICE_DATA_INTRA_EDGE : 0;
}

}  // namespace

int32_t avcdec_slice_data_cabac(AvcContext* ctx) {
  AvcSliceState state;
  // The state is zeroed before init fills it.
  std::memset(&state, 0, sizeof(state));
  const int32_t init = avcdec_slice_data_init(ctx, &state);
  if (init != 0) return init;
  // SP and SI slices (coded types 3, 4, 8, 9) decode no macroblock.
  if (ctx->slice.mbaff_frame_flag || ctx->slice.slice_type_raw % 5 >= 3) return 0;
  if (ctx->slice.slice_type != AVCDEC_SLICE_I && ctx->slice.slice_type != AVCDEC_SLICE_P) return 0;
  // No mvd of an earlier slice or picture may feed a context increment.
  for (int row = 0; row < 2; ++row) {
    // Both context rows are cleared across the full max_width_mbs, not only the current picture's
    // width.
    for (uint32_t x = 0; x < ctx->max_width_mbs; ++x) avcdec_cabac_clear_mvd(&ctx->mb_context_rows[row][x]);
  }
  AvcCabac cabac;
  // The engine starts after the header bits, over the byte length of the reader's limit, with the
  // slice's initial QP and cabac_init_idc.
  avcdec_cabac_start_slice(&cabac, ctx->reader.buffer, ctx->reader.limit_bits >> 3, ctx->slice.header_bits,
                           ctx->slice.slice_type, state.running_qp, ctx->slice.cabac_init_idc);
  CabacSlice c{ctx, &state, {}, 0, {}};
  const AvcCabacSliceHooks hooks{&c, current_mb, skipped_mb, coded_mb, finish_mb};
  // The loop drives the hooks macroblock by macroblock; its status is the slice's result.
  const AvcCabacSliceResult result = avcdec_cabac_slice_loop(&cabac, ctx->slice.slice_type, &hooks);
  return result.status;
}

// The walk over a slice's macroblocks, shared by both entropy coders: position,
// neighbour pointers and availability; saving the unfiltered edges, deblocking or
// storing the macroblock, advancing.
#include "avcdec/syntax/mb_walk.h"

#include <cstring>
#include <utility>

#include "avcdec/recon/deblock_filter.h"
#include "avcdec/syntax/context.h"
#include "avcdec/syntax/slice_data.h"
#include "avcdec/syntax/slice_workers.h"

namespace {

#include "avcdec/syntax/cavlc_tables.inc"

uint8_t chroma_qp(int qp_y, int offset) {
  int qpi = qp_y + offset;
  qpi = qpi < 0 ? 0 : qpi > 51 ? 51 : qpi;
  return kChromaQp[qpi];
}

// Points the six neighbour pointers at the records around (mb_x, mb_y) and
// marks the current macroblock available. Every neighbour outside the
// picture is the placeholder; the row above is unavailable in the first row
// whatever the records say.
inline __attribute__((always_inline)) void set_neighbours(AvcContext* ctx, AvcSliceState* s) {
  const int x = s->work.mb_x;
  const bool left = x > 0;
  const bool above = s->work.mb_y > 0;
  const bool above_right = above && x < int(ctx->slice.pic_width_in_mbs) - 1;
  const bool above_left = above && left;
  AvcMbContext* const placeholder = &s->placeholder;
  AvcMbMotion* const placeholder_motion = &s->placeholder_motion;
  AvcMbContext* const current = ctx->mb_context_rows[1] + x;
  AvcMbMotion* const current_m = ctx->mb_motion_rows[1] + x;
  AvcMbContext* const up = ctx->mb_context_rows[0] + x;
  AvcMbMotion* const up_m = ctx->mb_motion_rows[0] + x;
  s->nb[kAvcNbLeft] = left ? current - 1 : placeholder;
  s->nb_motion[kAvcNbLeft] = left ? current_m - 1 : placeholder_motion;
  s->nb[kAvcNbAbove] = above ? up : placeholder;
  s->nb_motion[kAvcNbAbove] = above ? up_m : placeholder_motion;
  s->nb[kAvcNbAboveRight] = above_right ? up + 1 : placeholder;
  s->nb_motion[kAvcNbAboveRight] = above_right ? up_m + 1 : placeholder_motion;
  s->nb[kAvcNbAboveLeft] = above_left ? up - 1 : placeholder;
  s->nb_motion[kAvcNbAboveLeft] = above_left ? up_m - 1 : placeholder_motion;
  s->nb[kAvcNbCurrent] = current;
  s->nb_motion[kAvcNbCurrent] = current_m;
  s->nb[kAvcNbPlaceholder] = placeholder;
  s->nb_motion[kAvcNbPlaceholder] = placeholder_motion;
  const int8_t field = int8_t(ctx->slice.field_pic_flag);
  current->available = 1;
  current->field = field;
  current_m->field = field;
}

// Column 7 of an 8x8 block of rows of 8 bytes, unrolled so that every byte
// is one load and one store at a fixed offset.
void last_column(const uint8_t* block, uint8_t* out) {
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y) out[y] = block[8 * y + 7];
}

}  // namespace

void avcdec_set_mb_qp(const AvcContext* ctx, AvcMbContext* mb, int qp_y) {
  mb->qp_y = uint8_t(qp_y);
  mb->qp_cb = chroma_qp(qp_y, ctx->active_pps.chroma_qp_index_offset);
  mb->qp_cr = chroma_qp(qp_y, ctx->active_pps.second_chroma_qp_index_offset);
}

void avcdec_mb_skipped_records(AvcContext* ctx, AvcSliceState* s) {
  AvcMbContext* cur = s->nb[kAvcNbCurrent];
  s->nb_motion[kAvcNbCurrent]->mb_type = kAvcMbTypePSkip;
  s->work.coded_block_pattern = 0;
  avcdec_set_mb_qp(ctx, cur, s->running_qp);
  std::memset(cur->coded, 0, sizeof(cur->coded));
  std::memset(cur->total_coeff, 0, sizeof(cur->total_coeff));
  std::memset(cur->cb_total_coeff, 0, sizeof(cur->cb_total_coeff));
  std::memset(cur->cr_total_coeff, 0, sizeof(cur->cr_total_coeff));
}

int32_t avcdec_slice_data_init(AvcContext* ctx, AvcSliceState* s) {
  const AvcSliceHeader& h = ctx->slice;
  if (h.pic_width_in_mbs == 0 || h.first_mb_in_slice >= h.pic_size_in_mbs) return AVCDEC_SLICE_DATA_OUTSIDE;
  std::memset(&s->placeholder, 0, sizeof(s->placeholder));
  std::memset(&s->placeholder_motion, 0, sizeof(s->placeholder_motion));
  std::memset(s->placeholder_motion.ref_idx_l0, 0xff, 8);
  s->work.mb_x = int32_t(h.first_mb_in_slice % h.pic_width_in_mbs);
  s->work.mb_y = int32_t(h.first_mb_in_slice / h.pic_width_in_mbs);
  s->work.curr_mb_addr = int32_t(h.first_mb_in_slice);
  const int32_t field = int32_t(h.field_pic_flag);
  const int32_t bottom = int32_t(h.bottom_field_flag);
  s->work.luma_row_offset = int32_t(ctx->luma_stride) * ((16 << field) * s->work.mb_y + bottom);
  s->work.chroma_row_offset = int32_t(ctx->luma_stride / 2) * ((8 << field) * s->work.mb_y + bottom);
  for (int row = 0; row < 2; ++row) {
    for (uint32_t x = 0; x < ctx->max_width_mbs; ++x) ctx->mb_context_rows[row][x].available = 0;
  }
  std::memset(s->work.strengths, 0, sizeof(s->work.strengths));
  set_neighbours(ctx, s);
  s->running_qp = 26 + ctx->active_pps.pic_init_qp_minus26 + h.slice_qp_delta;
  avcdec_set_mb_qp(ctx, s->nb[kAvcNbCurrent], s->running_qp);
  return 0;
}

int avcdec_mb_finish(AvcContext* ctx, AvcSliceState* s) {
  AvcMbWork& w = s->work;
  // Slices on workers store only the macroblocks they own, so that no two
  // write the same part of the picture.
  if (ctx->slice_worker != nullptr && !avcdec_worker_owns(ctx->slice_worker, uint32_t(w.curr_mb_addr))) {
    return kAvcMbNotOwned;
  }
  AvcMbContext* cur = s->nb[kAvcNbCurrent];
  uint8_t* p = w.samples.bytes;
  last_column(p + avcdec_luma_position(8, 0), w.left_luma);
  last_column(p + avcdec_luma_position(8, 8), w.left_luma + 8);
  // Row 15 is the last row of the two lower quadrants: two runs of 8 bytes.
  std::memcpy(cur->bottom_luma, p + avcdec_luma_position(0, 15), 8);
  std::memcpy(cur->bottom_luma + 8, p + avcdec_luma_position(8, 15), 8);
  last_column(p + AVC_POS_CB, w.left_cb);
  last_column(p + AVC_POS_CR, w.left_cr);
  std::memcpy(cur->bottom_cb, p + AVC_POS_CB + 56, 8);
  std::memcpy(cur->bottom_cr, p + AVC_POS_CR + 56, 8);

  const int field = int(ctx->slice.field_pic_flag);
  const uint32_t store = uint32_t(ctx->current_store);
  uint8_t* luma = store < kAvcMaxFrameStores ? ctx->store_y[store] : nullptr;
  uint8_t* cb = store < kAvcMaxFrameStores ? ctx->store_cb[store] : nullptr;
  uint8_t* cr = store < kAvcMaxFrameStores ? ctx->store_cr[store] : nullptr;
  if (luma != nullptr && cb != nullptr && cr != nullptr) {
    luma += w.luma_row_offset + 16 * w.mb_x;
    cb += w.chroma_row_offset + 8 * w.mb_x;
    cr += w.chroma_row_offset + 8 * w.mb_x;
    const int stride = int(ctx->luma_stride);
    if (ctx->slice.disable_deblocking_filter_idc == 1) {
      ctx->dsp.store_mb_luma(luma, p, stride << field);
      ctx->dsp.store_mb_chroma(cb, cr, p + AVC_POS_CB, p + AVC_POS_CR, (stride << field) / 2);
    } else {
      AvcDeblockMb mb{};
      mb.work_luma = p;
      mb.work_cb = p + AVC_POS_CB;
      mb.work_cr = p + AVC_POS_CR;
      mb.strengths = w.strengths;
      mb.current = cur;
      // Both edges are filtered against the records of the neighbours also when
      // they belong to an earlier slice (their strengths are 0 when that is not
      // wanted): the left and above pointers lead to the row records whenever
      // the macroblock is not on the picture's left or top edge.
      mb.left = s->nb[kAvcNbLeft];
      mb.top = s->nb[kAvcNbAbove];
      mb.picture_luma = luma;
      mb.picture_cb = cb;
      mb.picture_cr = cr;
      mb.luma_stride = stride;
      mb.field_pic = field;
      mb.filter_offset_a = 2 * ctx->slice.slice_alpha_c0_offset_div2;
      mb.filter_offset_b = 2 * ctx->slice.slice_beta_offset_div2;
      avcdec_deblock_macroblock(&ctx->dsp, &mb);
    }
  }

  w.curr_mb_addr += 1;
  const int width = int(ctx->slice.pic_width_in_mbs);
  if (w.mb_x == width - 1) {
    std::swap(ctx->mb_context_rows[0], ctx->mb_context_rows[1]);
    std::swap(ctx->mb_motion_rows[0], ctx->mb_motion_rows[1]);
    w.mb_y += 1;
    w.mb_x = 0;
    w.luma_row_offset += int32_t(ctx->luma_stride) << (4 + field);
    w.chroma_row_offset += int32_t(ctx->luma_stride) << (2 + field);
  } else {
    w.mb_x += 1;
  }
  if (w.mb_y >= int(ctx->slice.pic_height_in_mbs) || w.mb_x >= width) return 1;
  std::memset(w.strengths, 0, sizeof(w.strengths));
  set_neighbours(ctx, s);
  return 0;
}

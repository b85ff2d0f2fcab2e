// Intra macroblock drivers (Intra_4x4, Intra_8x8, Intra_16x16) and I_PCM:
// edge strengths for the deblocking filter, neighbour availability for intra
// prediction, the neighbour samples gathered into the sample area, the
// prediction modes, then the intra kernels block by block.
#include "avcdec/syntax/intra_mb.h"

#include <cstring>

#include "avcdec/recon/mb_samples.h"
#include "avcdec/syntax/context.h"
#include "avcdec/syntax/mb_walk.h"
#include "avcdec/syntax/picture_buffer.h"
#include "avcdec/syntax/slice_data.h"

namespace {

struct IntraAvailability {
  uint8_t a, b, c, d;
};

// A neighbour serves intra prediction when it was decoded in this slice and,
// with constrained intra prediction, is intra itself.
uint8_t usable(const AvcContext* ctx, const AvcSliceState* s, int n) {
  if (s->nb[n]->available == 0) return 0;
  if (ctx->active_pps.constrained_intra_pred_flag && s->nb_motion[n]->mb_type < kAvcMbTypeFirstIntra) return 0;
  return 1;
}

IntraAvailability availability(const AvcContext* ctx, const AvcSliceState* s) {
  return IntraAvailability{usable(ctx, s, kAvcNbLeft), usable(ctx, s, kAvcNbAbove), usable(ctx, s, kAvcNbAboveRight),
                           usable(ctx, s, kAvcNbAboveLeft)};
}

// Inner-edge strengths of an intra macroblock (x = 4, 8, 12 then y = 4, 8,
// 12, four segments each): 3 on every edge, with the 8x8 transform only on
// the edges at 8. Copied whole, as the transform flag changes from one
// macroblock to the next without a pattern a branch could learn.
constexpr uint8_t kIntraInnerStrengths[2][24] = {
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {0, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0},
};

// Edge strengths of an intra macroblock: 4 on the macroblock edges that are
// filtered (the top edge 3 in field pictures), the inner edges above.
void set_intra_strengths(const AvcContext* ctx, AvcSliceState* s, bool transform8x8) {
  const uint32_t idc = ctx->slice.disable_deblocking_filter_idc;
  if (idc == 1) return;
  uint8_t* bs = s->work.strengths;
  const bool left = s->work.mb_x > 0 && (idc != 2 || s->nb[kAvcNbLeft]->available);
  const bool top = s->work.mb_y > 0 && (idc != 2 || s->nb[kAvcNbAbove]->available);
  const uint32_t left_segments = left * 0x04040404u;
  const uint32_t top_segments = top * (4u - ctx->slice.field_pic_flag) * 0x01010101u;
  std::memcpy(bs + kAvcBsLeft, &left_segments, 4);
  std::memcpy(bs + kAvcBsTop, &top_segments, 4);
  std::memcpy(bs + kAvcBsInner, kIntraInnerStrengths[transform8x8 ? 1 : 0], 24);
}

// Neighbour samples and availability bytes; top_right is 0, 4 or 8 samples.
void gather_neighbours(AvcSliceState* s, const IntraAvailability& av, int top_right) {
  uint8_t* p = s->samples_bytes();
  const AvcMbContext* above = s->nb[kAvcNbAbove];
  const AvcMbContext* above_left = s->nb[kAvcNbAboveLeft];
  const AvcMbContext* above_right = s->nb[kAvcNbAboveRight];
  std::memcpy(p + AVC_POS_LEFT, s->work.left_luma, 16);
  std::memcpy(p + int(AVC_POS_CB) + AVC_CHROMA_LEFT, s->work.left_cb, 8);
  std::memcpy(p + int(AVC_POS_CR) + AVC_CHROMA_LEFT, s->work.left_cr, 8);
  std::memcpy(p + AVC_POS_TOP, above->bottom_luma, 16);
  std::memcpy(p + int(AVC_POS_CB) + AVC_CHROMA_TOP, above->bottom_cb, 8);
  std::memcpy(p + int(AVC_POS_CR) + AVC_CHROMA_TOP, above->bottom_cr, 8);
  p[AVC_POS_CORNER] = above_left->bottom_luma[15];
  p[int(AVC_POS_CB) + AVC_CHROMA_CORNER] = above_left->bottom_cb[7];
  p[int(AVC_POS_CR) + AVC_CHROMA_CORNER] = above_left->bottom_cr[7];
  for (int i = 0; i < top_right; ++i) {
    p[AVC_POS_TOP_RIGHT + i] = av.c ? above_right->bottom_luma[i] : above->bottom_luma[15];
  }
  p[AVC_POS_ONE] = 1;
  p[AVC_POS_AVAIL_TOP_LEFT] = av.d;
  p[AVC_POS_AVAIL_TOP] = av.b;
  p[AVC_POS_AVAIL_LEFT_Q2] = av.a;
  std::memset(p + AVC_POS_AVAIL_LEFT, av.a, 4);
}

constexpr uint8_t kBlockAt[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};
constexpr int block_x(int b) { return 2 * ((b >> 2) & 1) + (b & 1); }
constexpr int block_y(int b) { return 2 * (b >> 3) + ((b >> 1) & 1); }

// Mode a neighbour block contributes to the prediction of a mode: its own
// when it is an I_NxN macroblock, else DC.
int neighbour_mode(const AvcSliceState* s, int n, int block) {
  if (s->nb_motion[n]->mb_type != kAvcMbTypeINxN) return 2;
  return s->nb[n]->pred_modes[block];
}

int decoded_mode(int predicted, int prev_flag, int rem) {
  if (prev_flag) return predicted;
  return rem < predicted ? rem : rem + 1;
}

int chroma_failure(const AvcSliceState* s, const IntraAvailability& av, bool check_plane) {
  const int mode = s->work.intra_chroma_pred_mode;
  if (mode == 1 && !av.a) return 1;
  if (mode == 2 && !av.b) return 1;
  if (check_plane && mode == 3 && !av.d) return 1;
  return 0;
}

// This context's counts, added to the picture's statistics when the slice is collected.
AvcPictureStats* picture_stats(AvcContext* ctx) { return &ctx->mb_counts; }

void count(AvcContext* ctx, uint32_t AvcPictureStats::*counter) {
  if (AvcPictureStats* stats = picture_stats(ctx)) stats->*counter += 1;
}

void predict_chroma(AvcContext* ctx, AvcSliceState* s) {
  uint8_t* p = s->samples_bytes();
  ctx->dsp.intra_chroma[s->work.intra_chroma_pred_mode & 3](p, p + AVC_POS_CB, p + AVC_POS_CR, s->work.cb_residual,
                                                            s->work.cr_residual, s->work.coded_block_pattern >> 4);
}

}  // namespace

int avcdec_mb_intra4x4(AvcContext* ctx, AvcSliceState* s) {
  set_intra_strengths(ctx, s, false);
  const IntraAvailability av = availability(ctx, s);
  gather_neighbours(s, av, 4);
  uint8_t* p = s->samples_bytes();
  AvcMbContext* cur = s->nb[kAvcNbCurrent];
  int fail = 0;
  for (int b = 0; b < 16; ++b) {
    const bool left_avail = p[avcdec_intra4x4_edge[13][b]] != 0;
    const bool top_avail = p[avcdec_intra4x4_edge[14][b]] != 0;
    int predicted = 2;
    if (left_avail && top_avail) {
      const int x = block_x(b), y = block_y(b);
      const int mode_a = neighbour_mode(s, x > 0 ? kAvcNbCurrent : kAvcNbLeft, kBlockAt[y][(x + 3) & 3]);
      const int mode_b = neighbour_mode(s, y > 0 ? kAvcNbCurrent : kAvcNbAbove, kBlockAt[(y + 3) & 3][x]);
      predicted = mode_a < mode_b ? mode_a : mode_b;
    }
    const int mode = decoded_mode(predicted, s->work.prev_intra_pred_mode_flag[b], s->work.rem_intra_pred_mode[b]);
    cur->pred_modes[b] = uint8_t(mode);
    const bool reads_left = mode == 1 || mode == 4 || mode == 5 || mode == 6 || mode == 8;
    const bool reads_top = mode == 0 || (mode >= 3 && mode <= 7);
    if ((reads_left && !left_avail) || (reads_top && !top_avail)) fail = 1;
    ctx->dsp.intra4x4[mode](b, p, s->work.luma_residual, s->work.coded_block_pattern);
  }
  fail |= chroma_failure(s, av, true);
  predict_chroma(ctx, s);
  count(ctx, &AvcPictureStats::intra4x4);
  return fail;
}

int avcdec_mb_intra8x8(AvcContext* ctx, AvcSliceState* s) {
  set_intra_strengths(ctx, s, true);
  const IntraAvailability av = availability(ctx, s);
  gather_neighbours(s, av, 8);
  uint8_t* p = s->samples_bytes();
  AvcMbContext* cur = s->nb[kAvcNbCurrent];
  for (int q = 0; q < 4; ++q) {
    const bool left_avail = p[avcdec_intra8x8_avail_left(q)] != 0;
    const bool top_avail = p[avcdec_intra8x8_avail_top(q)] != 0;
    int predicted = 2;
    if (left_avail && top_avail) {
      // Left 8x8 block: its top-right 4x4; above 8x8 block: its bottom-left 4x4.
      const int mode_a = (q & 1) ? neighbour_mode(s, kAvcNbCurrent, 4 * (q - 1) + 1)
                                 : neighbour_mode(s, kAvcNbLeft, 4 * (q + 1) + 1);
      const int mode_b = (q >= 2) ? neighbour_mode(s, kAvcNbCurrent, 4 * (q - 2) + 2)
                                  : neighbour_mode(s, kAvcNbAbove, 4 * (q + 2) + 2);
      predicted = mode_a < mode_b ? mode_a : mode_b;
    }
    const int mode = decoded_mode(predicted, s->work.prev_intra_pred_mode_flag[q], s->work.rem_intra_pred_mode[q]);
    std::memset(cur->pred_modes + 4 * q, mode, 4);
    ctx->dsp.intra8x8[mode](q, p, s->work.luma_residual, s->work.coded_block_pattern);
  }
  const int fail = chroma_failure(s, av, false);
  predict_chroma(ctx, s);
  count(ctx, &AvcPictureStats::intra8x8);
  return fail;
}

int avcdec_mb_intra16x16(AvcContext* ctx, AvcSliceState* s) {
  set_intra_strengths(ctx, s, false);
  const IntraAvailability av = availability(ctx, s);
  gather_neighbours(s, av, 0);
  const int mode = s->work.intra16x16_pred_mode & 3;
  int fail = 0;
  if ((mode == 0 && !av.b) || (mode == 1 && !av.a) || (mode == 3 && !av.d)) fail = 1;
  ctx->dsp.intra16x16[mode](s->samples_bytes(), s->work.luma_residual);
  fail |= chroma_failure(s, av, true);
  predict_chroma(ctx, s);
  count(ctx, &AvcPictureStats::intra16x16);
  return fail;
}

int32_t avcdec_mb_pcm(AvcContext* ctx, AvcSliceState* s) {
  AvcBitReader* r = &ctx->reader;
  const uint32_t misalign = r->bit_pos & 7;
  if (misalign) avcdec_skip_bits(r, 8 - misalign);
  uint8_t* p = s->samples_bytes();
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) p[avcdec_luma_position(x, y)] = uint8_t(avcdec_read_bits(8, r));
  }
  for (int c = 0; c < 2; ++c) {
    uint8_t* area = p + (c == 0 ? AVC_POS_CB : AVC_POS_CR);
    for (int i = 0; i < 64; ++i) area[i] = uint8_t(avcdec_read_bits(8, r));
  }
  avcdec_mb_pcm_records(ctx, s);
  return r->failed ? AVCDEC_SLICE_DATA_RESIDUAL : 0;
}

void avcdec_mb_pcm_records(AvcContext* ctx, AvcSliceState* s) {
  AvcMbContext* cur = s->nb[kAvcNbCurrent];
  std::memset(cur->coded, 1, 16);
  std::memset(cur->total_coeff, 16, 16);
  std::memset(cur->cb_total_coeff, 16, 4);
  std::memset(cur->cr_total_coeff, 16, 4);
  cur->transform_size_8x8 = 0;
  avcdec_set_mb_qp(ctx, cur, 0);
  set_intra_strengths(ctx, s, false);
  count(ctx, &AvcPictureStats::i_pcm);
}

// Inter macroblock drivers (see inter_mb.h): motion first, for every
// partition in decoding order, then one fetch per partition with the
// interpolation kernels, the residual and the boundary strengths.
#include "avcdec/syntax/inter_mb.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "avcdec/recon/deblock_filter.h"
#include "avcdec/recon/fetch.h"
#include "avcdec/recon/mb_samples.h"
#include "avcdec/recon/recon_inter.h"
#include "avcdec/syntax/context.h"
#include "avcdec/syntax/inter_fetch.h"
#include "avcdec/syntax/mv_prediction.h"
#include "avcdec/syntax/picture_buffer.h"

namespace {

constexpr int kLumaScratchBytes = 528;    // 22 rows of 24: a 21 x 21 area
constexpr int kChromaScratchBytes = 240;  // 10 rows of 24: a 9 x 9 area
constexpr int kReconNoWeightingL0 = 1;    // row 0 (no weighting), column 1 (list 0)

struct RefView {
  int32_t store;
  int32_t poc;
  uint8_t parity;
};

// The picture that refIdx names. An empty list (which the list builder does
// not let through) falls back to the current store so nothing can fault.
inline RefView ref_view(const AvcContext* ctx, int ref_idx) {
  const AvcPictureRecord* view = ctx->ref_list0[ref_idx & 31];
  if (view == nullptr) view = ctx->ref_list0[0];
  const uint32_t stores = ctx->frame_store_count < kAvcMaxFrameStores ? ctx->frame_store_count : kAvcMaxFrameStores;
  if (view == nullptr || view->store_index >= stores) {
    return {ctx->current_store >= 0 ? ctx->current_store : 0, 0, kAvcParityFrame};
  }
  return {static_cast<int32_t>(view->store_index), view->poc, static_cast<uint8_t>(view->structure & 3)};
}

// References of one 8x8 quadrant; list 1 is unused in P slices.
void set_quadrant_ref(AvcMbMotion* m, int q, int ref_idx, const RefView& ref) {
  m->ref_idx_l0[q] = static_cast<int8_t>(ref_idx & 31);
  m->ref_idx_l1[q] = -1;
  m->ref_parity_l0[q] = ref.parity;
  m->ref_parity_l1[q] = kAvcParityUnused;
  m->ref_poc_l0[q] = ref.poc;
  m->ref_poc_l1[q] = 0;
}

void set_quadrant_ref(const AvcContext* ctx, AvcMbMotion* m, int q, int ref_idx) {
  set_quadrant_ref(m, q, ref_idx, ref_view(ctx, ref_idx));
}

// Four copies of a 32-bit value as one 16-byte store.
void store4(void* dst, uint32_t value) {
  const uint32_t four[4] = {value, value, value, value};
  std::memcpy(dst, four, sizeof(four));
}

// All four quadrants naming one reference, each record row in one store.
void set_macroblock_ref(AvcMbMotion* m, int ref_idx, const RefView& ref) {
  constexpr uint32_t kEveryByte = 0x01010101u;
  const uint32_t refs = uint32_t(ref_idx & 31) * kEveryByte;
  const uint32_t parities = uint32_t(ref.parity) * kEveryByte;
  const uint32_t unused = 0xffffffffu;  // ref_idx -1 and kAvcParityUnused in every byte
  std::memcpy(m->ref_idx_l0, &refs, 4);
  std::memcpy(m->ref_idx_l1, &unused, 4);
  std::memcpy(m->ref_parity_l0, &parities, 4);
  std::memcpy(m->ref_parity_l1, &unused, 4);
  store4(m->ref_poc_l0, uint32_t(ref.poc));
  store4(m->ref_poc_l1, 0);
}

// Partition geometry by partition index, worked out once.
constexpr std::array<AvcPartitionRect, kAvcPartitionCount> make_partition_rects() {
  std::array<AvcPartitionRect, kAvcPartitionCount> rects{};
  for (int p = 0; p < kAvcPartitionCount; ++p) {
    const avcdec_fetch_detail::BlockPosition b = avcdec_fetch_detail::block_position(p);
    rects[p] = {static_cast<int8_t>(b.x), static_cast<int8_t>(b.y), static_cast<int8_t>(b.width),
                static_cast<int8_t>(b.height)};
  }
  return rects;
}
constexpr std::array<AvcPartitionRect, kAvcPartitionCount> kPartitionRects = make_partition_rects();

const AvcPartitionRect& partition_rect(int partition) {
  return kPartitionRects[static_cast<unsigned>(partition) % kAvcPartitionCount];
}

// The 4x4 blocks (luma4x4BlkIdx) a partition covers: one or two runs of
// consecutive blocks, the second `gap` blocks after the first.
struct BlockRuns {
  uint8_t first, length, gap, count;
};

constexpr BlockRuns block_runs(const AvcPartitionRect& r) {
  const uint8_t first = static_cast<uint8_t>(avcdec_block_at(r.x / 4, r.y / 4));
  if (r.width == 16) return {first, static_cast<uint8_t>(r.height), 0, 1};      // 16x16, 16x8
  if (r.height == 16) return {first, 4, 8, 2};                                    // 8x16
  if (r.width == 8) return {first, static_cast<uint8_t>(r.height / 2), 0, 1};   // 8x8, 8x4
  if (r.height == 8) return {first, 1, 2, 2};                                     // 4x8
  return {first, 1, 0, 1};                                                        // 4x4
}

constexpr std::array<BlockRuns, kAvcPartitionCount> make_block_runs() {
  std::array<BlockRuns, kAvcPartitionCount> runs{};
  for (int p = 0; p < kAvcPartitionCount; ++p) runs[p] = block_runs(make_partition_rects()[p]);
  return runs;
}
constexpr std::array<BlockRuns, kAvcPartitionCount> kBlockRuns = make_block_runs();

// `count` copies of one vector (both components as one 32-bit word), four
// at a time where the run allows.
void fill_vectors(int16_t (*mv)[2], int count, uint32_t packed) {
  int i = 0;
  for (; i + 4 <= count; i += 4) store4(mv[i], packed);
  for (; i < count; ++i) std::memcpy(mv[i], &packed, 4);
}

// Stores the vector in every 4x4 block the partition covers.
void store_vector(AvcMbMotion* m, int partition, const int16_t mv[2]) {
  const BlockRuns& runs = kBlockRuns[static_cast<unsigned>(partition) % kAvcPartitionCount];
  uint32_t packed;
  std::memcpy(&packed, mv, 4);
  fill_vectors(m->mv_l0 + runs.first, runs.length, packed);
  if (runs.count == 2) fill_vectors(m->mv_l0 + runs.first + runs.gap, runs.length, packed);
}

// The vector of a 16x16 partition in all sixteen blocks.
void store_macroblock_vector(AvcMbMotion* m, const int16_t mv[2]) {
  uint32_t packed;
  std::memcpy(&packed, mv, 4);
  for (int b = 0; b < 16; b += 4) store4(m->mv_l0[b], packed);
}

// Predictor plus difference, in 16-bit arithmetic, stored before the next
// partition is predicted so that it sees this one.
void derive_partition(AvcMbContext* const nb[6], AvcMbMotion* const nb_motion[6], int partition, int ref_idx, int mvd_x,
                      int mvd_y) {
  int16_t mv[2];
  avcdec_mv_pred_from_records(partition, ref_idx & 31, nb, nb_motion, mv);
  mv[0] = static_cast<int16_t>(mv[0] + mvd_x);
  mv[1] = static_cast<int16_t>(mv[1] + mvd_y);
  store_vector(nb_motion[kAvcNbCurrent], partition, mv);
}

// Sub-macroblock partitions of sub_mb_type 0..3: first partition index
// offset inside the quadrant's nine and the count.
constexpr int kSubFirst[4] = {0, 1, 3, 5};
constexpr int kSubCount[4] = {1, 2, 2, 4};

int sub_partition(int q, int sub_type, int part) { return 5 + 9 * q + kSubFirst[sub_type & 3] + part; }

// Where the kernels of one partition write: the luma kernel (8 wide for 16
// rows, else 4 wide) is called once per column, the chroma kernel (8, 4 or
// 2 wide) once per band of 4 or 2 rows. Offsets are in the sample area.
struct PartitionCalls {
  uint8_t first_block;      // luma4x4BlkIdx of the top-left block
  uint8_t luma_calls;
  uint8_t luma_column;      // columns per luma call
  uint8_t chroma_calls;
  uint8_t chroma_band;      // rows per chroma call
  uint8_t chroma_width;
  uint16_t luma_dst[4];
  uint16_t chroma_dst;      // inside the Cb (and Cr) area
};

constexpr PartitionCalls partition_calls(const AvcPartitionRect& r) {
  PartitionCalls c{};
  c.first_block = static_cast<uint8_t>(avcdec_block_at(r.x / 4, r.y / 4));
  c.luma_column = static_cast<uint8_t>(r.height == 16 ? 8 : 4);
  c.luma_calls = static_cast<uint8_t>(r.width / c.luma_column);
  for (int k = 0; k < c.luma_calls; ++k)
    c.luma_dst[k] = static_cast<uint16_t>(avcdec_luma_position(r.x + k * c.luma_column, r.y));
  c.chroma_width = static_cast<uint8_t>(r.width / 2);
  c.chroma_band = static_cast<uint8_t>(c.chroma_width == 8 ? 4 : 2);
  c.chroma_calls = static_cast<uint8_t>(r.height / 2 / c.chroma_band);
  c.chroma_dst = static_cast<uint16_t>(8 * (r.y / 2) + r.x / 2);
  return c;
}

constexpr std::array<PartitionCalls, kAvcPartitionCount> make_partition_calls() {
  std::array<PartitionCalls, kAvcPartitionCount> calls{};
  for (int p = 0; p < kAvcPartitionCount; ++p) calls[p] = partition_calls(make_partition_rects()[p]);
  return calls;
}
constexpr std::array<PartitionCalls, kAvcPartitionCount> kPartitionCalls = make_partition_calls();

// Fetch and interpolation of one partition from the picture `ref` into the
// sample area, with the vector already stored in the current motion record.
// Inlined so that the call counts, destinations and kernel tables of a
// constant partition (the 16x16 of P_Skip and P_L0_16x16) fold into
// straight-line code.
inline __attribute__((always_inline)) void predict_partition(AvcContext* ctx, AvcSliceState* s, int partition,
                                                             const RefView& ref) {
  const PartitionCalls& calls = kPartitionCalls[static_cast<unsigned>(partition) % kAvcPartitionCount];
  const int16_t* mv = s->nb_motion[kAvcNbCurrent]->mv_l0[calls.first_block];

  uint8_t luma_scratch[kLumaScratchBytes];
  uint8_t cb_scratch[kChromaScratchBytes];
  uint8_t cr_scratch[kChromaScratchBytes];
  AvcMcParams p{};
  p.luma_src = luma_scratch;
  p.cb_src = cb_scratch;
  p.cr_src = cr_scratch;
  p.mvx = mv[0];
  p.mvy = mv[1];
  p.ref_structure = ref.parity;
  p.ref_store = ref.store;
  const int luma_index = avcdec_mc_luma_index(mv[0], mv[1]);
  p.luma_geometry = 4 * partition + avcdec_mc_frac_variant[luma_index];
  p.chroma_geometry = 4 * partition;
  if (ctx->slice.field_pic_flag & 1) {
    avcdec_inter_fetch::fetch_reference<true>(&p, ctx, s->work.mb_x, s->work.mb_y);
  } else {
    avcdec_inter_fetch::fetch_reference<false>(&p, ctx, s->work.mb_x, s->work.mb_y);
  }

  // Luma: the kernel's rows 8..15 land in the quadrant below.
  uint8_t* samples = s->samples_bytes();
  const AvcMcFn luma_kernel = (calls.luma_column == 8 ? ctx->dsp.mc_luma8x16
                               : partition_rect(partition).height == 8 ? ctx->dsp.mc_luma4x8
                                                                       : ctx->dsp.mc_luma4x4)[luma_index];
  uint8_t* const luma_src = p.luma_src;
  for (int k = 0; k < calls.luma_calls; ++k) {
    p.luma_src = luma_src + k * calls.luma_column;
    p.luma_dst = samples + calls.luma_dst[k];
    luma_kernel(&p);
  }

  const int chroma_index = avcdec_mc_chroma_index(p.chroma_xfrac, p.chroma_yfrac);
  const AvcMcFn chroma_kernel = (calls.chroma_width == 8   ? ctx->dsp.mc_chroma8x4
                                 : calls.chroma_width == 4 ? ctx->dsp.mc_chroma4x2
                                                           : avcdec_mc_chroma2x2_table)[chroma_index];
  uint8_t* const cb_src = p.cb_src;
  uint8_t* const cr_src = p.cr_src;
  const std::ptrdiff_t band_step = static_cast<std::ptrdiff_t>(calls.chroma_band) * p.chroma_stride;
  for (int k = 0; k < calls.chroma_calls; ++k) {
    p.cb_src = cb_src + k * band_step;
    p.cr_src = cr_src + k * band_step;
    p.cb_dst = samples + AVC_POS_CB + calls.chroma_dst + 8 * calls.chroma_band * k;
    p.cr_dst = samples + AVC_POS_CR + calls.chroma_dst + 8 * calls.chroma_band * k;
    chroma_kernel(&p);
  }
}

// Adds the residual to the list-0 prediction, quadrant by quadrant. The
// list-0 entries leave a quadrant without coefficients as it is, so only
// quadrants with luma or chroma coefficients are passed to them.
void reconstruct(AvcContext* ctx, AvcSliceState* s, int coded_block_pattern) {
  uint8_t* samples = s->samples_bytes();
  const AvcReconFn recon = ctx->dsp.recon[kReconNoWeightingL0];
  for (int q = 0; q < 4; ++q) {
    if (coded_block_pattern < 16 && ((coded_block_pattern >> q) & 1) == 0) continue;
    const int chroma_offset = 32 * (q >> 1) + 4 * (q & 1);
    AvcReconParams rp{};
    rp.luma_l0 = samples + 64 * q;
    rp.cb_l0 = samples + AVC_POS_CB + chroma_offset;
    rp.cr_l0 = samples + AVC_POS_CR + chroma_offset;
    rp.quadrant = q;
    rp.ref_idx_shift = 0;
    recon(&rp, s->work.luma_residual, s->work.cb_residual, s->work.cr_residual, coded_block_pattern);
  }
}

AvcPictureStats* picture_stats(AvcContext* ctx) { return &ctx->mb_counts; }

enum class InnerShape { kSkip, k16x16, k16x8, k8x16, k8x8 };

// Edge strengths of the macroblock; inner edges by partition shape, the
// 4-sample inner edges cleared for the 8x8 transform.
void set_strengths(AvcContext* ctx, AvcSliceState* s, InnerShape shape) {
  if (ctx->slice.disable_deblocking_filter_idc == 1) return;
  // At low QP no edge can change a sample: the strengths stay 0 as cleared.
  if (!avcdec_deblock_may_change(s->nb[kAvcNbCurrent], s->nb[kAvcNbLeft], s->nb[kAvcNbAbove],
                                 2 * ctx->slice.slice_alpha_c0_offset_div2, 2 * ctx->slice.slice_beta_offset_div2))
    return;
  avcdec_bs_inter_edges(ctx, s);
  uint8_t* bs = s->work.strengths;
  const AvcMbContext* cur = s->nb[kAvcNbCurrent];
  const AvcMbMotion* motion = s->nb_motion[kAvcNbCurrent];
  switch (shape) {
    case InnerShape::kSkip: ctx->dsp.bs_inner_clear(bs); break;
    case InnerShape::k16x16: ctx->dsp.bs_inner_coded(cur, bs); break;
    case InnerShape::k16x8: avcdec_bs_inner_16x8(motion, cur, bs); break;
    case InnerShape::k8x16: avcdec_bs_inner_8x16(motion, cur, bs); break;
    case InnerShape::k8x8: avcdec_bs_inner_p8x8(motion, cur, bs); break;
  }
  if (cur->transform_size_8x8 == 1) {
    std::memset(bs + kAvcBsInner + 0, 0, 4);   // x = 4
    std::memset(bs + kAvcBsInner + 8, 0, 4);   // x = 12
    std::memset(bs + kAvcBsInner + 12, 0, 4);  // y = 4
    std::memset(bs + kAvcBsInner + 20, 0, 4);  // y = 12
  }
}

// Motion of a P_Skip macroblock whose refIdx 0 names `ref`.
inline __attribute__((always_inline)) void p_skip_motion(AvcMbContext* const nb[6], AvcMbMotion* const nb_motion[6],
                                                         const RefView& ref) {
  AvcMbMotion* m = nb_motion[kAvcNbCurrent];
  m->mb_type = kAvcMbTypePSkip;
  int16_t mv[2];
  avcdec_mv_pred_p_skip(nb, nb_motion, mv);
  set_macroblock_ref(m, 0, ref);
  store_macroblock_vector(m, mv);
}

}  // namespace

void avcdec_inter_motion(const AvcContext* ctx, AvcMbContext* const nb[6], AvcMbMotion* const nb_motion[6],
                         int32_t mb_type, const AvcInterMbSyntax* syntax) {
  AvcMbMotion* m = nb_motion[kAvcNbCurrent];
  switch (mb_type) {
    case kAvcMbTypeP16x16:
      set_macroblock_ref(m, syntax->ref_idx[0], ref_view(ctx, syntax->ref_idx[0]));
      derive_partition(nb, nb_motion, 0, syntax->ref_idx[0], syntax->mvd_x[0], syntax->mvd_y[0]);
      break;
    case kAvcMbTypeP16x8:
    case kAvcMbTypeP8x16: {
      const bool rows = mb_type == kAvcMbTypeP16x8;
      for (int part = 0; part < 2; ++part) {
        // 16x8: quadrants 0, 1 then 2, 3; 8x16: quadrants 0, 2 then 1, 3.
        const int q0 = rows ? 2 * part : part;
        const int q1 = rows ? 2 * part + 1 : part + 2;
        set_quadrant_ref(ctx, m, q0, syntax->ref_idx[part]);
        set_quadrant_ref(ctx, m, q1, syntax->ref_idx[part]);
        derive_partition(nb, nb_motion, (rows ? 1 : 3) + part, syntax->ref_idx[part], syntax->mvd_x[part],
                         syntax->mvd_y[part]);
      }
      break;
    }
    case kAvcMbTypeP8x8:
    case kAvcMbTypeP8x8Ref0:
      for (int q = 0; q < 4; ++q) set_quadrant_ref(ctx, m, q, syntax->ref_idx[q]);
      for (int q = 0; q < 4; ++q) {
        const int type = syntax->sub_mb_type[q] & 3;
        for (int part = 0; part < kSubCount[type]; ++part) {
          derive_partition(nb, nb_motion, sub_partition(q, type, part), syntax->ref_idx[q],
                           syntax->mvd_x[4 * q + part], syntax->mvd_y[4 * q + part]);
        }
      }
      break;
    default:
      break;
  }
}

void avcdec_p_skip_motion(const AvcContext* ctx, AvcMbContext* const nb[6], AvcMbMotion* const nb_motion[6]) {
  p_skip_motion(nb, nb_motion, ref_view(ctx, 0));
}

void avcdec_mb_p_skip(AvcContext* ctx, AvcSliceState* s) {
  s->nb[kAvcNbCurrent]->transform_size_8x8 = 0;
  // One look-up of refIdx 0 serves the motion record and the fetch.
  const RefView ref = ref_view(ctx, 0);
  p_skip_motion(s->nb, s->nb_motion, ref);
  predict_partition(ctx, s, 0, ref);
  set_strengths(ctx, s, InnerShape::kSkip);
  if (AvcPictureStats* stats = picture_stats(ctx)) stats->p_skip += 1;
}

void avcdec_inter_mb(AvcContext* ctx, AvcSliceState* s, int32_t mb_type, const AvcInterMbSyntax* syntax) {
  if (mb_type < kAvcMbTypeP16x16 || mb_type > kAvcMbTypeP8x8Ref0) return;
  s->nb_motion[kAvcNbCurrent]->mb_type = mb_type;
  avcdec_inter_motion(ctx, s->nb, s->nb_motion, mb_type, syntax);
  AvcPictureStats* stats = picture_stats(ctx);
  InnerShape shape = InnerShape::k16x16;
  switch (mb_type) {
    case kAvcMbTypeP16x16:
      predict_partition(ctx, s, 0, ref_view(ctx, syntax->ref_idx[0]));
      if (stats) stats->p16x16 += 1;
      break;
    case kAvcMbTypeP16x8:
    case kAvcMbTypeP8x16: {
      const bool rows = mb_type == kAvcMbTypeP16x8;
      for (int part = 0; part < 2; ++part) {
        predict_partition(ctx, s, (rows ? 1 : 3) + part, ref_view(ctx, syntax->ref_idx[part]));
      }
      shape = rows ? InnerShape::k16x8 : InnerShape::k8x16;
      if (stats) (rows ? stats->p16x8 : stats->p8x16) += 1;
      break;
    }
    default:  // P_8x8, P_8x8ref0
      for (int q = 0; q < 4; ++q) {
        const int sub_type = syntax->sub_mb_type[q] & 3;
        const RefView ref = ref_view(ctx, syntax->ref_idx[q]);
        for (int part = 0; part < kSubCount[sub_type]; ++part)
          predict_partition(ctx, s, sub_partition(q, sub_type, part), ref);
      }
      shape = InnerShape::k8x8;
      if (stats) stats->p8x8 += 1;
      break;
  }
  reconstruct(ctx, s, s->work.coded_block_pattern);
  set_strengths(ctx, s, shape);
}

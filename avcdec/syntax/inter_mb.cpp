// Inter macroblock drivers (see inter_mb.h): for every partition in decoding
// order its vector, then one fetch with the interpolation kernels; then the
// residual and the boundary strengths.
#include "avcdec/syntax/inter_mb.h"

#include <array>
#include <bit>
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

// Compile-time description of a partition shape (width x height luma
// samples): how the kernels cover it and which 4x4 blocks carry its vector.
// Making the shape a template parameter turns call counts, kernel tables and
// vector stores into constants, where a partition-dependent loop count would
// be a branch that mispredicts whenever the shape changes.
template <int kWidth, int kHeight>
struct Shape {
  // Luma: the 8-wide kernel covers 16 rows (its rows 8..15 land in the
  // quadrant below), otherwise 4-wide kernels, once per column.
  static constexpr int kLumaColumn = kHeight == 16 ? 8 : 4;
  static constexpr int kLumaCalls = kWidth / kLumaColumn;
  // Chroma: 8, 4 or 2 wide, once per band of 4 or 2 rows.
  static constexpr int kChromaWidth = kWidth / 2;
  static constexpr int kChromaBand = kChromaWidth == 8 ? 4 : 2;
  static constexpr int kChromaCalls = kHeight / 2 / kChromaBand;
  // The blocks (luma4x4BlkIdx) covered: one or two runs of consecutive
  // blocks from the first, the second kRunGap blocks after the first.
  static constexpr int kRunLength = kWidth == 16 ? kHeight : kWidth == 8 ? (kHeight == 16 ? 4 : kHeight / 2) : 1;
  static constexpr int kRunCount = (kWidth == 8 && kHeight == 16) || (kWidth == 4 && kHeight == 8) ? 2 : 1;
  static constexpr int kRunGap = kWidth == 8 ? 8 : 2;

  static const AvcMcFn* luma_kernels(const AvcDspTable& dsp) {
    if constexpr (kLumaColumn == 8) return dsp.mc_luma8x16;
    if constexpr (kLumaColumn == 4 && kHeight == 8) return dsp.mc_luma4x8;
    return dsp.mc_luma4x4;
  }
  static const AvcMcFn* chroma_kernels(const AvcDspTable& dsp) {
    if constexpr (kChromaWidth == 8) return dsp.mc_chroma8x4;
    if constexpr (kChromaWidth == 4) return dsp.mc_chroma4x2;
    return avcdec_mc_chroma2x2_table;
  }
};
using Shape16x16 = Shape<16, 16>;
using Shape16x8 = Shape<16, 8>;
using Shape8x16 = Shape<8, 16>;
using Shape8x8 = Shape<8, 8>;
using Shape8x4 = Shape<8, 4>;
using Shape4x8 = Shape<4, 8>;
using Shape4x4 = Shape<4, 4>;

// Where a partition lies, by partition index: its top-left 4x4 block and
// where its kernels write in the sample area.
struct PartitionPlace {
  uint8_t first_block;  // luma4x4BlkIdx
  uint16_t luma_dst;    // top-left luma sample
  uint16_t chroma_dst;  // top-left sample inside the Cb (and Cr) area
};

constexpr std::array<PartitionPlace, kAvcPartitionCount> make_partition_places() {
  std::array<PartitionPlace, kAvcPartitionCount> places{};
  for (int p = 0; p < kAvcPartitionCount; ++p) {
    const avcdec_fetch_detail::BlockPosition b = avcdec_fetch_detail::block_position(p);
    places[p] = {static_cast<uint8_t>(avcdec_block_at(b.x / 4, b.y / 4)),
                 static_cast<uint16_t>(avcdec_luma_position(b.x, b.y)), static_cast<uint16_t>(8 * (b.y / 2) + b.x / 2)};
  }
  return places;
}
constexpr std::array<PartitionPlace, kAvcPartitionCount> kPartitionPlaces = make_partition_places();

// `kCount` copies of one vector (both components as one 32-bit word).
template <int kCount>
inline void fill_vectors(int16_t (*mv)[2], uint32_t packed) {
  if constexpr (kCount % 4 == 0) {
#pragma GCC unroll 4
    for (int i = 0; i < kCount; i += 4) store4(mv[i], packed);
  } else {
    for (int i = 0; i < kCount; ++i) std::memcpy(mv[i], &packed, 4);
  }
}

// Stores the vector in every 4x4 block of a partition of shape S.
template <typename S>
inline void store_vector(AvcMbMotion* m, int first_block, uint32_t packed) {
  fill_vectors<S::kRunLength>(m->mv_l0 + first_block, packed);
  if constexpr (S::kRunCount == 2) fill_vectors<S::kRunLength>(m->mv_l0 + first_block + S::kRunGap, packed);
}

// Predictor plus difference per component, in 16-bit arithmetic.
inline uint32_t add_difference(uint32_t pred, int mvd_x, int mvd_y) {
  const uint32_t x = static_cast<uint16_t>(pred + static_cast<uint32_t>(mvd_x));
  const uint32_t y = static_cast<uint16_t>((pred >> 16) + static_cast<uint32_t>(mvd_y));
  return x | (y << 16);
}

// The predictor of partition `partition` (0..40). One copy out of line
// serves every partition of every type: inlined at each, it would grow the
// drivers past what the instruction cache holds.
__attribute__((noinline)) uint32_t predict_vector(int partition, int ref_idx, AvcMbContext* const nb[6],
                                                  AvcMbMotion* const nb_motion[6]) {
  return avcdec_mv_detail::predict(partition, ref_idx, nb, nb_motion);
}

// The vector of partition `partition` (0..40) of shape S, stored before the
// next partition is predicted so that it sees this one.
template <typename S>
inline __attribute__((always_inline)) uint32_t derive_partition(AvcMbContext* const nb[6],
                                                                AvcMbMotion* const nb_motion[6], int partition,
                                                                int ref_idx, int mvd_x, int mvd_y) {
  const uint32_t mv = add_difference(predict_vector(partition, ref_idx & 31, nb, nb_motion), mvd_x, mvd_y);
  store_vector<S>(nb_motion[kAvcNbCurrent], kPartitionPlaces[partition].first_block, mv);
  return mv;
}

// Fetch and interpolation of partition `partition` (shape S, vector `mv`)
// from the picture `ref` into the sample area.
template <typename S>
inline __attribute__((always_inline)) void predict_partition_inline(AvcContext* ctx, AvcSliceState* s, int partition,
                                                             const RefView& ref, uint32_t mv) {
  const PartitionPlace& place = kPartitionPlaces[partition];
  uint8_t luma_scratch[kLumaScratchBytes];
  uint8_t cb_scratch[kChromaScratchBytes];
  uint8_t cr_scratch[kChromaScratchBytes];
  AvcMcParams p{};
  p.luma_src = luma_scratch;
  p.cb_src = cb_scratch;
  p.cr_src = cr_scratch;
  p.mvx = static_cast<int16_t>(mv);
  p.mvy = static_cast<int16_t>(mv >> 16);
  p.ref_structure = ref.parity;
  p.ref_store = ref.store;
  const int luma_index = avcdec_mc_luma_index(p.mvx, p.mvy);
  p.luma_geometry = 4 * partition + avcdec_mc_frac_variant[luma_index];
  p.chroma_geometry = 4 * partition;
  if (ctx->slice.field_pic_flag & 1) {
    avcdec_inter_fetch::fetch_reference<true>(&p, ctx, s->work.mb_x, s->work.mb_y);
  } else {
    avcdec_inter_fetch::fetch_reference<false>(&p, ctx, s->work.mb_x, s->work.mb_y);
  }

  uint8_t* samples = s->samples_bytes();
  const AvcMcFn luma_kernel = S::luma_kernels(ctx->dsp)[luma_index];
  uint8_t* const luma_src = p.luma_src;
  for (int k = 0; k < S::kLumaCalls; ++k) {
    p.luma_src = luma_src + k * S::kLumaColumn;
    p.luma_dst = samples + place.luma_dst + avcdec_luma_position(k * S::kLumaColumn, 0);
    luma_kernel(&p);
  }

  const AvcMcFn chroma_kernel = S::chroma_kernels(ctx->dsp)[avcdec_mc_chroma_index(p.chroma_xfrac, p.chroma_yfrac)];
  uint8_t* const cb_src = p.cb_src;
  uint8_t* const cr_src = p.cr_src;
  const std::ptrdiff_t band_step = static_cast<std::ptrdiff_t>(S::kChromaBand) * p.chroma_stride;
  for (int k = 0; k < S::kChromaCalls; ++k) {
    p.cb_src = cb_src + k * band_step;
    p.cr_src = cr_src + k * band_step;
    p.cb_dst = samples + AVC_POS_CB + place.chroma_dst + 8 * S::kChromaBand * k;
    p.cr_dst = samples + AVC_POS_CR + place.chroma_dst + 8 * S::kChromaBand * k;
    chroma_kernel(&p);
  }
}

// The coded types' copy of the above, one out of line per shape: inlined at
// every partition of every type it would multiply the code and the scratch
// areas on the stack, and cost more in instruction and data cache misses
// than the call. (P_Skip, one 16x16 partition at a known place, keeps its
// own inlined copy.)
template <typename S>
__attribute__((noinline)) void predict_partition(AvcContext* ctx, AvcSliceState* s, int partition, const RefView& ref,
                                                 uint32_t mv) {
  predict_partition_inline<S>(ctx, s, partition, ref, mv);
}

// What follows each partition's vector: nothing when only the motion is
// wanted, the partition's prediction in the driver.
struct MotionOnly {
  template <typename S>
  void partition(int, const RefView&, uint32_t) const {}
};

struct WithSamples {
  AvcContext* ctx;
  AvcSliceState* s;
  template <typename S>
  void partition(int partition, const RefView& ref, uint32_t mv) const {
    predict_partition<S>(ctx, s, partition, ref, mv);
  }
};

template <typename Sink>
inline __attribute__((always_inline)) void p_16x16(const AvcContext* ctx, AvcMbContext* const nb[6],
                                                   AvcMbMotion* const nb_motion[6], const AvcInterMbSyntax* syntax,
                                                   const Sink& sink) {
  const RefView ref = ref_view(ctx, syntax->ref_idx[0]);
  set_macroblock_ref(nb_motion[kAvcNbCurrent], syntax->ref_idx[0], ref);
  const uint32_t mv = derive_partition<Shape16x16>(nb, nb_motion, 0, syntax->ref_idx[0], syntax->mvd_x[0],
                                                   syntax->mvd_y[0]);
  sink.template partition<Shape16x16>(0, ref, mv);
}

// One half of a 16x8 (partitions 1, 2: quadrants 0, 1 then 2, 3) or 8x16
// macroblock (partitions 3, 4: quadrants 0, 2 then 1, 3).
template <typename S, int kPartition, typename Sink>
inline __attribute__((always_inline)) void p_half(const AvcContext* ctx, AvcMbContext* const nb[6],
                                                  AvcMbMotion* const nb_motion[6], const AvcInterMbSyntax* syntax,
                                                  const Sink& sink) {
  constexpr bool kRows = kPartition <= 2;
  constexpr int kPart = kRows ? kPartition - 1 : kPartition - 3;
  constexpr int kQuadrant0 = kRows ? 2 * kPart : kPart;
  constexpr int kQuadrant1 = kRows ? 2 * kPart + 1 : kPart + 2;
  const int ref_idx = syntax->ref_idx[kPart];
  const RefView ref = ref_view(ctx, ref_idx);
  set_quadrant_ref(nb_motion[kAvcNbCurrent], kQuadrant0, ref_idx, ref);
  set_quadrant_ref(nb_motion[kAvcNbCurrent], kQuadrant1, ref_idx, ref);
  const uint32_t mv =
      derive_partition<S>(nb, nb_motion, kPartition, ref_idx, syntax->mvd_x[kPart], syntax->mvd_y[kPart]);
  sink.template partition<S>(kPartition, ref, mv);
}

// Both halves of a 16x8 (S = Shape16x8, partitions 1 and 2) or 8x16
// macroblock (S = Shape8x16, partitions 3 and 4).
template <typename S, int kFirstPartition, typename Sink>
inline __attribute__((always_inline)) void p_halves(const AvcContext* ctx, AvcMbContext* const nb[6],
                                                    AvcMbMotion* const nb_motion[6], const AvcInterMbSyntax* syntax,
                                                    const Sink& sink) {
  p_half<S, kFirstPartition>(ctx, nb, nb_motion, syntax, sink);
  p_half<S, kFirstPartition + 1>(ctx, nb, nb_motion, syntax, sink);
}

// The kCount sub-partitions of shape S in quadrant q; the first is the
// quadrant's partition index 5 + 9q + kFirst.
template <typename S, int kCount, int kFirst, typename Sink>
inline __attribute__((always_inline)) void sub_partitions(AvcMbContext* const nb[6], AvcMbMotion* const nb_motion[6],
                                                          const AvcInterMbSyntax* syntax, int q, const RefView& ref,
                                                          const Sink& sink) {
  for (int part = 0; part < kCount; ++part) {
    const int partition = 5 + 9 * q + kFirst + part;
    const uint32_t mv = derive_partition<S>(nb, nb_motion, partition, syntax->ref_idx[q], syntax->mvd_x[4 * q + part],
                                            syntax->mvd_y[4 * q + part]);
    sink.template partition<S>(partition, ref, mv);
  }
}

// P_8x8 and P_8x8ref0: the references of all four quadrants first, then
// each quadrant's sub-partitions by sub_mb_type (taken AND 3).
template <typename Sink>
inline __attribute__((always_inline)) void p_8x8(const AvcContext* ctx, AvcMbContext* const nb[6],
                                                 AvcMbMotion* const nb_motion[6], const AvcInterMbSyntax* syntax,
                                                 const Sink& sink) {
  RefView refs[4];
#pragma GCC unroll 4
  for (int q = 0; q < 4; ++q) {
    refs[q] = ref_view(ctx, syntax->ref_idx[q]);
    set_quadrant_ref(nb_motion[kAvcNbCurrent], q, syntax->ref_idx[q], refs[q]);
  }
#pragma GCC unroll 4
  for (int q = 0; q < 4; ++q) {
    switch (syntax->sub_mb_type[q] & 3) {
      case 0: sub_partitions<Shape8x8, 1, 0>(nb, nb_motion, syntax, q, refs[q], sink); break;
      case 1: sub_partitions<Shape8x4, 2, 1>(nb, nb_motion, syntax, q, refs[q], sink); break;
      case 2: sub_partitions<Shape4x8, 2, 3>(nb, nb_motion, syntax, q, refs[q], sink); break;
      default: sub_partitions<Shape4x4, 4, 5>(nb, nb_motion, syntax, q, refs[q], sink); break;
    }
  }
}

// Adds the residual to the list-0 prediction, quadrant by quadrant. The
// list-0 entries leave a quadrant without coefficients as it is, so only
// quadrants with luma or chroma coefficients are passed to them; walking the
// set bits of that mask costs one loop exit instead of a test per quadrant
// that goes either way.
void reconstruct(AvcContext* ctx, AvcSliceState* s, int coded_block_pattern) {
  uint8_t* samples = s->samples_bytes();
  const AvcReconFn recon = ctx->dsp.recon[kReconNoWeightingL0];
  unsigned quadrants = coded_block_pattern >= 16 ? 15u : static_cast<unsigned>(coded_block_pattern) & 15u;
  while (quadrants != 0) {
    const int q = std::countr_zero(quadrants);
    quadrants &= quadrants - 1;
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
template <InnerShape kShape>
void set_strengths(AvcContext* ctx, AvcSliceState* s) {
  if (ctx->slice.disable_deblocking_filter_idc == 1) return;
  // At low QP no edge can change a sample: the strengths stay 0 as cleared.
  if (!avcdec_deblock_may_change(s->nb[kAvcNbCurrent], s->nb[kAvcNbLeft], s->nb[kAvcNbAbove],
                                 2 * ctx->slice.slice_alpha_c0_offset_div2, 2 * ctx->slice.slice_beta_offset_div2))
    return;
  avcdec_bs_inter_edges(ctx, s);
  uint8_t* bs = s->work.strengths;
  const AvcMbContext* cur = s->nb[kAvcNbCurrent];
  const AvcMbMotion* motion = s->nb_motion[kAvcNbCurrent];
  if constexpr (kShape == InnerShape::kSkip) ctx->dsp.bs_inner_clear(bs);
  if constexpr (kShape == InnerShape::k16x16) ctx->dsp.bs_inner_coded(cur, bs);
  if constexpr (kShape == InnerShape::k16x8) avcdec_bs_inner_16x8(motion, cur, bs);
  if constexpr (kShape == InnerShape::k8x16) avcdec_bs_inner_8x16(motion, cur, bs);
  if constexpr (kShape == InnerShape::k8x8) avcdec_bs_inner_p8x8(motion, cur, bs);
  if (cur->transform_size_8x8 == 1) {
    std::memset(bs + kAvcBsInner + 0, 0, 4);   // x = 4
    std::memset(bs + kAvcBsInner + 8, 0, 4);   // x = 12
    std::memset(bs + kAvcBsInner + 12, 0, 4);  // y = 4
    std::memset(bs + kAvcBsInner + 20, 0, 4);  // y = 12
  }
}

// What follows the predicted partitions of a coded macroblock: the residual,
// the edge strengths of its partition shape and its type's count.
template <InnerShape kShape>
inline __attribute__((always_inline)) void finish_coded(AvcContext* ctx, AvcSliceState* s, uint32_t* type_count) {
  reconstruct(ctx, s, s->work.coded_block_pattern);
  set_strengths<kShape>(ctx, s);
  *type_count += 1;
}

// Motion of a P_Skip macroblock whose refIdx 0 names `ref`; returns its vector.
inline __attribute__((always_inline)) uint32_t p_skip_motion(AvcMbContext* const nb[6],
                                                             AvcMbMotion* const nb_motion[6], const RefView& ref) {
  AvcMbMotion* m = nb_motion[kAvcNbCurrent];
  m->mb_type = kAvcMbTypePSkip;
  const uint32_t mv = avcdec_mv_detail::predict_p_skip(nb, nb_motion);
  set_macroblock_ref(m, 0, ref);
  store_vector<Shape16x16>(m, 0, mv);
  return mv;
}

// The partitions of a coded P macroblock (type code 18..22) in decoding
// order, each followed by what `sink` does with it.
template <typename Sink>
inline __attribute__((always_inline)) void p_partitions(const AvcContext* ctx, AvcMbContext* const nb[6],
                                                        AvcMbMotion* const nb_motion[6], int32_t mb_type,
                                                        const AvcInterMbSyntax* syntax, const Sink& sink) {
  switch (mb_type) {
    case kAvcMbTypeP16x16: p_16x16(ctx, nb, nb_motion, syntax, sink); break;
    case kAvcMbTypeP16x8: p_halves<Shape16x8, 1>(ctx, nb, nb_motion, syntax, sink); break;
    case kAvcMbTypeP8x16: p_halves<Shape8x16, 3>(ctx, nb, nb_motion, syntax, sink); break;
    case kAvcMbTypeP8x8:
    case kAvcMbTypeP8x8Ref0: p_8x8(ctx, nb, nb_motion, syntax, sink); break;
    default: break;
  }
}

}  // namespace

void avcdec_inter_motion(const AvcContext* ctx, AvcMbContext* const nb[6], AvcMbMotion* const nb_motion[6],
                         int32_t mb_type, const AvcInterMbSyntax* syntax) {
  p_partitions(ctx, nb, nb_motion, mb_type, syntax, MotionOnly{});
}

void avcdec_p_skip_motion(const AvcContext* ctx, AvcMbContext* const nb[6], AvcMbMotion* const nb_motion[6]) {
  p_skip_motion(nb, nb_motion, ref_view(ctx, 0));
}

void avcdec_mb_p_skip(AvcContext* ctx, AvcSliceState* s) {
  s->nb[kAvcNbCurrent]->transform_size_8x8 = 0;
  // One look-up of refIdx 0 serves the motion record and the fetch.
  const RefView ref = ref_view(ctx, 0);
  const uint32_t mv = p_skip_motion(s->nb, s->nb_motion, ref);
  predict_partition_inline<Shape16x16>(ctx, s, 0, ref, mv);
  set_strengths<InnerShape::kSkip>(ctx, s);
  picture_stats(ctx)->p_skip += 1;
}

void avcdec_inter_mb(AvcContext* ctx, AvcSliceState* s, int32_t mb_type, const AvcInterMbSyntax* syntax) {
  if (mb_type < kAvcMbTypeP16x16 || mb_type > kAvcMbTypeP8x8Ref0) return;
  s->nb_motion[kAvcNbCurrent]->mb_type = mb_type;
  const WithSamples sink{ctx, s};
  AvcPictureStats* stats = picture_stats(ctx);
  // One switch per macroblock: each type's partitions are predicted right
  // after their vectors, then the residual and the strengths follow.
  switch (mb_type) {
    case kAvcMbTypeP16x16:
      p_16x16(ctx, s->nb, s->nb_motion, syntax, sink);
      finish_coded<InnerShape::k16x16>(ctx, s, &stats->p16x16);
      break;
    case kAvcMbTypeP16x8:
      p_halves<Shape16x8, 1>(ctx, s->nb, s->nb_motion, syntax, sink);
      finish_coded<InnerShape::k16x8>(ctx, s, &stats->p16x8);
      break;
    case kAvcMbTypeP8x16:
      p_halves<Shape8x16, 3>(ctx, s->nb, s->nb_motion, syntax, sink);
      finish_coded<InnerShape::k8x16>(ctx, s, &stats->p8x16);
      break;
    default:  // P_8x8, P_8x8ref0
      p_8x8(ctx, s->nb, s->nb_motion, syntax, sink);
      finish_coded<InnerShape::k8x8>(ctx, s, &stats->p8x8);
      break;
  }
}

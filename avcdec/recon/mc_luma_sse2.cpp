// SSE2 luma quarter-sample kernels, bit-exact with the plain forms in
// mc_luma.cpp (same notation: G, H, M integer samples, b, h, s, m, j half
// samples, quarter samples as rounded-up byte averages).
//
// All arithmetic runs in 16-bit lanes. Six-tap sums are formed as
// (E + J) + 5 * (4 * (G + H) - (F + I)); j filters the unrounded row sums
// vertically with a shift-and-saturate sequence instead of widening to 32
// bits. Loads never reach past the samples the fetched area provides: a
// 4-wide row is read as 4 bytes, an 8-wide row as 8, the 9 bytes a 4-wide
// horizontal filter needs as two overlapping 8-byte loads and the 13 of an
// 8-wide one as six.
//
// The kernels walk the block two rows at a time: the 16-bit results of both
// rows are packed into one register (row y in bytes 0-7, row y + 1 in bytes
// 8-15), so that each pack, byte average and, for 8-wide blocks, each store
// serves two rows. Vertical filters keep the last six rows they read in
// registers and slide down by one row per output row, so every source row is
// loaded and filtered horizontally once.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "avcdec/recon/mc.h"
#include "avcdec/recon/sse2_access.h"

namespace {

using namespace sse2_access;

inline __m128i widen(__m128i bytes) { return _mm_unpacklo_epi8(bytes, _mm_setzero_si128()); }

// W samples of one row widened to 16-bit lanes (lanes past W hold zeros).
template <int W>
inline __m128i wide_row(const uint8_t* p) {
  if constexpr (W == 4) return widen(load4(p));
  else return widen(load8(p));
}

// Rows y and y + 1 of W samples as bytes 0..W-1 and 8..8+W-1.
template <int W>
inline __m128i load_pair(const uint8_t* p, ptrdiff_t stride) {
  if constexpr (W == 4) {
    return _mm_unpacklo_epi64(load4(p), load4(p + stride));
  } else {
    const __m128d upper = _mm_castsi128_pd(load8(p));
    return _mm_castpd_si128(_mm_loadh_pd(upper, reinterpret_cast<const double*>(p + stride)));
  }
}

// Prediction rows 8-15 continue in the 8x8 block 128 bytes after the first row.
inline uint8_t* prediction_row(uint8_t* dst, int y) { return dst + 8 * y + ((y >> 3) << 6); }

// Writes a pair of rows laid out as load_pair gives them. Rows y and y + 1
// (y even) lie in one 8x8 block, so an 8-wide pair is 16 consecutive bytes.
template <int W>
inline void store_pair(uint8_t* dst, __m128i rows) {
  if constexpr (W == 4) {
    store4(dst, rows);
    store4(dst + 8, _mm_shuffle_epi32(rows, _MM_SHUFFLE(3, 3, 3, 2)));
  } else {
    store16(dst, rows);
  }
}

inline __m128i six_tap(__m128i e, __m128i f, __m128i g, __m128i h, __m128i i, __m128i j) {
  const __m128i t = _mm_sub_epi16(_mm_slli_epi16(_mm_add_epi16(g, h), 2), _mm_add_epi16(f, i));
  return _mm_add_epi16(_mm_mullo_epi16(t, _mm_set1_epi16(5)), _mm_add_epi16(e, j));
}

// Unrounded horizontal six-tap sums of W outputs; p is column -2 of the row.
template <int W>
inline __m128i row_sums(const uint8_t* p) {
  if constexpr (W == 4) {
    // Columns -2..5 and -1..6; the later taps are the same lanes moved down.
    const __m128i a0 = widen(load8(p));
    const __m128i a1 = widen(load8(p + 1));
    return six_tap(a0, a1, _mm_shuffle_epi32(a0, _MM_SHUFFLE(3, 3, 2, 1)), _mm_shuffle_epi32(a1, _MM_SHUFFLE(3, 3, 2, 1)),
                   _mm_shuffle_epi32(a0, _MM_SHUFFLE(3, 3, 3, 2)), _mm_shuffle_epi32(a1, _MM_SHUFFLE(3, 3, 3, 2)));
  } else {
    return six_tap(widen(load8(p)), widen(load8(p + 1)), widen(load8(p + 2)), widen(load8(p + 3)),
                   widen(load8(p + 4)), widen(load8(p + 5)));
  }
}

// Half sample from a six-tap sum: (sum + 16) >> 5; the pack to bytes clips.
inline __m128i round_half(__m128i sums) { return _mm_srai_epi16(_mm_add_epi16(sums, _mm_set1_epi16(16)), 5); }

// Six consecutive rows of 16-bit lanes, rows y-2..y+3 around output row y.
struct RowWindow {
  __m128i rows[6] = {};
  void push(__m128i row) {
#pragma GCC unroll 5
    for (int r = 0; r < 5; ++r) rows[r] = rows[r + 1];
    rows[5] = row;
  }
  __m128i vertical_sum() const { return six_tap(rows[0], rows[1], rows[2], rows[3], rows[4], rows[5]); }
};

// j from the unrounded horizontal sums of rows y-2..y+3:
// Clip1((S0 - 5 S1 + 20 S2 + 512) >> 10) as floor divisions by 4, 4 and 64.
// The saturation of the second step acts only where the exact result lies
// outside 0..255, where the final pack gives the same 0 or 255.
inline __m128i centre_half(const RowWindow& sums) {
  const __m128i s0 = _mm_add_epi16(sums.rows[0], sums.rows[5]);
  const __m128i s1 = _mm_add_epi16(sums.rows[1], sums.rows[4]);
  const __m128i s2 = _mm_add_epi16(sums.rows[2], sums.rows[3]);
  __m128i u = _mm_sub_epi16(_mm_srai_epi16(_mm_sub_epi16(s0, s1), 2), s1);
  u = _mm_adds_epi16(u, s2);
  u = _mm_srai_epi16(u, 2);
  u = _mm_add_epi16(_mm_add_epi16(u, s2), _mm_set1_epi16(32));
  return _mm_srai_epi16(u, 6);
}

// The operands a position averages (or takes alone): integer samples, read
// as bytes, or half samples, filtered in 16-bit lanes.
enum class Operand { kNone, kG, kGRight, kGBelow, kB, kBBelow, kH, kHRight, kJ };

struct PositionOperands {
  Operand first;
  Operand second;
};

// Table order: G d h n a e i p b f j q c g k r.
constexpr PositionOperands kOperands[16] = {
    {Operand::kG, Operand::kNone},      {Operand::kG, Operand::kH},         {Operand::kH, Operand::kNone},
    {Operand::kGBelow, Operand::kH},    {Operand::kG, Operand::kB},         {Operand::kB, Operand::kH},
    {Operand::kH, Operand::kJ},         {Operand::kH, Operand::kBBelow},    {Operand::kB, Operand::kNone},
    {Operand::kB, Operand::kJ},         {Operand::kJ, Operand::kNone},      {Operand::kJ, Operand::kBBelow},
    {Operand::kGRight, Operand::kB},    {Operand::kB, Operand::kHRight},    {Operand::kJ, Operand::kHRight},
    {Operand::kHRight, Operand::kBBelow}};

constexpr bool is_integer(Operand o) { return o == Operand::kG || o == Operand::kGRight || o == Operand::kGBelow; }

// Byte offset of an integer operand from G, in rows and columns.
constexpr ptrdiff_t integer_offset(Operand o, ptrdiff_t stride) {
  return o == Operand::kGRight ? 1 : o == Operand::kGBelow ? stride : 0;
}

template <int W, int H, int XF, int YF>
class LumaBlock {
 public:
  static constexpr PositionOperands kUses = kOperands[4 * XF + YF];

  explicit LumaBlock(const AvcMcParams* params)
      : stride_(params->luma_stride),
        g_(params->luma_src + (YF != 0 ? 2 * stride_ : 0) + (XF != 0 ? 2 : 0)),
        dst_(params->luma_dst) {}

  void run() {
    // Windows start on rows -2..2; each output row brings in the row three below it.
#pragma GCC unroll 5
    for (int r = -2; r < 3; ++r) push_row(r);
#pragma GCC unroll 8
    for (int y = 0; y < H; y += 2) {
      push_row(y + 3);
      const __m128i first_upper = half<kUses.first>(y);
      const __m128i second_upper = half<kUses.second>(y);
      push_row(y + 4);
      const __m128i first_lower = half<kUses.first>(y + 1);
      const __m128i second_lower = half<kUses.second>(y + 1);
      __m128i out = operand_bytes<kUses.first>(y, first_upper, first_lower);
      if constexpr (kUses.second != Operand::kNone) {
        out = _mm_avg_epu8(out, operand_bytes<kUses.second>(y, second_upper, second_lower));
      }
      store_pair<W>(prediction_row(dst_, y), out);
    }
  }

 private:
  static constexpr bool uses(Operand o) { return kUses.first == o || kUses.second == o; }
  static constexpr bool kNeedsJ = uses(Operand::kJ);
  static constexpr bool kNeedsH = uses(Operand::kH);
  static constexpr bool kNeedsM = uses(Operand::kHRight);

  const uint8_t* row(int y) const { return g_ + y * stride_; }

  void push_row(int r) {
    if constexpr (kNeedsH) column_.push(wide_row<W>(row(r)));
    if constexpr (kNeedsM) next_column_.push(wide_row<W>(row(r) + 1));
    if constexpr (kNeedsJ) sums_.push(row_sums<W>(row(r) - 2));
  }

  // 16-bit lanes of a half-sample operand of row y, the windows standing on it.
  template <Operand O>
  __m128i half(int y) const {
    if constexpr (O == Operand::kH) return round_half(column_.vertical_sum());
    else if constexpr (O == Operand::kHRight) return round_half(next_column_.vertical_sum());
    else if constexpr (O == Operand::kJ) return centre_half(sums_);
    else if constexpr (O == Operand::kB && kNeedsJ) return round_half(sums_.rows[2]);
    else if constexpr (O == Operand::kBBelow && kNeedsJ) return round_half(sums_.rows[3]);
    else if constexpr (O == Operand::kB) return round_half(row_sums<W>(row(y) - 2));
    else if constexpr (O == Operand::kBBelow) return round_half(row_sums<W>(row(y + 1) - 2));
    else return _mm_setzero_si128();  // integer operands are read as bytes
  }

  // An operand of rows y and y + 1 as bytes.
  template <Operand O>
  __m128i operand_bytes(int y, __m128i upper, __m128i lower) const {
    if constexpr (is_integer(O)) return load_pair<W>(row(y) + integer_offset(O, stride_), stride_);
    else return _mm_packus_epi16(upper, lower);
  }

  const ptrdiff_t stride_;
  const uint8_t* const g_;
  uint8_t* const dst_;
  RowWindow column_, next_column_, sums_;
};

// The integer position: rows copied as they are.
template <int W, int H>
void copy_block(const AvcMcParams* params) {
  const ptrdiff_t stride = params->luma_stride;
  const uint8_t* src = params->luma_src;
  uint8_t* dst = params->luma_dst;
#pragma GCC unroll 16
  for (int y = 0; y < H; y += 2) {
    if constexpr (W == 4) {
      std::memcpy(dst + 8 * y, src + y * stride, 4);
      std::memcpy(dst + 8 * y + 8, src + (y + 1) * stride, 4);
    } else {
      store16(prediction_row(dst, y), load_pair<W>(src + y * stride, stride));
    }
  }
}

template <int W, int H, int XF, int YF>
void luma_kernel(const AvcMcParams* params) {
  if constexpr (XF == 0 && YF == 0) copy_block<W, H>(params);
  else LumaBlock<W, H, XF, YF>(params).run();
}

}  // namespace

#define AVCDEC_MC_DEFINE_LUMA_SSE2(name, xf, yf)                                                              \
  void avcdec_mc_luma4x4_##name##_sse2(const AvcMcParams* params) { luma_kernel<4, 4, xf, yf>(params); }    \
  void avcdec_mc_luma4x8_##name##_sse2(const AvcMcParams* params) { luma_kernel<4, 8, xf, yf>(params); }    \
  void avcdec_mc_luma8x16_##name##_sse2(const AvcMcParams* params) { luma_kernel<8, 16, xf, yf>(params); }
AVCDEC_MC_LUMA_POSITIONS(AVCDEC_MC_DEFINE_LUMA_SSE2)
#undef AVCDEC_MC_DEFINE_LUMA_SSE2

#define AVCDEC_MC_LUMA4X4_ENTRY(name, xf, yf) avcdec_mc_luma4x4_##name##_sse2,
#define AVCDEC_MC_LUMA4X8_ENTRY(name, xf, yf) avcdec_mc_luma4x8_##name##_sse2,
#define AVCDEC_MC_LUMA8X16_ENTRY(name, xf, yf) avcdec_mc_luma8x16_##name##_sse2,
const AvcMcFn avcdec_mc_luma4x4_table_sse2[16] = {AVCDEC_MC_LUMA_POSITIONS(AVCDEC_MC_LUMA4X4_ENTRY)};
const AvcMcFn avcdec_mc_luma4x8_table_sse2[16] = {AVCDEC_MC_LUMA_POSITIONS(AVCDEC_MC_LUMA4X8_ENTRY)};
const AvcMcFn avcdec_mc_luma8x16_table_sse2[16] = {AVCDEC_MC_LUMA_POSITIONS(AVCDEC_MC_LUMA8X16_ENTRY)};
#undef AVCDEC_MC_LUMA4X4_ENTRY
#undef AVCDEC_MC_LUMA4X8_ENTRY
#undef AVCDEC_MC_LUMA8X16_ENTRY

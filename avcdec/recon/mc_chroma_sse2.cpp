// SSE2 chroma eighth-sample kernels, bit-exact with mc_chroma.cpp.
//
// Weighted sums run in 16-bit lanes. The two-dimensional kind weights each
// row horizontally once, ((8 - xF) s00 + xF s10, at most 8 * 255), and then
// combines two such rows vertically with 8 - yF and yF: the same sum as the
// four-weight formula, with each source row filtered once instead of twice.
//
// 8-wide blocks take one plane per pass, one row per register. 4-wide blocks
// take both planes in one pass: a register holds a row of Cb in lanes 0-3 and
// the same row of Cr in lanes 4-7, so every multiply, shift and pack serves
// both planes. Loads read exactly the columns and rows the kind needs: W
// bytes per row, and the W bytes starting one column later when xFrac is
// nonzero.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "avcdec/recon/mc.h"
#include "avcdec/recon/sse2_access.h"

namespace {

using namespace sse2_access;

enum ChromaKind { kCopy = 0, kHorizontal = 1, kVertical = 2, kBoth = 3 };

inline __m128i widen(__m128i bytes) { return _mm_unpacklo_epi8(bytes, _mm_setzero_si128()); }

// The rows of one plane, 8 samples each. Results of rows y and y + 1 are
// packed into one register, which is 16 consecutive bytes of the prediction.
struct OnePlane {
  const uint8_t* src;
  ptrdiff_t stride;
  uint8_t* dst;

  __m128i bytes(int row, int column) const { return load8(src + row * stride + column); }
  void store_pair(int y, __m128i rows) const { store16(dst + 8 * y, rows); }
};

// The rows of both planes, 4 samples each: Cb in bytes 0-3, Cr in bytes 4-7.
struct BothPlanes {
  const uint8_t* cb;
  const uint8_t* cr;
  ptrdiff_t stride;
  uint8_t* cb_dst;
  uint8_t* cr_dst;

  __m128i bytes(int row, int column) const {
    const ptrdiff_t offset = row * stride + column;
    return _mm_unpacklo_epi32(load4(cb + offset), load4(cr + offset));
  }
  void store_pair(int y, __m128i rows) const {
    store4(cb_dst + 8 * y, rows);
    store4(cr_dst + 8 * y, _mm_shuffle_epi32(rows, _MM_SHUFFLE(3, 3, 3, 1)));
    store4(cb_dst + 8 * y + 8, _mm_shuffle_epi32(rows, _MM_SHUFFLE(3, 3, 3, 2)));
    store4(cr_dst + 8 * y + 8, _mm_shuffle_epi32(rows, _MM_SHUFFLE(3, 3, 3, 3)));
  }
};

// The weights of a sample and of its neighbour to the right or below, in
// eighths.
struct TapWeights {
  __m128i near;
  __m128i far;

  explicit TapWeights(int fraction)
      : near(_mm_set1_epi16(static_cast<int16_t>(8 - fraction))), far(_mm_set1_epi16(static_cast<int16_t>(fraction))) {}
  __m128i apply(__m128i near_samples, __m128i far_samples) const {
    return _mm_add_epi16(_mm_mullo_epi16(near_samples, near), _mm_mullo_epi16(far_samples, far));
  }
};

// Inlined into the kernel, so that both planes of an 8-wide block share the
// weights and the stores cannot make the compiler reload the row pointers.
template <int H, int KIND, class Rows>
[[gnu::always_inline]] inline void interpolate(const Rows rows, const TapWeights& across, const TapWeights& down) {
  // Row r filtered along the row where the kind has a horizontal fraction.
  auto row_value = [&](int r) {
    const __m128i samples = widen(rows.bytes(r, 0));
    if constexpr (KIND == kHorizontal || KIND == kBoth) return across.apply(samples, widen(rows.bytes(r, 1)));
    else return samples;
  };
  // A weighted sum in eighths (sixty-fourths for both fractions) to a sample.
  auto rounded = [](__m128i sum) {
    if constexpr (KIND == kBoth) return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(32)), 6);
    else return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(4)), 3);
  };
  // An output row of a vertical kind from the row values of its row and the one below.
  auto between = [&](__m128i upper, __m128i lower) { return rounded(down.apply(upper, lower)); };

  if constexpr (KIND == kCopy) {
#pragma GCC unroll 2
    for (int y = 0; y < H; y += 2) rows.store_pair(y, _mm_unpacklo_epi64(rows.bytes(y, 0), rows.bytes(y + 1, 0)));
  } else if constexpr (KIND == kHorizontal) {
#pragma GCC unroll 2
    for (int y = 0; y < H; y += 2) {
      rows.store_pair(y, _mm_packus_epi16(rounded(row_value(y)), rounded(row_value(y + 1))));
    }
  } else {
    // Every row is filtered once and serves the output rows above and below it.
    __m128i upper = row_value(0);
#pragma GCC unroll 2
    for (int y = 0; y < H; y += 2) {
      const __m128i middle = row_value(y + 1);
      const __m128i lower = row_value(y + 2);
      rows.store_pair(y, _mm_packus_epi16(between(upper, middle), between(middle, lower)));
      upper = lower;
    }
  }
}

template <int W, int H, int KIND>
void chroma_kernel(const AvcMcParams* params) {
  const ptrdiff_t stride = params->chroma_stride;
  const TapWeights across(params->chroma_xfrac);
  const TapWeights down(params->chroma_yfrac);
  if constexpr (W == 4) {
    interpolate<H, KIND>(BothPlanes{params->cb_src, params->cr_src, stride, params->cb_dst, params->cr_dst}, across,
                         down);
  } else {
    interpolate<H, KIND>(OnePlane{params->cb_src, stride, params->cb_dst}, across, down);
    interpolate<H, KIND>(OnePlane{params->cr_src, stride, params->cr_dst}, across, down);
  }
}

}  // namespace

#define AVCDEC_MC_DEFINE_CHROMA_SSE2(name, xk, yk)                                                                 \
  void avcdec_mc_chroma4x2_##name##_sse2(const AvcMcParams* params) { chroma_kernel<4, 2, xk + 2 * yk>(params); } \
  void avcdec_mc_chroma8x4_##name##_sse2(const AvcMcParams* params) { chroma_kernel<8, 4, xk + 2 * yk>(params); }
AVCDEC_MC_CHROMA_KINDS(AVCDEC_MC_DEFINE_CHROMA_SSE2)
#undef AVCDEC_MC_DEFINE_CHROMA_SSE2

#define AVCDEC_MC_CHROMA4X2_ENTRY(name, xk, yk) avcdec_mc_chroma4x2_##name##_sse2,
#define AVCDEC_MC_CHROMA8X4_ENTRY(name, xk, yk) avcdec_mc_chroma8x4_##name##_sse2,
const AvcMcFn avcdec_mc_chroma4x2_table_sse2[4] = {AVCDEC_MC_CHROMA_KINDS(AVCDEC_MC_CHROMA4X2_ENTRY)};
const AvcMcFn avcdec_mc_chroma8x4_table_sse2[4] = {AVCDEC_MC_CHROMA_KINDS(AVCDEC_MC_CHROMA8X4_ENTRY)};
#undef AVCDEC_MC_CHROMA4X2_ENTRY
#undef AVCDEC_MC_CHROMA8X4_ENTRY

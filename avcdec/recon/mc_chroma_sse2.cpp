// SSE2 chroma eighth-sample kernels, bit-exact with mc_chroma.cpp.
//
// Weighted sums run in 16-bit lanes: a weight times a sample, summed, stays at
// most 64 * 255 + 32. The 4x2 forms keep both rows of a plane in one register
// (two groups of four lanes); the 8x4 forms take one row per register. Loads
// read exactly the columns and rows the kind needs: W bytes per row, and the
// W bytes starting one column later when xFrac is nonzero.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "avcdec/recon/mc.h"
#include "avcdec/recon/sse2_access.h"

namespace {

using namespace sse2_access;

enum ChromaKind { kCopy = 0, kHorizontal = 1, kVertical = 2, kBoth = 3 };

// Rows held by one register: two 4-sample rows, or one 8-sample row.
template <int W>
constexpr int kRowsPerGroup = W == 4 ? 2 : 1;

// The samples of one group as bytes in the low eight lanes.
template <int W>
inline __m128i load_group(const uint8_t* p, ptrdiff_t stride) {
  if constexpr (W == 4) return _mm_unpacklo_epi32(load4(p), load4(p + stride));
  else return load8(p);
}

template <int W>
inline __m128i load_group_wide(const uint8_t* p, ptrdiff_t stride) {
  return _mm_unpacklo_epi8(load_group<W>(p, stride), _mm_setzero_si128());
}

// Writes one group into the prediction block (8 bytes per row).
template <int W>
inline void store_group(uint8_t* dst, __m128i bytes) {
  if constexpr (W == 4) {
    store4(dst, bytes);
    store4(dst + 8, _mm_srli_si128(bytes, 4));
  } else {
    store8(dst, bytes);
  }
}

template <int W, int H, int KIND>
void chroma_plane(const uint8_t* src, ptrdiff_t stride, int xf, int yf, uint8_t* dst) {
  // Weights of the samples at (0,0), (1,0), (0,1), (1,1); one-dimensional
  // kinds use eighths and round by 4, the two-dimensional kind sixty-fourths.
  [[maybe_unused]] const __m128i w00 = _mm_set1_epi16(static_cast<int16_t>(KIND == kHorizontal ? 8 - xf
                                                          : KIND == kVertical ? 8 - yf
                                                                              : (8 - xf) * (8 - yf)));
  [[maybe_unused]] const __m128i w10 = _mm_set1_epi16(static_cast<int16_t>(KIND == kBoth ? xf * (8 - yf) : xf));
  [[maybe_unused]] const __m128i w01 = _mm_set1_epi16(static_cast<int16_t>(KIND == kBoth ? (8 - xf) * yf : yf));
  [[maybe_unused]] const __m128i w11 = _mm_set1_epi16(static_cast<int16_t>(xf * yf));

#pragma GCC unroll 4
  for (int y = 0; y < H; y += kRowsPerGroup<W>) {
    const uint8_t* row = src + y * stride;
    __m128i out;
    if constexpr (KIND == kCopy) {
      out = load_group<W>(row, stride);
    } else if constexpr (KIND == kHorizontal) {
      __m128i sum = _mm_add_epi16(_mm_mullo_epi16(load_group_wide<W>(row, stride), w00),
                                  _mm_mullo_epi16(load_group_wide<W>(row + 1, stride), w10));
      sum = _mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(4)), 3);
      out = _mm_packus_epi16(sum, sum);
    } else if constexpr (KIND == kVertical) {
      __m128i sum = _mm_add_epi16(_mm_mullo_epi16(load_group_wide<W>(row, stride), w00),
                                  _mm_mullo_epi16(load_group_wide<W>(row + stride, stride), w01));
      sum = _mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(4)), 3);
      out = _mm_packus_epi16(sum, sum);
    } else {
      const __m128i top = _mm_add_epi16(_mm_mullo_epi16(load_group_wide<W>(row, stride), w00),
                                        _mm_mullo_epi16(load_group_wide<W>(row + 1, stride), w10));
      const __m128i bottom = _mm_add_epi16(_mm_mullo_epi16(load_group_wide<W>(row + stride, stride), w01),
                                           _mm_mullo_epi16(load_group_wide<W>(row + stride + 1, stride), w11));
      __m128i sum = _mm_add_epi16(_mm_add_epi16(top, bottom), _mm_set1_epi16(32));
      sum = _mm_srli_epi16(sum, 6);
      out = _mm_packus_epi16(sum, sum);
    }
    store_group<W>(dst + 8 * y, out);
  }
}

template <int W, int H, int KIND>
void chroma_kernel(const AvcMcParams* params) {
  const ptrdiff_t stride = params->chroma_stride;
  const int xf = params->chroma_xfrac;
  const int yf = params->chroma_yfrac;
  chroma_plane<W, H, KIND>(params->cb_src, stride, xf, yf, params->cb_dst);
  chroma_plane<W, H, KIND>(params->cr_src, stride, xf, yf, params->cr_dst);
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

// SSE2 inter reconstruction kernels: 16-bit sums of prediction and residual, packed back to
// bytes with unsigned saturation, which is the plain forms' clip of the 16-bit sum.
#include <emmintrin.h>

#include <cstring>

#include "avcdec/recon/recon_inter.h"
#include "avcdec/recon/sse2_access.h"

namespace {

using namespace sse2_access;

// Where the prediction of a row comes from: list 0, list 1 or their rounded average.
enum class Source { kList0, kList1, kBi };

template <Source kSource>
__m128i predict16(const uint8_t* l0, const uint8_t* l1) {
  if constexpr (kSource == Source::kList0) return load16(l0);
  if constexpr (kSource == Source::kList1) return load16(l1);
  return _mm_avg_epu8(load16(l0), load16(l1));
}

template <Source kSource>
__m128i predict4(const uint8_t* l0, const uint8_t* l1) {
  if constexpr (kSource == Source::kList0) return load4(l0);
  if constexpr (kSource == Source::kList1) return load4(l1);
  return _mm_avg_epu8(load4(l0), load4(l1));
}

// Two luma rows (16 bytes) at a time.
template <Source kSource>
void luma_quadrant(uint8_t* l0, const uint8_t* l1, const int16_t* residual, bool coded) {
  const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    __m128i pred = predict16<kSource>(l0 + 16 * k, kSource == Source::kList0 ? nullptr : l1 + 16 * k);
    if (coded) {
      const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(pred, zero), load16(residual + 16 * k));
      const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(pred, zero), load16(residual + 16 * k + 8));
      pred = _mm_packus_epi16(lo, hi);
    }
    store16(l0 + 16 * k, pred);
  }
}

// The quadrant's 4x4 blocks of Cb and Cr, a row at a time: the Cb row in bytes 0..3 and
// the Cr row in bytes 4..7 of one register, so one add and one pack serve both planes.
template <Source kSource>
void chroma_blocks(const AvcReconParams* p, const int16_t* cb_residual, const int16_t* cr_residual, bool coded) {
  constexpr bool kList1Read = kSource != Source::kList0;
  // Copied out of the record: the byte stores below could otherwise alias it, and the
  // compiler would read the pointers again after every row.
  uint8_t* const cb_l0 = p->cb_l0;
  uint8_t* const cr_l0 = p->cr_l0;
  const uint8_t* const cb_l1 = kList1Read ? p->cb_l1 : nullptr;
  const uint8_t* const cr_l1 = kList1Read ? p->cr_l1 : nullptr;
  const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int y = 0; y < 4; ++y) {
    const int at = 8 * y;
    const __m128i cb = predict4<kSource>(cb_l0 + at, kList1Read ? cb_l1 + at : nullptr);
    const __m128i cr = predict4<kSource>(cr_l0 + at, kList1Read ? cr_l1 + at : nullptr);
    __m128i pred = _mm_unpacklo_epi32(cb, cr);
    if (coded) {
      const __m128i residual = _mm_unpacklo_epi64(load8(cb_residual + at), load8(cr_residual + at));
      pred = _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi8(pred, zero), residual), zero);
    }
    store4(cb_l0 + at, pred);
    store4(cr_l0 + at, _mm_srli_si128(pred, 4));
  }
}

template <Source kSource>
void reconstruct(const AvcReconParams* p, const int16_t* luma_residual, const int16_t* cb_residual,
                 const int16_t* cr_residual, int cbp) {
  constexpr bool kInPlace = kSource == Source::kList0;
  const int q = p->quadrant & 3;
  const bool luma_coded = ((cbp >> q) & 1) != 0;
  const bool chroma_coded = cbp >= 16;
  if (luma_coded || !kInPlace) luma_quadrant<kSource>(p->luma_l0, p->luma_l1, luma_residual + 64 * q, luma_coded);
  if (chroma_coded || !kInPlace) {
    const int chroma_offset = 32 * (q >> 1) + 4 * (q & 1);
    chroma_blocks<kSource>(p, cb_residual + chroma_offset, cr_residual + chroma_offset, chroma_coded);
  }
}

}  // namespace

void avcdec_recon_l0_sse2(const AvcReconParams* p, const int16_t* luma_residual, const int16_t* cb_residual,
                          const int16_t* cr_residual, int cbp) {
  reconstruct<Source::kList0>(p, luma_residual, cb_residual, cr_residual, cbp);
}

void avcdec_recon_l1_sse2(const AvcReconParams* p, const int16_t* luma_residual, const int16_t* cb_residual,
                          const int16_t* cr_residual, int cbp) {
  reconstruct<Source::kList1>(p, luma_residual, cb_residual, cr_residual, cbp);
}

void avcdec_recon_bi_sse2(const AvcReconParams* p, const int16_t* luma_residual, const int16_t* cb_residual,
                          const int16_t* cr_residual, int cbp) {
  reconstruct<Source::kBi>(p, luma_residual, cb_residual, cr_residual, cbp);
}

const AvcReconFn avcdec_recon_table_sse2[16] = {
    avcdec_recon_l0_sse2, avcdec_recon_l0_sse2, avcdec_recon_l1_sse2, avcdec_recon_bi_sse2,  // no weighting
    avcdec_recon_l0_sse2, nullptr,              nullptr,              nullptr,               // explicit: refused
    avcdec_recon_l0_sse2, avcdec_recon_l0_sse2, avcdec_recon_l1_sse2, nullptr,               // implicit: bi refused
    nullptr,              nullptr,              nullptr,              nullptr,
};

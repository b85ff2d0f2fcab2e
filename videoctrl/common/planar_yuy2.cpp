/*
 * Interleaves a luma plane and two half-width chroma planes into YUY2 rows: EachRow walks the
 * rows, giving luma row r chroma row r / 2, and a row function packs each one. ChosenPlanarToYuy2
 * picks the SSE2 row function at run time when the build targets x86 and the processor reports
 * SSE2, else the plain one.
 */
#include "videoctrl/common/planar_yuy2.h"

#include <cstddef>

#if VIDRACK_HAVE_SSE2_YUY2
#include <emmintrin.h>
#endif

namespace {

// Pixels [from, width) of one row.
void Yuy2RowPlain(const uint8_t* y, const uint8_t* u, const uint8_t* v, int from, int width, uint8_t* out) {
  for (int x = from; x < width; x += 2) {
    // Each pixel pair x, x + 1 fills four output bytes from 2x on and takes chroma sample x / 2; x
    // = 6 writes bytes 12..15 with u[3] and v[3].
    uint8_t* pair = out + 2 * static_cast<ptrdiff_t>(x);
    pair[0] = y[x];
    pair[1] = u[x / 2];
    pair[2] = y[x + 1];
    pair[3] = v[x / 2];
  }
}

template <typename RowFn>
void EachRow(const PlanarSource& s, int height, uint8_t* out, int outStride, RowFn row) {
  for (int r = 0; r < height; ++r) {
    const ptrdiff_t chroma = static_cast<ptrdiff_t>(r / 2) * s.chroma_stride;
    row(s.y + static_cast<ptrdiff_t>(r) * s.luma_stride, s.u + chroma, s.v + chroma,
        out + static_cast<ptrdiff_t>(r) * outStride);
  }
}

}  // namespace

void PlanarToYuy2Plain(const PlanarSource& source, int width, int height, uint8_t* out, int outStride) {
  EachRow(source, height, out, outStride, [width](const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* o) {
    Yuy2RowPlain(y, u, v, 0, width, o);
  });
}

#if VIDRACK_HAVE_SSE2_YUY2
namespace {

// 32 pixels a step: 32 lumas interleaved with 16 (U, V) pairs.
__attribute__((target("sse2"))) void Yuy2RowSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width,
                                                 uint8_t* out) {
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m128i u16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2));
    const __m128i v16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2));
    const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
    const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x + 16));
    // Unpacking U with V gives 16 U V pairs, and unpacking each half of the lumas with those pairs
    // yields Y U Y V order: 64 output bytes for 32 pixels.
    const __m128i uv0 = _mm_unpacklo_epi8(u16, v16), uv1 = _mm_unpackhi_epi8(u16, v16);
    auto* o = reinterpret_cast<__m128i*>(out + 2 * static_cast<ptrdiff_t>(x));
    _mm_storeu_si128(o + 0, _mm_unpacklo_epi8(y0, uv0));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(y0, uv0));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi8(y1, uv1));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi8(y1, uv1));
  }
  // The plain loop finishes the pixels from x on that the 32-wide steps left over.
  Yuy2RowPlain(y, u, v, x, width, out);
}

}  // namespace

void PlanarToYuy2Sse2(const PlanarSource& source, int width, int height, uint8_t* out, int outStride) {
  EachRow(source, height, out, outStride, [width](const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* o) {
    Yuy2RowSse2(y, u, v, width, o);
  });
}
#endif

PlanarToYuy2Fn ChosenPlanarToYuy2() {
#if VIDRACK_HAVE_SSE2_YUY2
  if (__builtin_cpu_supports("sse2")) return PlanarToYuy2Sse2;
#endif
  return PlanarToYuy2Plain;
}

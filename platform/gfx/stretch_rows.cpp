/*
 * Row kernels for the stretch: YUV to 32-bit XRGB conversion, gathering pixels through a column
 * map, and reading and writing RGB rows through 32-bit ARGB words. Both YUV kernels come in a
 * plain scalar form and, when built with GFX_HAVE_SSE2_ROWS, an SSE2 form that does 16 pixels a
 * step and hands the remainder to the plain form. A static atomic holds the chosen kernel set; it
 * starts as SSE2 when the CPU reports it and can be changed with SelectRowKernels. Callers fetch a
 * function pointer once, so a later selection only reaches pointers fetched after it.
 */
#include "platform/gfx/stretch_rows.h"

#include <atomic>
#include <cstring>

#include "platform/gfx/pixel_format.h"

#if GFX_HAVE_SSE2_ROWS
#include <emmintrin.h>
#endif

namespace gfx {

void YuvToXrgbRowPlain(const uint8_t* y, const uint8_t* u, const uint8_t* v, int n, uint32_t* out) {
  for (int i = 0; i < n; ++i) out[i] = YuvToXrgb(y[i], u[i], v[i]);
}

// Each xs entry is a pixel index: its pair starts at byte 4*(sx/2), luma is byte 0 for an even
// pixel and byte 2 for an odd one, U is byte 1 and V byte 3. For sx = 5 the pair starts at byte 8
// and the luma is byte 10.
void Yuy2ToXrgbRowPlain(const uint8_t* row, const int* xs, int n, uint32_t* out) {
  for (int i = 0; i < n; ++i) {
    const int sx = xs[i];
    const uint8_t* pair = row + 4 * static_cast<ptrdiff_t>(sx >> 1);
    out[i] = YuvToXrgb(pair[(sx & 1) << 1], pair[1], pair[3]);
  }
}

#if GFX_HAVE_SSE2_ROWS
namespace {

// Four 32-bit sums a*x + b*y + 128 >> 8 for the pairs (x, y) interleaved in xy.
__attribute__((target("sse2"))) inline __m128i Mix(__m128i xy, __m128i coefficients, __m128i extra) {
  // _mm_madd_epi16 multiplies 16-bit lanes and adds each adjacent pair of products into one 32-bit
  // lane; the arithmetic shift keeps negative sums negative, so the later saturating packs clip
  // them to 0.
  return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(xy, coefficients), extra), 8);
}

// One channel for 8 pixels: the low and high four 32-bit results packed to 16 bits.
__attribute__((target("sse2"))) inline __m128i Pack8(__m128i low, __m128i high) { return _mm_packs_epi32(low, high); }

// 8 pixels: c = Y - 16, d = U - 128, e = V - 128 in 16-bit lanes; R, G and B as 16-bit
// values in 0..255 after the saturating pack the caller does.
struct Rgb16 {
  __m128i r, g, b;
};

__attribute__((target("sse2"))) inline Rgb16 Convert8(__m128i c, __m128i d, __m128i e) {
  // Each constant repeats one coefficient pair in the order of the operands interleaved below: (c,
  // e) for R, (c, d) for G and B, and (e, 1) for the remaining G term.
  const __m128i k_r = _mm_setr_epi16(298, 409, 298, 409, 298, 409, 298, 409);
  const __m128i k_gcd = _mm_setr_epi16(298, -100, 298, -100, 298, -100, 298, -100);
  const __m128i k_ge1 = _mm_setr_epi16(-208, 128, -208, 128, -208, 128, -208, 128);
  const __m128i k_b = _mm_setr_epi16(298, 516, 298, 516, 298, 516, 298, 516);
  const __m128i round = _mm_set1_epi32(128);
  const __m128i ones = _mm_set1_epi16(1);

  const __m128i ce_lo = _mm_unpacklo_epi16(c, e), ce_hi = _mm_unpackhi_epi16(c, e);
  const __m128i cd_lo = _mm_unpacklo_epi16(c, d), cd_hi = _mm_unpackhi_epi16(c, d);
  const __m128i e1_lo = _mm_unpacklo_epi16(e, ones), e1_hi = _mm_unpackhi_epi16(e, ones);

  Rgb16 out;
  out.r = Pack8(Mix(ce_lo, k_r, round), Mix(ce_hi, k_r, round));
  // -208 e + 128 comes from the (e, 1) pairs, so G needs no separate rounding term.
  out.g = Pack8(Mix(cd_lo, k_gcd, _mm_madd_epi16(e1_lo, k_ge1)), Mix(cd_hi, k_gcd, _mm_madd_epi16(e1_hi, k_ge1)));
  out.b = Pack8(Mix(cd_lo, k_b, round), Mix(cd_hi, k_b, round));
  return out;
}

// 16 pixels, the first 8 in lo and the next 8 in hi, as bytes B, G, R, 0xFF each; the
// saturating packs clip to 0..255.
__attribute__((target("sse2"))) inline void StoreXrgb16(const Rgb16& lo, const Rgb16& hi, uint32_t* out) {
  const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i r = _mm_packus_epi16(lo.r, hi.r);
  const __m128i g = _mm_packus_epi16(lo.g, hi.g);
  const __m128i b = _mm_packus_epi16(lo.b, hi.b);
  // Bytes B with G and R with 0xFF are interleaved first, then those 16-bit results word by word,
  // which gives B, G, R, 0xFF per pixel in memory order; the four unaligned stores write 16
  // pixels, 64 bytes.
  const __m128i bg_lo = _mm_unpacklo_epi8(b, g), bg_hi = _mm_unpackhi_epi8(b, g);
  const __m128i ra_lo = _mm_unpacklo_epi8(r, alpha), ra_hi = _mm_unpackhi_epi8(r, alpha);
  auto* dst = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(dst + 0, _mm_unpacklo_epi16(bg_lo, ra_lo));
  _mm_storeu_si128(dst + 1, _mm_unpackhi_epi16(bg_lo, ra_lo));
  _mm_storeu_si128(dst + 2, _mm_unpacklo_epi16(bg_hi, ra_hi));
  _mm_storeu_si128(dst + 3, _mm_unpackhi_epi16(bg_hi, ra_hi));
}

}  // namespace

__attribute__((target("sse2"))) void YuvToXrgbRowSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int n,
                                                      uint32_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i k16 = _mm_set1_epi16(16), k128 = _mm_set1_epi16(128);
  int i = 0;
  // Bytes are widened to 16 bits before the subtraction so c, d and e can go negative. With n = 37
  // the loop covers 32 pixels and the plain kernel the last 5; with n below 16 the plain kernel
  // does them all.
  for (; i + 16 <= n; i += 16) {
    const __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
    const __m128i uu = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
    const __m128i vv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
    const Rgb16 lo = Convert8(_mm_sub_epi16(_mm_unpacklo_epi8(yy, zero), k16),
                              _mm_sub_epi16(_mm_unpacklo_epi8(uu, zero), k128),
                              _mm_sub_epi16(_mm_unpacklo_epi8(vv, zero), k128));
    const Rgb16 hi = Convert8(_mm_sub_epi16(_mm_unpackhi_epi8(yy, zero), k16),
                              _mm_sub_epi16(_mm_unpackhi_epi8(uu, zero), k128),
                              _mm_sub_epi16(_mm_unpackhi_epi8(vv, zero), k128));
    StoreXrgb16(lo, hi, out + i);
  }
  YuvToXrgbRowPlain(y + i, u + i, v + i, n - i, out + i);
}

namespace {

// Four YUY2 pair words Y0 U Y1 V (little-endian) of the pixels xs[0..3], and from them
// the pixels' Y, U and V as 32-bit values: Y0 for an even pixel, Y1 for an odd one.
struct Yuv32 {
  __m128i y, u, v;
};

__attribute__((target("sse2"))) inline Yuv32 SampleYuy2(const uint8_t* row, const int* xs) {
  // Built in registers: four narrow stores read back as one vector would stall.
  const auto word = [row](int x) {
    uint32_t w;
    std::memcpy(&w, row + 4 * static_cast<ptrdiff_t>(x >> 1), 4);
    return _mm_cvtsi32_si128(static_cast<int>(w));
  };
  const __m128i pairs =
      _mm_unpacklo_epi64(_mm_unpacklo_epi32(word(xs[0]), word(xs[1])), _mm_unpacklo_epi32(word(xs[2]), word(xs[3])));
  const __m128i one = _mm_set1_epi32(1), byte = _mm_set1_epi32(0xFF);
  // Loads xs[0..3] as four ints; lanes with an odd index become all-ones masks, which pick the
  // luma from bits 16..23 of the pair word instead of bits 0..7.
  const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(xs)), one), one);
  const __m128i luma = _mm_or_si128(_mm_andnot_si128(odd, pairs), _mm_and_si128(odd, _mm_srli_epi32(pairs, 16)));
  // U sits in bits 8..15; the shift by 24 leaves only V, so it needs no mask.
  return Yuv32{_mm_and_si128(luma, byte), _mm_and_si128(_mm_srli_epi32(pairs, 8), byte), _mm_srli_epi32(pairs, 24)};
}

}  // namespace

__attribute__((target("sse2"))) void Yuy2ToXrgbRowSse2(const uint8_t* row, const int* xs, int n, uint32_t* out) {
  const __m128i k16 = _mm_set1_epi16(16), k128 = _mm_set1_epi16(128);
  int i = 0;
  // 16 pixels a step, as two halves of 8 that the store interleaves.
  for (; i + 16 <= n; i += 16) {
    Rgb16 halves[2];
    for (int h = 0; h < 2; ++h) {
      // Each half of 8 pixels takes its map entries in two groups of four, i.e. xs[i..i+7] for the
      // first half and xs[i+8..i+15] for the second.
      const Yuv32 a = SampleYuy2(row, xs + i + 8 * h), b = SampleYuy2(row, xs + i + 8 * h + 4);
      // Values are 0..255, so the signed packs keep them.
      halves[h] =
          Convert8(_mm_sub_epi16(_mm_packs_epi32(a.y, b.y), k16), _mm_sub_epi16(_mm_packs_epi32(a.u, b.u), k128),
                   _mm_sub_epi16(_mm_packs_epi32(a.v, b.v), k128));
    }
    StoreXrgb16(halves[0], halves[1], out + i);
  }
  Yuy2ToXrgbRowPlain(row, xs + i, n - i, out + i);
}
#endif

namespace {

RowKernels Supported(RowKernels wanted) {
#if GFX_HAVE_SSE2_ROWS
  // SSE2 is granted only when it is compiled in and the CPU reports it; any other request falls
  // back to Plain, so no caller can select kernels the machine cannot run.
  if (wanted == RowKernels::Sse2 && __builtin_cpu_supports("sse2")) return RowKernels::Sse2;
#else
  (void)wanted;
#endif
  return RowKernels::Plain;
}

std::atomic<RowKernels>& Chosen() {
  // A function-local static is initialised once, on first use, even when several threads arrive
  // together.
  static std::atomic<RowKernels> chosen{Supported(RowKernels::Sse2)};
  return chosen;
}

}  // namespace

// Relaxed order suffices: the value stands alone and publishes no other data.
RowKernels ActiveRowKernels() { return Chosen().load(std::memory_order_relaxed); }

YuvToXrgbRowFn ActiveYuvToXrgbRow() {
#if GFX_HAVE_SSE2_ROWS
  if (ActiveRowKernels() == RowKernels::Sse2) return YuvToXrgbRowSse2;
#endif
  return YuvToXrgbRowPlain;
}

Yuy2ToXrgbRowFn ActiveYuy2ToXrgbRow() {
#if GFX_HAVE_SSE2_ROWS
  if (ActiveRowKernels() == RowKernels::Sse2) return Yuy2ToXrgbRowSse2;
#endif
  return Yuy2ToXrgbRowPlain;
}

// The request goes through Supported, so an unavailable choice is stored as Plain.
void SelectRowKernels(RowKernels kernels) { Chosen().store(Supported(kernels), std::memory_order_relaxed); }

// The 4- and 2-byte cases give memcpy a constant size; the default case covers any other size,
// such as 3-byte pixels.
void GatherPixels(const uint8_t* row, const int* xs, int n, int bytes, uint8_t* out) {
  switch (bytes) {
    case 4:
      for (int i = 0; i < n; ++i) std::memcpy(out + 4 * i, row + 4 * static_cast<ptrdiff_t>(xs[i]), 4);
      break;
    case 2:
      for (int i = 0; i < n; ++i) std::memcpy(out + 2 * i, row + 2 * static_cast<ptrdiff_t>(xs[i]), 2);
      break;
    default:
      for (int i = 0; i < n; ++i)
        std::memcpy(out + static_cast<ptrdiff_t>(bytes) * i, row + static_cast<ptrdiff_t>(bytes) * xs[i],
                    static_cast<size_t>(bytes));
      break;
  }
}

void ReadRgbRow(const uint8_t* row, const int* xs, int n, D3DFORMAT format, uint32_t* out) {
  switch (format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
      // The 32-bit words are copied unchanged, so an A8R8G8B8 source keeps its own alpha byte.
      GatherPixels(row, xs, n, 4, reinterpret_cast<uint8_t*>(out));
      break;
    case D3DFMT_R5G6B5:
      for (int i = 0; i < n; ++i) {
        uint16_t p;
        std::memcpy(&p, row + 2 * static_cast<ptrdiff_t>(xs[i]), 2);
        out[i] = Rgb565ToXrgb(p);
      }
      break;
    case D3DFMT_R8G8B8:
      for (int i = 0; i < n; ++i) {
        const uint8_t* p = row + 3 * static_cast<ptrdiff_t>(xs[i]);
        // R8G8B8 is stored as bytes B, G, R, so p[2] is red; the result is always opaque.
        out[i] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
      }
      break;
    default:
      // Any other format reads as opaque black.
      for (int i = 0; i < n; ++i) out[i] = 0xFF000000u;
      break;
  }
}

void WriteRgbRow(const uint32_t* argb, int n, D3DFORMAT format, uint8_t* row) {
  switch (format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
      // Both 32-bit formats take the words as they are, so the alpha byte also lands in the unused
      // byte of X8R8G8B8.
      std::memcpy(row, argb, 4 * static_cast<size_t>(n));
      break;
    case D3DFMT_R5G6B5:
      for (int i = 0; i < n; ++i) {
        const uint16_t p = ArgbToRgb565(argb[i]);
        std::memcpy(row + 2 * i, &p, 2);
      }
      break;
    case D3DFMT_R8G8B8:
      for (int i = 0; i < n; ++i) {
        uint8_t* p = row + 3 * i;
        // The alpha byte is dropped; bytes go out in B, G, R order to match the reader above.
        p[0] = argb[i] & 255;
        p[1] = (argb[i] >> 8) & 255;
        p[2] = (argb[i] >> 16) & 255;
      }
      break;
    default:
      // An unknown destination format leaves the row untouched.
      break;
  }
}

}  // namespace gfx

// SSE2 intra prediction kernels. The neighbour samples are gathered through the position
// tables into small byte arrays; the three-tap filter runs on sixteen bytes at a time as
// avg(avg(a, c) - ((a ^ c) & 1), b), which equals (a + 2b + c + 2) >> 2 exactly; the
// diagonal modes take their rows as shifted windows of the filtered edge. The residual is
// added in 16-bit lanes and packed back with unsigned saturation, which is the plain
// forms' clip of the 16-bit sum.
#include <emmintrin.h>

#include <cstring>

#include "avcdec/recon/intra_pred.h"
#include "avcdec/recon/sse2_access.h"

namespace {

using namespace sse2_access;

__m128i filter3(__m128i a, __m128i b, __m128i c) {
  const __m128i odd = _mm_and_si128(_mm_xor_si128(a, c), _mm_set1_epi8(1));
  return _mm_avg_epu8(_mm_subs_epu8(_mm_avg_epu8(a, c), odd), b);
}

// F(e[k - 1], e[k], e[k + 1]) for k = 0..15.
__m128i filter3_at(const uint8_t* e) { return filter3(load16(e - 1), load16(e), load16(e + 1)); }

// (e[k] + e[k + 1] + 1) >> 1 for k = 0..15.
__m128i average_at(const uint8_t* e) { return _mm_avg_epu8(load16(e), load16(e + 1)); }

// A prediction block: rows at a step of 8 bytes, as in the sample area.
struct alignas(16) Prediction {
  uint8_t rows[64];
};

// Writes a 4x4 prediction to dst (row step 8), adding the residual block when coded.
void store4x4(uint8_t* dst, const int16_t* residual, const Prediction& pred, bool coded) {
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < 4; ++y) {
    __m128i row = load8(pred.rows + 8 * y);
    if (coded) row = _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi8(row, zero), load8(residual + 8 * y)), zero);
    const int32_t word = _mm_cvtsi128_si32(row);
    std::memcpy(dst + 8 * y, &word, 4);
  }
}

// Adds eight residual rows to two prediction rows at a time.
__m128i add_rows(__m128i pred, const int16_t* residual) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(pred, zero), load16(residual));
  const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(pred, zero), load16(residual + 8));
  return _mm_packus_epi16(lo, hi);
}

// Writes an 8x8 prediction to dst (row step 8), adding the residual block when coded.
void store8x8(uint8_t* dst, const int16_t* residual, const Prediction& pred, bool coded) {
  for (int k = 0; k < 4; ++k) {
    __m128i rows = load16(pred.rows + 16 * k);
    if (coded) rows = add_rows(rows, residual + 16 * k);
    store16(dst + 16 * k, rows);
  }
}

void fill_rows(Prediction& pred, int n, __m128i row) {
  for (int y = 0; y < n; ++y) store8(pred.rows + 8 * y, row);
}

// Each row is one left sample repeated.
void horizontal_rows(Prediction& pred, const uint8_t* left, int n) {
  for (int y = 0; y < n; ++y) store8(pred.rows + 8 * y, _mm_set1_epi8(static_cast<char>(left[y])));
}

// The edge of an n x n block gathered for the diagonal modes, in one run of bytes:
// e[0..n-1] = p[-1, n-1..0], e[n] = p[-1, -1], e[n+1..] = p[0.., -1], the run's two ends
// repeated. `at` points at e[0]; one byte before it and the tail stay readable.
struct alignas(16) Edge {
  uint8_t bytes[64];
  uint8_t* at() { return bytes + 1; }
};

Edge combined_edge(const uint8_t* left, int corner, const uint8_t* top, int n, int top_count) {
  Edge e;
  std::memset(e.bytes, top[top_count - 1], sizeof(e.bytes));
  uint8_t* p = e.at();
  for (int y = 0; y < n; ++y) p[n - 1 - y] = left[y];
  p[n] = static_cast<uint8_t>(corner);
  std::memcpy(p + n + 1, top, static_cast<size_t>(top_count));
  p[-1] = p[0];
  return e;
}

// A run of samples in natural order (p[0.., -1] or p[-1, 0..]), its last sample repeated
// after it; `at` points at the first.
Edge natural_run(const uint8_t* samples, int count) {
  Edge e;
  std::memset(e.bytes, samples[count - 1], sizeof(e.bytes));
  uint8_t* p = e.at();
  std::memcpy(p, samples, static_cast<size_t>(count));
  p[-1] = p[0];
  return e;
}

// Filtered values of the three diagonal-right modes, from the combined edge e:
// g[k] = F(e[k - 1], e[k], e[k + 1]), av[k] = (e[k] + e[k + 1] + 1) >> 1.
struct DiagonalRight {
  alignas(16) uint8_t g[16];
  alignas(16) uint8_t av[16];
};

DiagonalRight diagonal_right(const uint8_t* e) {
  DiagonalRight d;
  store16(d.g, filter3_at(e));
  store16(d.av, average_at(e));
  return d;
}

void down_right_rows(Prediction& pred, const DiagonalRight& d, int n) {
  for (int y = 0; y < n; ++y) store8(pred.rows + 8 * y, load8(d.g + n - y));
}

// Each row is the row two above shifted right by one sample, with one new sample at x = 0.
void vertical_right_rows(Prediction& pred, const DiagonalRight& d, int n) {
  __m128i rows[2] = {load8(d.av + n), load8(d.g + n)};
  store8(pred.rows, rows[0]);
  store8(pred.rows + 8, rows[1]);
  for (int y = 2; y < n; ++y) {
    __m128i& row = rows[y & 1];
    row = _mm_or_si128(_mm_slli_epi64(row, 8), _mm_cvtsi32_si128(d.g[n + 1 - y]));
    store8(pred.rows + 8 * y, row);
  }
}

// Each row is the row above shifted right by two samples, with two new samples at x = 0, 1.
void horizontal_down_rows(Prediction& pred, const DiagonalRight& d, int n) {
  __m128i row = _mm_or_si128(_mm_slli_epi64(load8(d.g + n + 1), 16), _mm_cvtsi32_si128(d.av[n - 1] | d.g[n] << 8));
  store8(pred.rows, row);
  for (int y = 1; y < n; ++y) {
    row = _mm_or_si128(_mm_slli_epi64(row, 16), _mm_cvtsi32_si128(d.av[n - 1 - y] | d.g[n - y] << 8));
    store8(pred.rows + 8 * y, row);
  }
}

// From the top run t (its last sample repeated): rows of F(t[k], t[k + 1], t[k + 2]).
void down_left_rows(Prediction& pred, const uint8_t* t, int n) {
  alignas(16) uint8_t g[16];
  store16(g, filter3_at(t + 1));
  for (int y = 0; y < n; ++y) store8(pred.rows + 8 * y, load8(g + y));
}

void vertical_left_rows(Prediction& pred, const uint8_t* t, int n) {
  alignas(16) uint8_t g[16];
  alignas(16) uint8_t av[16];
  store16(g, filter3_at(t + 1));
  store16(av, average_at(t));
  for (int y = 0; y < n; ++y) store8(pred.rows + 8 * y, load8(((y & 1) ? g : av) + (y >> 1)));
}

// From the left run l (its last sample repeated): the averages and the filtered values
// interleave into one sequence, and row y is its window from 2y.
void horizontal_up_rows(Prediction& pred, const uint8_t* l, int n) {
  const __m128i av = average_at(l);
  const __m128i g = filter3_at(l + 1);
  alignas(16) uint8_t seq[32];
  store16(seq, _mm_unpacklo_epi8(av, g));
  store16(seq + 16, _mm_unpackhi_epi8(av, g));
  for (int y = 0; y < n; ++y) store8(pred.rows + 8 * y, load8(seq + 2 * y));
}

int sum_bytes(const uint8_t* p, int count) {
  const __m128i bytes = count == 16 ? load16(p) : (count == 8 ? load8(p) : _mm_cvtsi32_si128([&] {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }()));
  const __m128i sums = _mm_sad_epu8(bytes, _mm_setzero_si128());
  return _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
}

// ---- 4x4 ----

struct Neighbours4x4 {
  uint8_t left[4];
  uint8_t top[8];
  uint8_t corner;
};

Neighbours4x4 gather4x4(int b, const uint8_t* s) {
  const auto& t = avcdec_intra4x4_edge;
  Neighbours4x4 n;
  for (int i = 0; i < 4; ++i) n.left[i] = s[t[i][b]];
  for (int i = 0; i < 8; ++i) n.top[i] = s[t[4 + i][b]];
  n.corner = s[t[12][b]];
  return n;
}

void finish4x4(int b, uint8_t* s, const int16_t* r, int cbp, const Prediction& pred) {
  const int offset = avcdec_luma4x4_offset[b];
  store4x4(s + offset, r + offset, pred, ((cbp >> (b >> 2)) & 1) != 0);
}

}  // namespace

void avcdec_intra4x4_vertical_sse2(int b, uint8_t* s, const int16_t* r, int cbp) {
  const Neighbours4x4 n = gather4x4(b, s);
  Prediction pred;
  int32_t top;
  std::memcpy(&top, n.top, 4);
  fill_rows(pred, 4, _mm_cvtsi32_si128(top));
  finish4x4(b, s, r, cbp, pred);
}

void avcdec_intra4x4_horizontal_sse2(int b, uint8_t* s, const int16_t* r, int cbp) {
  const Neighbours4x4 n = gather4x4(b, s);
  Prediction pred;
  horizontal_rows(pred, n.left, 4);
  finish4x4(b, s, r, cbp, pred);
}

void avcdec_intra4x4_dc_sse2(int b, uint8_t* s, const int16_t* r, int cbp) {
  const Neighbours4x4 n = gather4x4(b, s);
  const bool left = s[avcdec_intra4x4_edge[13][b]] != 0;
  const bool top = s[avcdec_intra4x4_edge[14][b]] != 0;
  const int sum_left = sum_bytes(n.left, 4);
  const int sum_top = sum_bytes(n.top, 4);
  int dc = 128;
  if (left && top) {
    dc = (sum_left + sum_top + 4) >> 3;
  } else if (left) {
    dc = (sum_left + 2) >> 2;
  } else if (top) {
    dc = (sum_top + 2) >> 2;
  }
  Prediction pred;
  // Broadcast the value with a word shuffle, then widen to bytes.
  const __m128i words = _mm_shufflelo_epi16(_mm_cvtsi32_si128(dc), 0);
  fill_rows(pred, 4, _mm_packus_epi16(words, words));
  finish4x4(b, s, r, cbp, pred);
}

void avcdec_intra4x4_diagonal_down_left_sse2(int b, uint8_t* s, const int16_t* r, int cbp) {
  const Neighbours4x4 n = gather4x4(b, s);
  // The repeated p[7, -1] after the run gives the corner value (p[6, -1] + 3 p[7, -1] + 2) >> 2.
  Edge t = natural_run(n.top, 8);
  Prediction pred;
  down_left_rows(pred, t.at(), 4);
  finish4x4(b, s, r, cbp, pred);
}

void avcdec_intra4x4_diagonal_down_right_sse2(int b, uint8_t* s, const int16_t* r, int cbp) {
  const Neighbours4x4 n = gather4x4(b, s);
  Edge e = combined_edge(n.left, n.corner, n.top, 4, 8);
  Prediction pred;
  down_right_rows(pred, diagonal_right(e.at()), 4);
  finish4x4(b, s, r, cbp, pred);
}

void avcdec_intra4x4_vertical_right_sse2(int b, uint8_t* s, const int16_t* r, int cbp) {
  const Neighbours4x4 n = gather4x4(b, s);
  Edge e = combined_edge(n.left, n.corner, n.top, 4, 8);
  Prediction pred;
  vertical_right_rows(pred, diagonal_right(e.at()), 4);
  finish4x4(b, s, r, cbp, pred);
}

void avcdec_intra4x4_horizontal_down_sse2(int b, uint8_t* s, const int16_t* r, int cbp) {
  const Neighbours4x4 n = gather4x4(b, s);
  Edge e = combined_edge(n.left, n.corner, n.top, 4, 8);
  Prediction pred;
  horizontal_down_rows(pred, diagonal_right(e.at()), 4);
  finish4x4(b, s, r, cbp, pred);
}

void avcdec_intra4x4_vertical_left_sse2(int b, uint8_t* s, const int16_t* r, int cbp) {
  const Neighbours4x4 n = gather4x4(b, s);
  Edge t = natural_run(n.top, 8);
  Prediction pred;
  vertical_left_rows(pred, t.at(), 4);
  finish4x4(b, s, r, cbp, pred);
}

void avcdec_intra4x4_horizontal_up_sse2(int b, uint8_t* s, const int16_t* r, int cbp) {
  const Neighbours4x4 n = gather4x4(b, s);
  Edge l = natural_run(n.left, 4);
  Prediction pred;
  horizontal_up_rows(pred, l.at(), 4);
  finish4x4(b, s, r, cbp, pred);
}

namespace {

// ---- 8x8 ----

struct Neighbours8x8 {
  uint8_t left[8];
  uint8_t top[16];
  uint8_t corner;
};

Neighbours8x8 gather8x8(int q, const uint8_t* s) {
  const auto& t = avcdec_intra8x8_edge[q];
  Neighbours8x8 n;
  n.corner = s[t[0]];
  for (int y = 0; y < 8; ++y) n.left[y] = s[t[1 + y]];
  std::memcpy(n.top, s + t[9], 8);
  for (int x = 0; x < 8; ++x) n.top[8 + x] = s[t[10 + x]];
  return n;
}

bool top_left_available(int q, const uint8_t* s) { return s[avcdec_intra8x8_avail_top_left(q)] != 0; }

// p'[0..15, -1]: without the corner the first sample stands in for it, which gives
// (3 p[0, -1] + p[1, -1] + 2) >> 2; the repeated last sample gives p'[15, -1].
void filtered_top(uint8_t out[16], const Neighbours8x8& n, bool top_left) {
  Edge e = natural_run(n.top, 16);
  e.at()[-1] = top_left ? n.corner : n.top[0];
  store16(out, filter3_at(e.at()));
}

// p'[-1, 0..7], in the same way.
void filtered_left(uint8_t out[16], const Neighbours8x8& n, bool top_left) {
  Edge e = natural_run(n.left, 8);
  e.at()[-1] = top_left ? n.corner : n.left[0];
  store16(out, filter3_at(e.at()));
}

// The whole filtered edge of the diagonal-right modes in the combined layout; these modes
// need every neighbour, so the corner always takes part.
Edge filtered_combined(const Neighbours8x8& n) {
  Edge e = combined_edge(n.left, n.corner, n.top, 8, 16);
  Edge f;
  f.bytes[0] = 0;  // f[-1]: read by the filter at position 0, whose result no mode uses
  store16(f.at(), filter3_at(e.at()));
  store16(f.at() + 16, filter3_at(e.at() + 16));
  return f;
}

void finish8x8(int q, uint8_t* s, const int16_t* r, int cbp, const Prediction& pred) {
  store8x8(s + 64 * q, r + 64 * q, pred, ((cbp >> q) & 1) != 0);
}

}  // namespace

void avcdec_intra8x8_vertical_sse2(int q, uint8_t* s, const int16_t* r, int cbp) {
  const Neighbours8x8 n = gather8x8(q, s);
  alignas(16) uint8_t top[16];
  filtered_top(top, n, top_left_available(q, s));
  Prediction pred;
  fill_rows(pred, 8, load8(top));
  finish8x8(q, s, r, cbp, pred);
}

void avcdec_intra8x8_horizontal_sse2(int q, uint8_t* s, const int16_t* r, int cbp) {
  const Neighbours8x8 n = gather8x8(q, s);
  alignas(16) uint8_t left[16];
  filtered_left(left, n, top_left_available(q, s));
  Prediction pred;
  horizontal_rows(pred, left, 8);
  finish8x8(q, s, r, cbp, pred);
}

void avcdec_intra8x8_dc_sse2(int q, uint8_t* s, const int16_t* r, int cbp) {
  const Neighbours8x8 n = gather8x8(q, s);
  const bool top_left = top_left_available(q, s);
  const int left = s[avcdec_intra8x8_avail_left(q)] != 0;
  const int top = s[avcdec_intra8x8_avail_top(q)] != 0;
  alignas(16) uint8_t top_row[16];
  alignas(16) uint8_t left_col[16];
  filtered_top(top_row, n, top_left);
  filtered_left(left_col, n, top_left);
  // The availability bytes (0 or 1) weigh the two sums and set the shift.
  const int sum = left * sum_bytes(left_col, 8) + top * sum_bytes(top_row, 8);
  const int shift = 2 + left + top;
  const int dc = (left | top) ? (sum + (1 << (shift - 1))) >> shift : 128;
  Prediction pred;
  fill_rows(pred, 8, _mm_set1_epi8(static_cast<char>(dc)));
  finish8x8(q, s, r, cbp, pred);
}

void avcdec_intra8x8_diagonal_down_left_sse2(int q, uint8_t* s, const int16_t* r, int cbp) {
  const Neighbours8x8 n = gather8x8(q, s);
  alignas(16) uint8_t top[16];
  filtered_top(top, n, top_left_available(q, s));
  Edge t = natural_run(top, 16);
  Prediction pred;
  down_left_rows(pred, t.at(), 8);
  finish8x8(q, s, r, cbp, pred);
}

void avcdec_intra8x8_diagonal_down_right_sse2(int q, uint8_t* s, const int16_t* r, int cbp) {
  Edge f = filtered_combined(gather8x8(q, s));
  Prediction pred;
  down_right_rows(pred, diagonal_right(f.at()), 8);
  finish8x8(q, s, r, cbp, pred);
}

void avcdec_intra8x8_vertical_right_sse2(int q, uint8_t* s, const int16_t* r, int cbp) {
  Edge f = filtered_combined(gather8x8(q, s));
  Prediction pred;
  vertical_right_rows(pred, diagonal_right(f.at()), 8);
  finish8x8(q, s, r, cbp, pred);
}

void avcdec_intra8x8_horizontal_down_sse2(int q, uint8_t* s, const int16_t* r, int cbp) {
  Edge f = filtered_combined(gather8x8(q, s));
  Prediction pred;
  horizontal_down_rows(pred, diagonal_right(f.at()), 8);
  finish8x8(q, s, r, cbp, pred);
}

void avcdec_intra8x8_vertical_left_sse2(int q, uint8_t* s, const int16_t* r, int cbp) {
  const Neighbours8x8 n = gather8x8(q, s);
  alignas(16) uint8_t top[16];
  filtered_top(top, n, top_left_available(q, s));
  Edge t = natural_run(top, 16);
  Prediction pred;
  vertical_left_rows(pred, t.at(), 8);
  finish8x8(q, s, r, cbp, pred);
}

void avcdec_intra8x8_horizontal_up_sse2(int q, uint8_t* s, const int16_t* r, int cbp) {
  const Neighbours8x8 n = gather8x8(q, s);
  alignas(16) uint8_t left[16];
  filtered_left(left, n, top_left_available(q, s));
  Edge l = natural_run(left, 8);
  Prediction pred;
  horizontal_up_rows(pred, l.at(), 8);
  finish8x8(q, s, r, cbp, pred);
}

namespace {

// ---- 16x16 ----

// Writes one quadrant from 16-bit prediction rows that `row(y)` gives (y = 0..7 inside
// the quadrant), clipping them to bytes first and then adding the residual.
template <typename Row>
void write_quadrant16(uint8_t* s, const int16_t* r, int q, Row row) {
  const __m128i zero = _mm_setzero_si128();
  for (int k = 0; k < 4; ++k) {
    const __m128i pred = _mm_packus_epi16(row(2 * k), row(2 * k + 1));
    const int16_t* res = r + 64 * q + 16 * k;
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(pred, zero), load16(res));
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(pred, zero), load16(res + 8));
    store16(s + 64 * q + 16 * k, _mm_packus_epi16(lo, hi));
  }
}

}  // namespace

void avcdec_intra16x16_vertical_sse2(uint8_t* s, const int16_t* r) {
  const __m128i top = load16(s + AVC_POS_TOP);
  const __m128i halves[2] = {_mm_unpacklo_epi8(top, _mm_setzero_si128()),
                             _mm_unpackhi_epi8(top, _mm_setzero_si128())};
  for (int q = 0; q < 4; ++q) write_quadrant16(s, r, q, [&](int) { return halves[q & 1]; });
}

void avcdec_intra16x16_horizontal_sse2(uint8_t* s, const int16_t* r) {
  for (int q = 0; q < 4; ++q) {
    const uint8_t* left = s + AVC_POS_LEFT + 8 * (q >> 1);
    write_quadrant16(s, r, q, [&](int y) { return _mm_set1_epi16(left[y]); });
  }
}

void avcdec_intra16x16_dc_sse2(uint8_t* s, const int16_t* r) {
  const int top = s[AVC_POS_AVAIL_TOP] != 0;
  const int left = s[AVC_POS_AVAIL_LEFT] != 0 && s[AVC_POS_AVAIL_LEFT + 2] != 0;
  const int sum = left * sum_bytes(s + AVC_POS_LEFT, 16) + top * sum_bytes(s + AVC_POS_TOP, 16);
  const int shift = 3 + left + top;
  const int dc = (left | top) ? (sum + (1 << (shift - 1))) >> shift : 128;
  const __m128i value = _mm_set1_epi16(static_cast<int16_t>(dc));
  for (int q = 0; q < 4; ++q) write_quadrant16(s, r, q, [&](int) { return value; });
}

namespace {

// Plane parameters a + 16, b and c for an edge of n samples (n = 16 luma, 8 chroma).
struct Plane {
  int a16;
  int b;
  int c;
};

Plane plane_parameters(const uint8_t* top, const uint8_t* left, int corner, int n, int scale) {
  const int half = n / 2;
  auto top_at = [&](int x) { return x < 0 ? corner : top[x]; };
  auto left_at = [&](int y) { return y < 0 ? corner : left[y]; };
  int h = 0;
  int v = 0;
  for (int i = 0; i < half; ++i) {
    h += (i + 1) * (top_at(half + i) - top_at(half - 2 - i));
    v += (i + 1) * (left_at(half + i) - left_at(half - 2 - i));
  }
  return {16 * (left[n - 1] + top[n - 1]) + 16, (scale * h + 32) >> 6, (scale * v + 32) >> 6};
}

// 16-bit column terms a + 16 + b * (x - centre) for x = first..first + 7.
__m128i plane_columns(const Plane& p, int first, int centre) {
  const __m128i steps = _mm_add_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7),
                                      _mm_set1_epi16(static_cast<int16_t>(first - centre)));
  return _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(p.a16)),
                       _mm_mullo_epi16(steps, _mm_set1_epi16(static_cast<int16_t>(p.b))));
}

__m128i plane_row(__m128i columns, const Plane& p, int y, int centre) {
  return _mm_srai_epi16(_mm_add_epi16(columns, _mm_set1_epi16(static_cast<int16_t>(p.c * (y - centre)))), 5);
}

}  // namespace

void avcdec_intra16x16_plane_sse2(uint8_t* s, const int16_t* r) {
  const Plane p = plane_parameters(s + AVC_POS_TOP, s + AVC_POS_LEFT, s[AVC_POS_CORNER], 16, 5);
  const __m128i columns[2] = {plane_columns(p, 0, 7), plane_columns(p, 8, 7)};
  for (int q = 0; q < 4; ++q) {
    const int y0 = 8 * (q >> 1);
    write_quadrant16(s, r, q, [&](int y) { return plane_row(columns[q & 1], p, y0 + y, 7); });
  }
}

namespace {

// ---- Chroma ----

// Predicts both components with `predict(area, pred)` and adds the residuals when coded.
template <typename Predict>
void run_chroma(uint8_t* cb, uint8_t* cr, const int16_t* cb_residual, const int16_t* cr_residual, int chroma_cbp,
                Predict predict) {
  uint8_t* const areas[2] = {cb, cr};
  const int16_t* const residuals[2] = {cb_residual, cr_residual};
  for (int k = 0; k < 2; ++k) {
    Prediction pred;
    predict(areas[k], pred);
    store8x8(areas[k], residuals[k], pred, chroma_cbp != 0);
  }
}

int dc_of(int first_sum, bool first, int second_sum, bool second) {
  if (first && second) return (first_sum + second_sum + 4) >> 3;
  if (first) return (first_sum + 2) >> 2;
  if (second) return (second_sum + 2) >> 2;
  return 128;
}

}  // namespace

void avcdec_intra_chroma_dc_sse2(uint8_t* s, uint8_t* cb, uint8_t* cr, const int16_t* cb_residual,
                          const int16_t* cr_residual, int chroma_cbp) {
  const bool top = s[AVC_POS_AVAIL_TOP] != 0;
  const bool left_upper = s[AVC_POS_AVAIL_LEFT] != 0;
  const bool left_lower = s[AVC_POS_AVAIL_LEFT + 2] != 0;
  run_chroma(cb, cr, cb_residual, cr_residual, chroma_cbp, [&](const uint8_t* area, Prediction& pred) {
    const int t0 = sum_bytes(area + AVC_CHROMA_TOP, 4);
    const int t1 = sum_bytes(area + AVC_CHROMA_TOP + 4, 4);
    const int l0 = sum_bytes(area + AVC_CHROMA_LEFT, 4);
    const int l1 = sum_bytes(area + AVC_CHROMA_LEFT + 4, 4);
    // The top-right block prefers the top, the bottom-left block the left.
    const int dc[4] = {dc_of(t0, top, l0, left_upper), dc_of(t1, top, l0, left_upper && !top),
                       dc_of(l1, left_lower, t0, top && !left_lower), dc_of(t1, top, l1, left_lower)};
    const __m128i upper = _mm_unpacklo_epi32(_mm_set1_epi8(static_cast<char>(dc[0])),
                                             _mm_set1_epi8(static_cast<char>(dc[1])));
    const __m128i lower = _mm_unpacklo_epi32(_mm_set1_epi8(static_cast<char>(dc[2])),
                                             _mm_set1_epi8(static_cast<char>(dc[3])));
    for (int y = 0; y < 8; ++y) store8(pred.rows + 8 * y, y < 4 ? upper : lower);
  });
}

void avcdec_intra_chroma_horizontal_sse2(uint8_t*, uint8_t* cb, uint8_t* cr, const int16_t* cb_residual,
                                  const int16_t* cr_residual, int chroma_cbp) {
  run_chroma(cb, cr, cb_residual, cr_residual, chroma_cbp, [](const uint8_t* area, Prediction& pred) {
    horizontal_rows(pred, area + AVC_CHROMA_LEFT, 8);
  });
}

void avcdec_intra_chroma_vertical_sse2(uint8_t*, uint8_t* cb, uint8_t* cr, const int16_t* cb_residual,
                                const int16_t* cr_residual, int chroma_cbp) {
  run_chroma(cb, cr, cb_residual, cr_residual, chroma_cbp, [](const uint8_t* area, Prediction& pred) {
    fill_rows(pred, 8, load8(area + AVC_CHROMA_TOP));
  });
}

void avcdec_intra_chroma_plane_sse2(uint8_t*, uint8_t* cb, uint8_t* cr, const int16_t* cb_residual,
                             const int16_t* cr_residual, int chroma_cbp) {
  run_chroma(cb, cr, cb_residual, cr_residual, chroma_cbp, [](const uint8_t* area, Prediction& pred) {
    const Plane p = plane_parameters(area + AVC_CHROMA_TOP, area + AVC_CHROMA_LEFT, area[AVC_CHROMA_CORNER], 8, 34);
    const __m128i columns = plane_columns(p, 0, 3);
    for (int k = 0; k < 4; ++k) {
      const __m128i rows = _mm_packus_epi16(plane_row(columns, p, 2 * k, 3), plane_row(columns, p, 2 * k + 1, 3));
      store16(pred.rows + 16 * k, rows);
    }
  });
}

const AvcIntra4x4Fn avcdec_intra4x4_table_sse2[9] = {
    avcdec_intra4x4_vertical_sse2,           avcdec_intra4x4_horizontal_sse2,          avcdec_intra4x4_dc_sse2,
    avcdec_intra4x4_diagonal_down_left_sse2, avcdec_intra4x4_diagonal_down_right_sse2, avcdec_intra4x4_vertical_right_sse2,
    avcdec_intra4x4_horizontal_down_sse2,    avcdec_intra4x4_vertical_left_sse2,       avcdec_intra4x4_horizontal_up_sse2,
};

const AvcIntra8x8Fn avcdec_intra8x8_table_sse2[9] = {
    avcdec_intra8x8_vertical_sse2,          avcdec_intra8x8_horizontal_sse2,          avcdec_intra8x8_dc_sse2,
    avcdec_intra8x8_diagonal_down_left_sse2,  avcdec_intra8x8_diagonal_down_right_sse2, avcdec_intra8x8_vertical_right_sse2,
    avcdec_intra8x8_horizontal_down_sse2,     avcdec_intra8x8_vertical_left_sse2,       avcdec_intra8x8_horizontal_up_sse2,
};

const AvcIntra16x16Fn avcdec_intra16x16_table_sse2[4] = {avcdec_intra16x16_vertical_sse2, avcdec_intra16x16_horizontal_sse2,
                                                   avcdec_intra16x16_dc_sse2, avcdec_intra16x16_plane_sse2};

const AvcIntraChromaFn avcdec_intra_chroma_table_sse2[4] = {avcdec_intra_chroma_dc_sse2, avcdec_intra_chroma_horizontal_sse2,
                                                      avcdec_intra_chroma_vertical_sse2, avcdec_intra_chroma_plane_sse2};

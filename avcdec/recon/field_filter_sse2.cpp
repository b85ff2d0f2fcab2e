// SSE2 form of the field-pair line filter: sixteen pixels (eight pairs) per
// step. Per-pair measures (gradient sums, 2x2 sums, counters) live in 16-bit
// lanes, one lane per pair; the directional interpolation works on bytes.
#include "avcdec/recon/field_filter.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "avcdec/recon/sse2_access.h"

namespace {

using namespace sse2_access;

constexpr int kGroup = 16;

// The four current and four previous rows of one 16-pixel group, plus the
// top lines shifted by one pixel each way for the diagonal directions.
struct Group {
  __m128i top, bottom, next_top, next_bottom;
  __m128i prev_top, prev_bottom, prev_next_top, prev_next_bottom;
  __m128i top_left, top_right, next_top_left, next_top_right;  // row[p - 1], row[p + 1]
};

__m128i select(__m128i mask, __m128i if_set, __m128i if_clear) {
  return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}

__m128i abs_diff_u8(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }

__m128i abs_diff_i16(__m128i a, __m128i b) { return _mm_max_epi16(_mm_sub_epi16(a, b), _mm_sub_epi16(b, a)); }

// Unsigned byte a < b, as a byte mask.
__m128i less_u8(__m128i a, __m128i b) {
  const __m128i bias = _mm_set1_epi8(char(0x80));
  return _mm_cmpgt_epi8(_mm_xor_si128(b, bias), _mm_xor_si128(a, bias));
}

__m128i even_bytes(__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(0x00FF)); }

// |L[x] - L[x + 1]| + |L[x] - M[x]| per pair.
__m128i gradient(__m128i line, __m128i below) {
  const __m128i across = even_bytes(abs_diff_u8(line, _mm_srli_epi16(line, 8)));
  const __m128i down = even_bytes(abs_diff_u8(line, below));
  return _mm_add_epi16(across, down);
}

// L[x] + L[x + 1] + M[x] + M[x + 1] per pair.
__m128i pair_sum(__m128i line, __m128i below) {
  const __m128i firsts = _mm_add_epi16(even_bytes(line), even_bytes(below));
  const __m128i seconds = _mm_add_epi16(_mm_srli_epi16(line, 8), _mm_srli_epi16(below, 8));
  return _mm_add_epi16(firsts, seconds);
}

// 16-bit mask of the pairs whose both fields stayed within the threshold.
__m128i still_pairs(const Group& g) {
  const __m128i largest_gradient =
      _mm_max_epi16(_mm_max_epi16(gradient(g.bottom, g.next_bottom), gradient(g.top, g.next_top)),
                    _mm_max_epi16(gradient(g.prev_bottom, g.prev_next_bottom), gradient(g.prev_top, g.prev_next_top)));
  const __m128i textured = _mm_cmpgt_epi16(largest_gradient, _mm_set1_epi16(45 - 1));
  const __m128i threshold = select(textured, _mm_set1_epi16(130), _mm_set1_epi16(40));
  const __m128i bottom_change =
      abs_diff_i16(pair_sum(g.bottom, g.next_bottom), pair_sum(g.prev_bottom, g.prev_next_bottom));
  const __m128i top_change = abs_diff_i16(pair_sum(g.top, g.next_top), pair_sum(g.prev_top, g.prev_next_top));
  return _mm_cmpgt_epi16(threshold, _mm_max_epi16(bottom_change, top_change));
}

// Bottom line from the top lines along the direction of least difference;
// ties go to vertical, then to the anti-diagonal.
__m128i interpolate(const Group& g) {
  const __m128i diagonal = abs_diff_u8(g.top_left, g.next_top_right);
  const __m128i vertical = abs_diff_u8(g.top, g.next_top);
  const __m128i anti_diagonal = abs_diff_u8(g.top_right, g.next_top_left);
  const __m128i take_diagonal = _mm_and_si128(less_u8(diagonal, vertical), less_u8(diagonal, anti_diagonal));
  const __m128i take_anti = _mm_andnot_si128(take_diagonal, less_u8(anti_diagonal, vertical));
  __m128i result = _mm_avg_epu8(g.top, g.next_top);
  result = select(take_anti, _mm_avg_epu8(g.top_right, g.next_top_left), result);
  return select(take_diagonal, _mm_avg_epu8(g.top_left, g.next_top_right), result);
}

// Filters one group: returns the bottom output line and updates the counters
// (both bytes of a pair; pairs that blend keep theirs untouched).
__m128i filter_group(const Group& g, __m128i& counters) {
  const __m128i still = still_pairs(g);
  const __m128i count = even_bytes(counters);
  const __m128i below_saturation = _mm_cmplt_epi16(count, _mm_set1_epi16(3));
  const __m128i blend = _mm_andnot_si128(below_saturation, still);
  const __m128i next_count = _mm_and_si128(still, _mm_add_epi16(count, _mm_set1_epi16(1)));
  counters = select(blend, counters, _mm_or_si128(next_count, _mm_slli_epi16(next_count, 8)));
  return select(blend, _mm_avg_epu8(g.bottom, g.prev_bottom), interpolate(g));
}

Group load_group(const uint8_t* current, const uint8_t* previous, std::ptrdiff_t s, int x, int stride) {
  Group g;
  g.top = load16(current + x);
  g.bottom = load16(current + s + x);
  g.next_top = load16(current + 2 * s + x);
  g.next_bottom = load16(current + 3 * s + x);
  g.prev_top = load16(previous + x);
  g.prev_bottom = load16(previous + s + x);
  g.prev_next_top = load16(previous + 2 * s + x);
  g.prev_next_bottom = load16(previous + 3 * s + x);
  // Shifted top lines stay inside the row: at its ends the missing neighbour
  // becomes 0, and those end pixels are replaced by the top line later.
  g.top_left = x > 0 ? load16(current + x - 1) : _mm_slli_si128(g.top, 1);
  g.next_top_left = x > 0 ? load16(current + 2 * s + x - 1) : _mm_slli_si128(g.next_top, 1);
  g.top_right = x + kGroup < stride ? load16(current + x + 1) : _mm_srli_si128(g.top, 1);
  g.next_top_right = x + kGroup < stride ? load16(current + 2 * s + x + 1) : _mm_srli_si128(g.next_top, 1);
  return g;
}

// The last stride % 16 pixels: copied into zero-padded rows so that the group
// code reads nothing past the row.
void filter_tail(uint8_t* counter_row, const uint8_t* previous, const uint8_t* current, uint8_t* out,
                 std::ptrdiff_t s, int x, int stride) {
  const int n = stride - x;
  alignas(16) uint8_t rows[8][kGroup + 2] = {};  // [0] = pixel x - 1, [1..n] = pixels x .. stride - 1
  const uint8_t* sources[8] = {current, current + s, current + 2 * s, current + 3 * s,
                               previous, previous + s, previous + 2 * s, previous + 3 * s};
  for (int r = 0; r < 8; ++r) {
    if (x > 0) rows[r][0] = sources[r][x - 1];
    std::memcpy(&rows[r][1], sources[r] + x, size_t(n));
  }
  Group g;
  __m128i* fields[8] = {&g.top, &g.bottom, &g.next_top, &g.next_bottom,
                        &g.prev_top, &g.prev_bottom, &g.prev_next_top, &g.prev_next_bottom};
  for (int r = 0; r < 8; ++r) *fields[r] = load16(&rows[r][1]);
  g.top_left = load16(&rows[0][0]);
  g.top_right = load16(&rows[0][2]);
  g.next_top_left = load16(&rows[2][0]);
  g.next_top_right = load16(&rows[2][2]);
  alignas(16) uint8_t counters[kGroup] = {};
  const int whole_pairs = n & ~1;  // a lone last pixel has no counter of its own
  std::memcpy(counters, counter_row + x, size_t(whole_pairs));
  __m128i counter_vector = load16(counters);
  alignas(16) uint8_t line[kGroup];
  store16(line, filter_group(g, counter_vector));
  store16(counters, counter_vector);
  std::memcpy(out + x, line, size_t(n));
  std::memcpy(counter_row + x, counters, size_t(whole_pairs));
}

}  // namespace

void avcdec_field_line_filter_sse2(uint8_t* counter_row, const uint8_t* previous_luma, const uint8_t* current_luma,
                                   uint8_t* output_luma, int stride) {
  if (stride <= 0) return;
  const std::ptrdiff_t s = stride;
  uint8_t* out = output_luma + s;
  int x = 0;
  for (; x + kGroup <= stride; x += kGroup) {
    const Group g = load_group(current_luma, previous_luma, s, x, stride);
    __m128i counters = load16(counter_row + x);
    store16(out + x, filter_group(g, counters));
    store16(counter_row + x, counters);
  }
  if (x < stride) filter_tail(counter_row, previous_luma, current_luma, out, s, x, stride);
  for (int p : {0, 1, stride - 2, stride - 1})
    if (p >= 0) out[p] = current_luma[p];
  std::memcpy(output_luma, current_luma, size_t(stride));
}

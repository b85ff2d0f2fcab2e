// Plain form of the field-pair line filter and the slot filler.
#include "avcdec/recon/field_filter.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "avcdec/recon/dsp.h"

namespace {

constexpr int kTextureLimit = 45;
constexpr int kFlatThreshold = 40;
constexpr int kTexturedThreshold = 130;
constexpr uint8_t kCounterSaturation = 3;

struct Rows {
  const uint8_t* top;          // current row 2k
  const uint8_t* bottom;       // current row 2k + 1
  const uint8_t* next_top;     // current row 2k + 2
  const uint8_t* next_bottom;  // current row 2k + 3
};

Rows rows_at(const uint8_t* base, int stride) {
  const std::ptrdiff_t s = stride;
  return {base, base + s, base + 2 * s, base + 3 * s};
}

int gradient(const uint8_t* line, const uint8_t* below, int x) {
  return std::abs(line[x] - line[x + 1]) + std::abs(line[x] - below[x]);
}

int pair_sum(const uint8_t* line, const uint8_t* below, int x) {
  return line[x] + line[x + 1] + below[x] + below[x + 1];
}

bool pair_is_still(const Rows& now, const Rows& before, int x) {
  const bool textured = gradient(now.bottom, now.next_bottom, x) >= kTextureLimit ||
                        gradient(now.top, now.next_top, x) >= kTextureLimit ||
                        gradient(before.bottom, before.next_bottom, x) >= kTextureLimit ||
                        gradient(before.top, before.next_top, x) >= kTextureLimit;
  const int threshold = textured ? kTexturedThreshold : kFlatThreshold;
  const int bottom_change =
      std::abs(pair_sum(now.bottom, now.next_bottom, x) - pair_sum(before.bottom, before.next_bottom, x));
  const int top_change = std::abs(pair_sum(now.top, now.next_top, x) - pair_sum(before.top, before.next_top, x));
  return bottom_change < threshold && top_change < threshold;
}

// Bottom-line pixel p from the top lines above and below it. The neighbours of
// the first and last pixel are clamped into the row; those two results are
// replaced by the top line afterwards anyway.
uint8_t interpolate(const uint8_t* top, const uint8_t* next_top, int p, int stride) {
  const int left = p > 0 ? p - 1 : p;
  const int right = p + 1 < stride ? p + 1 : p;
  const int diagonal = std::abs(top[left] - next_top[right]);
  const int vertical = std::abs(top[p] - next_top[p]);
  const int anti_diagonal = std::abs(top[right] - next_top[left]);
  int a = top[p];
  int b = next_top[p];
  if (diagonal < vertical && diagonal < anti_diagonal) {
    a = top[left];
    b = next_top[right];
  } else if (anti_diagonal < vertical) {
    a = top[right];
    b = next_top[left];
  }
  return uint8_t((a + b + 1) >> 1);
}

}  // namespace

void avcdec_field_line_filter(uint8_t* counter_row, const uint8_t* previous_luma, const uint8_t* current_luma,
                              uint8_t* output_luma, int stride) {
  if (stride <= 0) return;
  const Rows now = rows_at(current_luma, stride);
  const Rows before = rows_at(previous_luma, stride);
  uint8_t* out = output_luma + stride;
  for (int x = 0; x + 1 < stride; x += 2) {
    const uint8_t count = counter_row[x];
    const bool still = pair_is_still(now, before, x);
    if (still && count >= kCounterSaturation) {
      for (int p = x; p < x + 2; ++p) out[p] = uint8_t((now.bottom[p] + before.bottom[p] + 1) >> 1);
      continue;
    }
    const uint8_t next_count = still ? uint8_t(count + 1) : 0;
    counter_row[x] = next_count;
    counter_row[x + 1] = next_count;
    for (int p = x; p < x + 2; ++p) out[p] = interpolate(now.top, now.next_top, p, stride);
  }
  // The ends of the row have no neighbour on one side: they keep the top line.
  for (int p : {0, 1, stride - 2, stride - 1})
    if (p >= 0) out[p] = now.top[p];
  std::memcpy(output_luma, now.top, size_t(stride));
}

void avcdec_dsp_fill_field(AvcDspTable* table) { table->field_line_filter = avcdec_field_line_filter; }

#if AVCDEC_HAVE_SSE2
void avcdec_dsp_fill_field_sse2(AvcDspTable* table) { table->field_line_filter = avcdec_field_line_filter_sse2; }
#endif

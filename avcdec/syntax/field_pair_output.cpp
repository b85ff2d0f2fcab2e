/*
 * Turns interlaced pictures into the context's output planes and points the picture at them.
 * avcdec_output_field_pair checks its inputs, sends a field pair (mode 2) through field_pair_frame
 * and a frame (mode 1) through interlaced_frame, and returns early for any other mode. Both paths
 * share ctx->history. It starts with the previous luma frame, which each call overwrites with the
 * current luma after use. After that come the counter rows, which interlaced_frame raises toward
 * kCounterSaturation and field_pair_frame hands, row by row, to the line filter kernel.
 */
#include "avcdec/syntax/field_pair_output.h"

#include <cstring>

#include "avcdec/syntax/context.h"

namespace {

// Ceiling of each motion counter: interlaced_frame raises a counter only while it is below this
// value.
constexpr uint8_t kCounterSaturation = 3;

struct Geometry {
  uint32_t stride;         // luma stride S
  uint32_t height;         // frame rows h
  uint32_t chroma_stride;
};

uint8_t* previous_luma(AvcContext* ctx) { return ctx->history; }

// The counters follow a maximum-size luma area.
uint8_t* counter_row(AvcContext* ctx, const Geometry& g, uint32_t pair) {
  // Counters start past a luma frame of the largest size, so they never overlap the previous
  // frame; for example, 120 x 68 macroblocks give 2,088,960 bytes.
  const size_t luma_area = size_t(ctx->max_width_mbs) * ctx->max_height_mbs * 256;
  // Row pair k owns one counter row of stride bytes.
  return ctx->history + luma_area + size_t(pair) * g.stride;
}

void copy_rows(uint8_t* to, const uint8_t* from, uint32_t stride, uint32_t rows) {
  std::memcpy(to, from, size_t(stride) * rows);
}

void field_pair_frame(AvcContext* ctx, const AvcPicture* pic, const Geometry& g) {
  const uint32_t s = g.stride;
  const uint32_t h = g.height;
  // Chroma shows the top field only, each of its lines twice.
  for (uint32_t j = 0; j < h / 4; ++j) {
    for (int plane = 0; plane < 2; ++plane) {
      const uint8_t* source = (plane ? pic->cr : pic->cb) + size_t(2 * j) * g.chroma_stride;
      uint8_t* out = (plane ? ctx->output_cr : ctx->output_cb) + size_t(2 * j) * g.chroma_stride;
      std::memcpy(out, source, g.chroma_stride);
      std::memcpy(out + g.chroma_stride, source, g.chroma_stride);
    }
  }
  uint8_t* out = ctx->output_y;
  const uint8_t* current = pic->y;
  std::memcpy(out, current, s);
  std::memcpy(out + s, current, s);
  // Row pairs 1 to h/2 - 2 are filtered, so h = 16 gives k = 1..6, starting at frame rows 2 to 12.
  for (uint32_t k = 1; k + 2 <= h / 2; ++k) {
    const size_t row = size_t(2 * k) * s;
    // The filter reads the previous frame at the same row, so history must still hold the last
    // frame here.
    ctx->dsp.field_line_filter(counter_row(ctx, g, k), previous_luma(ctx) + row, current + row, out + row, int(s));
  }
  // The last two rows both repeat row h - 2, the top-field line, as rows 0 and 1 do with row 0.
  std::memcpy(out + size_t(h - 2) * s, current + size_t(h - 2) * s, s);
  std::memcpy(out + size_t(h - 1) * s, current + size_t(h - 2) * s, s);
  // Done after the loop, because the filter above still needs the old frame.
  copy_rows(previous_luma(ctx), current, s, h);
}

void interlaced_frame(AvcContext* ctx, const AvcPicture* pic, const Geometry& g) {
  copy_rows(ctx->output_cb, pic->cb, g.chroma_stride, g.height / 2);
  copy_rows(ctx->output_cr, pic->cr, g.chroma_stride, g.height / 2);
  for (uint32_t k = 1; k + 2 <= g.height / 2; ++k) {
    uint8_t* counters = counter_row(ctx, g, k);
    // Counters move in pairs, and only the even one is tested against the ceiling.
    for (uint32_t x = 0; x + 1 < g.stride; x += 2) {
      if (counters[x] < kCounterSaturation) {
        counters[x] = uint8_t(counters[x] + 1);
        counters[x + 1] = uint8_t(counters[x + 1] + 1);
      }
    }
  }
  copy_rows(ctx->output_y, pic->y, g.stride, g.height);
  copy_rows(previous_luma(ctx), pic->y, g.stride, g.height);
}

}  // namespace

void avcdec_output_field_pair(AvcContext* ctx, AvcPicture* pic, uint32_t interlace_mode) {
  // A height below 8 would leave no row pair for the loops.
  if (ctx->history == nullptr || pic->y == nullptr || pic->height < 8 || pic->luma_stride <= 0) return;
  const Geometry g{uint32_t(pic->luma_stride), uint32_t(pic->height), uint32_t(pic->chroma_stride)};
  if (interlace_mode == 2) {
    if (ctx->dsp.field_line_filter == nullptr) return;
    field_pair_frame(ctx, pic, g);
  } else if (interlace_mode == 1) {
    interlaced_frame(ctx, pic, g);
  } else {
    return;
  }
  // From here on, pic shows the output planes instead of its decoded ones.
  pic->y = ctx->output_y;
  pic->cb = ctx->output_cb;
  pic->cr = ctx->output_cr;
}

// Reference block fetch with edge extension (see fetch.h).
//
// The copying entries build each scratch row from at most three runs: the
// replicated first column for positions left of the picture, the samples that
// lie inside it, and the replicated last column for positions right of it.
// Rows are clamped to the field (or frame) once per row. Exactly width samples
// are read from each row and written to the scratch: reading further, even
// into slack bytes nobody uses, would run past the end of the last row of the
// plane and so past the frame store's allocation.
#include "avcdec/recon/fetch.h"

#include <cassert>
#include <cstddef>
#include <cstring>

namespace {

template <bool kLeft, bool kRight, bool kTop, bool kBottom>
void fetch_with_edges(AvcFetchRequest* request, int32_t plane_stride) {
  const int width = request->width;
  const int height = request->height;
  assert(width >= 0 && width <= AVCDEC_FETCH_SCRATCH_STRIDE && height >= 0);
  // A bottom parity only has a meaning in a field picture.
  const int shift = request->field_shift & 1;
  const int parity = request->bottom_parity & shift;

  // Columns: [0, lead) repeat column 0, [width - tail, width) repeat the last
  // column, the rest is read as it is. 64-bit so that no position overflows.
  const int64_t x0 = request->x0;
  const int64_t picture_width = request->picture_width;
  int lead = 0;
  int tail = 0;
  if constexpr (kLeft) lead = static_cast<int>(x0 < 0 ? (-x0 < width ? -x0 : width) : 0);
  if constexpr (kRight) {
    const int64_t beyond = x0 + width - picture_width;
    const int remaining = width - lead;
    tail = static_cast<int>(beyond > 0 ? (beyond < remaining ? beyond : remaining) : 0);
  }
  const int inside = width - lead - tail;
  const int64_t first_inside_column = x0 + lead;

  const int64_t first_row = static_cast<int64_t>(request->y0) >> shift;
  const int64_t last_row = (static_cast<int64_t>(request->picture_height) >> shift) - 1;
  const uint8_t* plane = request->plane;
  uint8_t* out = request->block;
  for (int j = 0; j < height; ++j, out += AVCDEC_FETCH_SCRATCH_STRIDE) {
    int64_t row = first_row + j;
    if constexpr (kTop) row = row < 0 ? 0 : row;
    if constexpr (kBottom) row = row > last_row ? last_row : row;
    const uint8_t* source = plane + static_cast<ptrdiff_t>(((row << shift) + parity) * plane_stride);
    if (lead > 0) std::memset(out, source[0], static_cast<size_t>(lead));
    if (inside > 0) std::memcpy(out + lead, source + first_inside_column, static_cast<size_t>(inside));
    if (tail > 0) std::memset(out + lead + inside, source[picture_width - 1], static_cast<size_t>(tail));
  }
  request->block_stride = AVCDEC_FETCH_SCRATCH_STRIDE;
}

}  // namespace

// The whole area lies inside the picture: read it in place.
void avcdec_mc_fetch_inside(AvcFetchRequest* request, int32_t plane_stride) {
  request->block = request->plane + static_cast<ptrdiff_t>(request->y0) * plane_stride + request->x0;
  request->block_stride = plane_stride << (request->field_shift & 1);
}

void avcdec_mc_fetch_left(AvcFetchRequest* request, int32_t plane_stride) {
  fetch_with_edges<true, false, false, false>(request, plane_stride);
}
void avcdec_mc_fetch_right(AvcFetchRequest* request, int32_t plane_stride) {
  fetch_with_edges<false, true, false, false>(request, plane_stride);
}
void avcdec_mc_fetch_top(AvcFetchRequest* request, int32_t plane_stride) {
  fetch_with_edges<false, false, true, false>(request, plane_stride);
}
void avcdec_mc_fetch_top_left(AvcFetchRequest* request, int32_t plane_stride) {
  fetch_with_edges<true, false, true, false>(request, plane_stride);
}
void avcdec_mc_fetch_top_right(AvcFetchRequest* request, int32_t plane_stride) {
  fetch_with_edges<false, true, true, false>(request, plane_stride);
}
void avcdec_mc_fetch_bottom(AvcFetchRequest* request, int32_t plane_stride) {
  fetch_with_edges<false, false, false, true>(request, plane_stride);
}
void avcdec_mc_fetch_bottom_left(AvcFetchRequest* request, int32_t plane_stride) {
  fetch_with_edges<true, false, false, true>(request, plane_stride);
}
void avcdec_mc_fetch_bottom_right(AvcFetchRequest* request, int32_t plane_stride) {
  fetch_with_edges<false, true, false, true>(request, plane_stride);
}

const AvcFetchFn avcdec_mc_fetch_table[16] = {
    avcdec_mc_fetch_inside,                         // 0
    avcdec_mc_fetch_left,                           // 1
    avcdec_mc_fetch_right,                          // 2
    fetch_with_edges<true, true, false, false>,     // 3: left and right
    avcdec_mc_fetch_top,                            // 4
    avcdec_mc_fetch_top_left,                       // 5
    avcdec_mc_fetch_top_right,                      // 6
    fetch_with_edges<true, true, true, false>,      // 7
    avcdec_mc_fetch_bottom,                         // 8
    avcdec_mc_fetch_bottom_left,                    // 9
    avcdec_mc_fetch_bottom_right,                   // 10
    fetch_with_edges<true, true, false, true>,      // 11
    fetch_with_edges<false, false, true, true>,     // 12: top and bottom
    fetch_with_edges<true, false, true, true>,      // 13
    fetch_with_edges<false, true, true, true>,      // 14
    fetch_with_edges<true, true, true, true>,       // 15
};

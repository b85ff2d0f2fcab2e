// Fetch set-up of one inter partition (see inter_fetch.h): the exported
// entry for any picture structure, and the copy with edge extension of an
// area that crosses a picture edge.
#include "avcdec/syntax/inter_fetch.h"

#include "avcdec/syntax/inter_mb.h"

namespace {

// A request for the area at column x, frame-store row y0 of a plane.
// Positions stay far inside 32 bits: a macroblock coordinate plus a 16-bit
// vector.
AvcFetchRequest make_request(const AvcFetchGeometry& g, int32_t x, int32_t y0, uint32_t field, uint32_t bottom,
                             int32_t width, int32_t height) {
  AvcFetchRequest r;
  r.plane = nullptr;
  r.block = nullptr;
  r.block_stride = 0;
  r.width = g.width;
  r.height = g.height;
  r.field_shift = static_cast<uint8_t>(field);
  r.bottom_parity = static_cast<uint8_t>(bottom);
  r.x0 = x;
  r.y0 = y0;
  r.x_end = r.x0 + g.width;
  r.y_end = r.y0 + (g.height << field);
  r.picture_width = width;
  r.picture_height = height;
  return r;
}

}  // namespace

uint8_t* avcdec_fetch_across_edge(const AvcFetchGeometry& g, int32_t x, int32_t y0, uint32_t field, uint32_t bottom,
                                  int32_t width, int32_t height, uint8_t* plane, uint8_t* scratch,
                                  int32_t plane_stride, int32_t* block_stride) {
  AvcFetchRequest request = make_request(g, x, y0, field, bottom, width, height);
  request.plane = plane;
  request.block = scratch;
  avcdec_mc_fetch_table[avcdec_mc_edge_mask(request)](&request, plane_stride);
  *block_stride = request.block_stride;
  return request.block;
}

void avcdec_mc_fetch_ref(AvcMcParams* params, const AvcContext* ctx, const AvcMbWork* work) {
  if (ctx->slice.field_pic_flag & 1) {
    avcdec_inter_fetch::fetch_reference<true>(params, ctx, work->mb_x, work->mb_y);
  } else {
    avcdec_inter_fetch::fetch_reference<false>(params, ctx, work->mb_x, work->mb_y);
  }
}

// Fetch set-up of one inter partition: turns the vector and the partition's
// geometry into the fetch requests of the luma and chroma reference areas.
#include <cstddef>

#include "avcdec/recon/fetch.h"
#include "avcdec/syntax/context.h"
#include "avcdec/syntax/inter_mb.h"

namespace {

// A request for the area at (x, y) of a plane, y in rows of the current
// picture. Positions stay far inside 32 bits: a macroblock coordinate plus a
// 16-bit vector.
AvcFetchRequest make_request(const AvcFetchGeometry& g, int32_t x, int32_t y, uint32_t field, uint32_t bottom,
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
  r.y0 = (y << field) + static_cast<int32_t>(bottom);
  r.x_end = r.x0 + g.width;
  r.y_end = r.y0 + (g.height << field);
  r.picture_width = width;
  r.picture_height = height;
  return r;
}

// Fetches the area of geometry g at (x, y) of one plane and returns its
// top-left sample, its row stride in *block_stride. An area inside the
// picture, by far the most common, is read in place without building a
// request; the others go through the fetch entry of their edge mask.
inline __attribute__((always_inline)) uint8_t* fetch_area(const AvcFetchGeometry& g, int32_t x, int32_t y,
                                                         uint32_t field, uint32_t bottom, int32_t width,
                                                         int32_t height, uint8_t* plane, uint8_t* scratch,
                                                         int32_t plane_stride, int32_t* block_stride) {
  const int32_t y0 = (y << field) + static_cast<int32_t>(bottom);
  if (x >= 0 && y0 >= 0 && x + g.width <= width && y0 + (g.height << field) <= height) {
    *block_stride = plane_stride << field;
    return plane + static_cast<std::ptrdiff_t>(y0) * plane_stride + x;
  }
  AvcFetchRequest request = make_request(g, x, y, field, bottom, width, height);
  request.plane = plane;
  request.block = scratch;
  avcdec_mc_fetch_table[avcdec_mc_edge_mask(request)](&request, plane_stride);
  *block_stride = request.block_stride;
  return request.block;
}

}  // namespace

void avcdec_mc_fetch_ref(AvcMcParams* params, const AvcContext* ctx, const AvcMbWork* work) {
  const uint32_t field = ctx->slice.field_pic_flag & 1;
  // In a field picture a bottom-field reference lies on the odd frame rows.
  const uint32_t bottom = field && params->ref_structure == kAvcParityBottom ? 1 : 0;
  const uint32_t store = static_cast<uint32_t>(params->ref_store) % kAvcMaxFrameStores;
  const int32_t width = static_cast<int32_t>(ctx->active_sps.frame_width);
  const int32_t height = static_cast<int32_t>(ctx->active_sps.frame_height);
  const int32_t luma_stride = static_cast<int32_t>(ctx->luma_stride);

  const AvcFetchGeometry& lg = avcdec_mc_luma_geometry[static_cast<uint32_t>(params->luma_geometry) % 164];
  params->luma_src = fetch_area(lg, 16 * work->mb_x + lg.x_offset + (params->mvx >> 2),
                                16 * work->mb_y + lg.y_offset + (params->mvy >> 2), field, bottom, width, height,
                                ctx->store_y[store], params->luma_src, luma_stride, &params->luma_stride);

  // The chroma vector of a field picture is offset by the distance between
  // the current and the reference field (a quarter chroma sample per parity step).
  if (field) {
    const int current = static_cast<int>(ctx->slice.structure);
    const int reference = bottom ? kAvcParityBottom : kAvcParityTop;
    params->mvy = static_cast<int16_t>(params->mvy + 2 * (current - reference));
  }
  params->chroma_xfrac = static_cast<int16_t>(params->mvx & 7);
  params->chroma_yfrac = static_cast<int16_t>(params->mvy & 7);
  const int variant = 2 * (params->chroma_yfrac != 0) + (params->chroma_xfrac != 0);
  const AvcFetchGeometry& cg =
      avcdec_mc_chroma_geometry[static_cast<uint32_t>(params->chroma_geometry + variant) % 164];
  const int32_t chroma_x = 8 * work->mb_x + cg.x_offset + (params->mvx >> 3);
  const int32_t chroma_y = 8 * work->mb_y + cg.y_offset + (params->mvy >> 3);
  params->cb_src = fetch_area(cg, chroma_x, chroma_y, field, bottom, width / 2, height / 2, ctx->store_cb[store],
                              params->cb_src, luma_stride / 2, &params->chroma_stride);
  params->cr_src = fetch_area(cg, chroma_x, chroma_y, field, bottom, width / 2, height / 2, ctx->store_cr[store],
                              params->cr_src, luma_stride / 2, &params->chroma_stride);
}

// Fetch set-up of one inter partition, in a form the inter driver inlines:
// turns the vector and the partition's geometry into the sources of the
// luma and chroma reference areas (see avcdec_mc_fetch_ref in inter_mb.h,
// which is this for any picture structure).
//
// An area inside the picture, by far the most common, is read in place with
// one test per plane kind; only an area that crosses a picture edge goes
// through the out-of-line copy with edge extension.
#pragma once
#include <cstddef>
#include <cstdint>

#include "avcdec/recon/fetch.h"
#include "avcdec/recon/mc.h"
#include "avcdec/syntax/context.h"

// The area of geometry g with its top-left sample at column x, frame-store
// row y0 of a plane crosses a picture edge: copied into `scratch` by the
// fetch entry of its edge mask. Returns the area's top-left sample and its
// row stride in *block_stride.
uint8_t* avcdec_fetch_across_edge(const AvcFetchGeometry& g, int32_t x, int32_t y0, uint32_t field,
                                  uint32_t bottom, int32_t width, int32_t height, uint8_t* plane,
                                  uint8_t* scratch, int32_t plane_stride, int32_t* block_stride);

namespace avcdec_inter_fetch {

// Whether the area lies inside the plane.
inline bool area_inside(const AvcFetchGeometry& g, int32_t x, int32_t y0, uint32_t field, int32_t width,
                        int32_t height) {
  return x >= 0 && y0 >= 0 && x + g.width <= width && y0 + (g.height << field) <= height;
}

// Entries of the geometry tables; an index outside them (which the drivers
// never pass) takes the first.
// (The test is a mask rather than a branch: it never fails, and as a branch
// it would still take a slot in the branch predictor.)
inline uint32_t geometry_index(int32_t index) {
  const uint32_t inside = 0u - static_cast<uint32_t>(static_cast<uint32_t>(index) < 164);
  return static_cast<uint32_t>(index) & inside;
}
inline const AvcFetchGeometry& luma_geometry(int32_t index) { return avcdec_mc_luma_geometry[geometry_index(index)]; }
inline const AvcFetchGeometry& chroma_geometry(int32_t index) {
  return avcdec_mc_chroma_geometry[geometry_index(index)];
}

// The fetch of a frame picture (kField false) or of a field picture.
// Reads mvx, mvy, ref_structure, ref_store, the geometry indices and the
// scratch pointers of `params`; writes the sources, strides, the chroma
// fractions and (in field pictures) the chroma vertical vector.
template <bool kField>
inline __attribute__((always_inline)) void fetch_reference(AvcMcParams* params, const AvcContext* ctx,
                                                           int32_t mb_x, int32_t mb_y) {
  constexpr uint32_t field = kField ? 1 : 0;
  // In a field picture a bottom-field reference lies on the odd frame rows.
  const uint32_t bottom = kField && params->ref_structure == kAvcParityBottom ? 1 : 0;
  const uint32_t store = static_cast<uint32_t>(params->ref_store) < kAvcMaxFrameStores
                             ? static_cast<uint32_t>(params->ref_store)
                             : 0;
  const int32_t width = static_cast<int32_t>(ctx->active_sps.frame_width);
  const int32_t height = static_cast<int32_t>(ctx->active_sps.frame_height);
  const int32_t luma_stride = static_cast<int32_t>(ctx->luma_stride);

  const AvcFetchGeometry& lg = luma_geometry(params->luma_geometry);
  const int32_t luma_x = 16 * mb_x + lg.x_offset + (params->mvx >> 2);
  const int32_t luma_y0 = ((16 * mb_y + lg.y_offset + (params->mvy >> 2)) << field) + static_cast<int32_t>(bottom);
  uint8_t* const luma_plane = ctx->store_y[store];
  if (area_inside(lg, luma_x, luma_y0, field, width, height)) [[likely]] {
    params->luma_stride = luma_stride << field;
    params->luma_src = luma_plane + static_cast<std::ptrdiff_t>(luma_y0) * luma_stride + luma_x;
  } else {
    params->luma_src = avcdec_fetch_across_edge(lg, luma_x, luma_y0, field, bottom, width, height, luma_plane,
                                                params->luma_src, luma_stride, &params->luma_stride);
  }

  // The chroma vector of a field picture is offset by the distance between
  // the current and the reference field (a quarter chroma sample per parity step).
  if constexpr (kField) {
    const int current = static_cast<int>(ctx->slice.structure);
    const int reference = bottom ? kAvcParityBottom : kAvcParityTop;
    params->mvy = static_cast<int16_t>(params->mvy + 2 * (current - reference));
  }
  const int32_t xfrac = params->mvx & 7;
  const int32_t yfrac = params->mvy & 7;
  params->chroma_xfrac = static_cast<int16_t>(xfrac);
  params->chroma_yfrac = static_cast<int16_t>(yfrac);
  const int variant = 2 * (yfrac != 0) + (xfrac != 0);
  const AvcFetchGeometry& cg = chroma_geometry(params->chroma_geometry + variant);
  const int32_t chroma_x = 8 * mb_x + cg.x_offset + (params->mvx >> 3);
  const int32_t chroma_y0 = ((8 * mb_y + cg.y_offset + (params->mvy >> 3)) << field) + static_cast<int32_t>(bottom);
  const int32_t chroma_width = static_cast<int32_t>(ctx->active_sps.frame_width >> 1);
  const int32_t chroma_height = static_cast<int32_t>(ctx->active_sps.frame_height >> 1);
  const int32_t chroma_stride = static_cast<int32_t>(ctx->luma_stride >> 1);
  uint8_t* const cb_plane = ctx->store_cb[store];
  uint8_t* const cr_plane = ctx->store_cr[store];
  // Cb and Cr areas have one geometry, so one test decides for both.
  if (area_inside(cg, chroma_x, chroma_y0, field, chroma_width, chroma_height)) [[likely]] {
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(chroma_y0) * chroma_stride + chroma_x;
    params->chroma_stride = chroma_stride << field;
    params->cb_src = cb_plane + offset;
    params->cr_src = cr_plane + offset;
  } else {
    params->cb_src = avcdec_fetch_across_edge(cg, chroma_x, chroma_y0, field, bottom, chroma_width, chroma_height,
                                              cb_plane, params->cb_src, chroma_stride, &params->chroma_stride);
    params->cr_src = avcdec_fetch_across_edge(cg, chroma_x, chroma_y0, field, bottom, chroma_width, chroma_height,
                                              cr_plane, params->cr_src, chroma_stride, &params->chroma_stride);
  }
}

}  // namespace avcdec_inter_fetch

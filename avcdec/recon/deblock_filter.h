// The per-macroblock deblocking driver. It runs when a macroblock's
// reconstruction is complete: it filters the macroblock's edges in the work
// area (vertical edges through transposed blocks), filters the neighbours'
// samples next to the left and top macroblock edges in the picture, and
// copies the finished macroblock into the picture.
//
// The left and top neighbours are read from the picture as they stand, so
// they must be filtered already; in raster order they are. Slices that arrive
// out of raster order are filtered against what has been decoded so far: a
// neighbour not decoded yet contributes whatever its samples hold (the
// strengths toward it are 0 only when the slice asks not to filter across
// slices), and it is not filtered again when it arrives later. The result is
// then not the standard's picture-order filtering; this is kept deliberately
// because filtering runs during decoding and there is no picture pass.
#pragma once
#include <cstdint>

#include "avcdec/recon/dsp.h"
#include "avcdec/recon/mb_records.h"

struct AvcDeblockMb {
  // Work area of the macroblock: luma as four 8x8 blocks (top-left,
  // top-right, bottom-left, bottom-right, 64 bytes each), Cb and Cr as 8x8
  // blocks, all 8 bytes per row. Transposed in place and back.
  uint8_t* work_luma;
  uint8_t* work_cb;
  uint8_t* work_cr;
  const uint8_t* strengths;        // the 40 boundary strengths (deblock_bs.h)
  const AvcMbContext* current;     // QPs of the macroblock
  const AvcMbContext* left;        // read only when a left-edge strength is nonzero
  const AvcMbContext* top;         // read only when a top-edge strength is nonzero
  // The macroblock's first sample in each plane of the frame store (plane +
  // row offset of its macroblock row, bottom field included, + 16 or 8 mb_x).
  uint8_t* picture_luma;
  uint8_t* picture_cb;
  uint8_t* picture_cr;
  int luma_stride;                 // frame-store luma stride; chroma rows are half of it
  int field_pic;                   // 1 in field pictures: every row step is doubled
  int filter_offset_a;             // 2 * slice_alpha_c0_offset_div2
  int filter_offset_b;             // 2 * slice_beta_offset_div2
};

// Filters one macroblock with the table's kernels (slots 6-11, 18-25) and
// stores it into the picture. Reads up to 4 columns left of and 4 rows above
// the macroblock, and only where the strengths of that edge are nonzero and
// its thresholds let the filter change that plane.
void avcdec_deblock_macroblock(const AvcDspTable* dsp, const AvcDeblockMb* mb);

// Whether filtering could change any sample of the macroblock whose QPs are
// in `current`, with `left` and `top` the records the driver will be given
// (its alpha and beta are 0 on every edge at low QP otherwise). When it is
// false the strengths need not be worked out: with all of them 0 the driver
// gives the same picture.
bool avcdec_deblock_may_change(const AvcMbContext* current, const AvcMbContext* left, const AvcMbContext* top,
                               int filter_offset_a, int filter_offset_b);

// Inter macroblocks of P slices: P_Skip, P_L0_16x16, P_L0_L0_16x8,
// P_L0_L0_8x16, P_8x8 and P_8x8ref0, for both entropy coders.
//
// For each partition the driver predicts the motion vector, adds the decoded
// difference and records vector and reference in the current AvcMbMotion;
// then it fetches the reference area with edge extension, runs the
// interpolation kernels into the macroblock's sample area, adds the residual
// and sets the boundary strengths of the macroblock's edges.
//
// Both macroblock layers (CAVLC and CABAC) fill one AvcInterMbSyntax with the
// prediction syntax and call avcdec_inter_mb after the residual of the
// macroblock has been decoded.
#pragma once
#include <cstdint>

#include "avcdec/recon/mc.h"
#include "avcdec/syntax/mb_work.h"

struct AvcContext;

// The list-0 references come from ctx->ref_list0 (33 views; positions past
// the list's length repeat the first, so every refIdx 0..31 names a picture);
// the drivers read each view's frame-store index, structure (its parity code)
// and picture order count. The counters of the picture being decoded are
// those of ctx->current_picture's frame view.

// Prediction syntax of a coded P macroblock. sub_mb_type: P_8x8 and
// P_8x8ref0 only, per quadrant (0 8x8, 1 8x4, 2 4x8, 3 4x4; taken AND 3).
// ref_idx: one per partition (one per quadrant for P_8x8); mvd: one per
// partition, for P_8x8 four slots per quadrant (4 * quadrant + sub-partition).
struct AvcInterMbSyntax {
  int32_t sub_mb_type[4];
  int8_t ref_idx[4];
  int16_t mvd_x[16];
  int16_t mvd_y[16];
};

// Motion only: derives the vectors of the current macroblock (type code
// `mb_type`, 18..22) and writes references, parities, picture order counts
// and vectors into the current AvcMbMotion of `nb_motion`. Used by the
// drivers below.
void avcdec_inter_motion(const AvcContext* ctx, AvcMbContext* const nb[6], AvcMbMotion* const nb_motion[6],
                         int32_t mb_type, const AvcInterMbSyntax* syntax);
// Motion only of a P_Skip macroblock.
void avcdec_p_skip_motion(const AvcContext* ctx, AvcMbContext* const nb[6], AvcMbMotion* const nb_motion[6]);

// Fetch set-up of one partition: reference area of luma, Cb and Cr with edge
// extension. Reads mvx, mvy, ref_structure, ref_store, the geometry indices
// and the scratch pointers of `params`; writes the sources, strides, the
// chroma fractions and (in field pictures) the chroma vertical vector.
void avcdec_mc_fetch_ref(AvcMcParams* params, const AvcContext* ctx, const AvcMbWork* work);

// The drivers. The macroblock's coded flags, coded_block_pattern and residual
// must be in place; transform_size_8x8_flag is read from the current
// AvcMbContext.
void avcdec_mb_p_skip(AvcContext* ctx, AvcSliceState* s);
// Every coded P type: stores the type code `mb_type` (18..22; any other code
// does nothing) in the current AvcMbMotion, then motion, prediction, residual
// and strengths from the partition syntax in `syntax`.
void avcdec_inter_mb(AvcContext* ctx, AvcSliceState* s, int32_t mb_type, const AvcInterMbSyntax* syntax);

// Inner boundary strengths of the partition shapes (strengths[16..39]).
void avcdec_bs_inner_16x8(const AvcMbMotion* motion, const AvcMbContext* mb, uint8_t* strengths);
void avcdec_bs_inner_8x16(const AvcMbMotion* motion, const AvcMbContext* mb, uint8_t* strengths);
void avcdec_bs_inner_p8x8(const AvcMbMotion* motion, const AvcMbContext* mb, uint8_t* strengths);

// Left and top macroblock-edge strengths of an inter macroblock (nothing when
// the slice disables deblocking).
void avcdec_bs_inter_edges(const AvcContext* ctx, AvcSliceState* s);

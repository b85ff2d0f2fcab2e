// Intra prediction kernels: each forms the prediction of one block (4x4, 8x8), of the
// whole 16x16 luma or of both chroma blocks from the neighbour samples of the sample
// area (mb_samples.h), adds the block's residual when it is coded and clips to 0..255.
// Every kernel has a plain form and an SSE2 form that write identical bytes.
#pragma once
#include <cstdint>

#include "avcdec/recon/dsp.h"
#include "avcdec/recon/mb_samples.h"

// Kernel tables in the standard's mode order (Intra4x4PredMode, Intra8x8PredMode,
// Intra16x16PredMode, intra_chroma_pred_mode).
extern const AvcIntra4x4Fn avcdec_intra4x4_table[9];
// Entries 4, 5 and 6 filter the edge with the corner always included. The others consult the
// quadrant's top-left availability byte.
extern const AvcIntra8x8Fn avcdec_intra8x8_table[9];
// The 16x16 kernels take no cbp and add the residual to every sample.
extern const AvcIntra16x16Fn avcdec_intra16x16_table[4];
// DC comes first here, and horizontal precedes vertical; the 16x16 table starts with vertical.
extern const AvcIntraChromaFn avcdec_intra_chroma_table[4];

// block selects the block's offset and its column in the edge table. Neighbours are read from
// samples, and the prediction is written back into it. Bit block >> 2 of cbp decides whether the
// residual is added.
void avcdec_intra4x4_vertical(int block, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra4x4_horizontal(int block, uint8_t* samples, const int16_t* residual, int cbp);
// Averages the available four-sample sides, using availability bytes found through the edge table;
// with neither side available it uses 128.
void avcdec_intra4x4_dc(int block, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra4x4_diagonal_down_left(int block, uint8_t* samples, const int16_t* residual, int cbp);
// Reads the corner and both edges; the next two kernels do as well.
void avcdec_intra4x4_diagonal_down_right(int block, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra4x4_vertical_right(int block, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra4x4_horizontal_down(int block, uint8_t* samples, const int16_t* residual, int cbp);
// Reads only the top and top-right samples, as does diagonal down left.
void avcdec_intra4x4_vertical_left(int block, uint8_t* samples, const int16_t* residual, int cbp);
// Reads only the left column and repeats its last sample at the end.
void avcdec_intra4x4_horizontal_up(int block, uint8_t* samples, const int16_t* residual, int cbp);

// quadrant selects the 8x8 area at samples + 64 * quadrant, its residual at the same offset, and
// bit quadrant of cbp. The edge is smoothed before prediction.
void avcdec_intra8x8_vertical(int quadrant, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra8x8_horizontal(int quadrant, uint8_t* samples, const int16_t* residual, int cbp);
// Sums the filtered left and top edges of eight samples each, by availability; with neither side
// available it uses 128.
void avcdec_intra8x8_dc(int quadrant, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra8x8_diagonal_down_left(int quadrant, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra8x8_diagonal_down_right(int quadrant, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra8x8_vertical_right(int quadrant, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra8x8_horizontal_down(int quadrant, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra8x8_vertical_left(int quadrant, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra8x8_horizontal_up(int quadrant, uint8_t* samples, const int16_t* residual, int cbp);

// Predicts the whole luma block through the quadrant position map and adds the residual to every
// sample.
void avcdec_intra16x16_vertical(uint8_t* samples, const int16_t* residual);
void avcdec_intra16x16_horizontal(uint8_t* samples, const int16_t* residual);
// Left counts only when both left availability bytes are set.
void avcdec_intra16x16_dc(uint8_t* samples, const int16_t* residual);
// Forms a gradient plane from the edges and the corner, and clips each sample to 0..255.
void avcdec_intra16x16_plane(uint8_t* samples, const int16_t* residual);

// samples supplies the availability bytes. cb and cr are separate areas, each with its own edge
// and 8x8 block. A nonzero chroma_cbp adds both residuals.
void avcdec_intra_chroma_dc(uint8_t* samples, uint8_t* cb, uint8_t* cr, const int16_t* cb_residual,
                            const int16_t* cr_residual, int chroma_cbp);
void avcdec_intra_chroma_horizontal(uint8_t* samples, uint8_t* cb, uint8_t* cr, const int16_t* cb_residual,
                                    const int16_t* cr_residual, int chroma_cbp);
void avcdec_intra_chroma_vertical(uint8_t* samples, uint8_t* cb, uint8_t* cr, const int16_t* cb_residual,
                                  const int16_t* cr_residual, int chroma_cbp);
// The same plane rule as 16x16, scaled for an eight-sample edge with centre 3.
void avcdec_intra_chroma_plane(uint8_t* samples, uint8_t* cb, uint8_t* cr, const int16_t* cb_residual,
                               const int16_t* cr_residual, int chroma_cbp);

#if AVCDEC_HAVE_SSE2
// SSE2 set (the 4x4 forms and a few 8x8 ones work on the low half of an XMM register).
extern const AvcIntra4x4Fn avcdec_intra4x4_table_sse2[9];
// Mode orders match the plain tables, so a mode number selects the same prediction in either set.
extern const AvcIntra8x8Fn avcdec_intra8x8_table_sse2[9];
extern const AvcIntra16x16Fn avcdec_intra16x16_table_sse2[4];
extern const AvcIntraChromaFn avcdec_intra_chroma_table_sse2[4];

// The SSE2 forms take the same parameters as the plain ones, with the same layout, cbp and
// availability rules.
void avcdec_intra4x4_vertical_sse2(int block, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra4x4_horizontal_sse2(int block, uint8_t* samples, const int16_t* residual, int cbp);
// Sums the edge bytes with a SAD instruction; the DC choice matches the plain form.
void avcdec_intra4x4_dc_sse2(int block, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra4x4_diagonal_down_left_sse2(int block, uint8_t* samples, const int16_t* residual, int cbp);
// Builds one edge run (left reversed, corner, top) and takes each row as a shifted window of it.
void avcdec_intra4x4_diagonal_down_right_sse2(int block, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra4x4_vertical_right_sse2(int block, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra4x4_horizontal_down_sse2(int block, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra4x4_vertical_left_sse2(int block, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra4x4_horizontal_up_sse2(int block, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra8x8_vertical_sse2(int quadrant, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra8x8_horizontal_sse2(int quadrant, uint8_t* samples, const int16_t* residual, int cbp);
// Weights the sums by the 0/1 availability bytes and shifts by 2 + left + top.
void avcdec_intra8x8_dc_sse2(int quadrant, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra8x8_diagonal_down_left_sse2(int quadrant, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra8x8_diagonal_down_right_sse2(int quadrant, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra8x8_vertical_right_sse2(int quadrant, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra8x8_horizontal_down_sse2(int quadrant, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra8x8_vertical_left_sse2(int quadrant, uint8_t* samples, const int16_t* residual, int cbp);
void avcdec_intra8x8_horizontal_up_sse2(int quadrant, uint8_t* samples, const int16_t* residual, int cbp);
// Works per quadrant, packing 16-bit rows to bytes before adding the residual.
void avcdec_intra16x16_vertical_sse2(uint8_t* samples, const int16_t* residual);
void avcdec_intra16x16_horizontal_sse2(uint8_t* samples, const int16_t* residual);
void avcdec_intra16x16_dc_sse2(uint8_t* samples, const int16_t* residual);
// Computes the plane parameters once and reuses precomputed 16-bit column terms for every row.
void avcdec_intra16x16_plane_sse2(uint8_t* samples, const int16_t* residual);
// Computes the four block DCs once per component, instead of once per sample.
void avcdec_intra_chroma_dc_sse2(uint8_t* samples, uint8_t* cb, uint8_t* cr, const int16_t* cb_residual,
    const int16_t* cr_residual, int chroma_cbp);
void avcdec_intra_chroma_horizontal_sse2(uint8_t* samples, uint8_t* cb, uint8_t* cr, const int16_t* cb_residual,
    const int16_t* cr_residual, int chroma_cbp);
void avcdec_intra_chroma_vertical_sse2(uint8_t* samples, uint8_t* cb, uint8_t* cr, const int16_t* cb_residual,
    const int16_t* cr_residual, int chroma_cbp);
void avcdec_intra_chroma_plane_sse2(uint8_t* samples, uint8_t* cb, uint8_t* cr, const int16_t* cb_residual,
    const int16_t* cr_residual, int chroma_cbp);
#endif

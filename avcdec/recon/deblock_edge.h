// Sample filters of the deblocking process across one horizontal edge.
// Vertical edges are filtered by the same kernels after the caller has
// transposed the samples.
//
// Blocks are 8 samples wide with 8 bytes per row; line k is column k.
//   luma:   p block rows 0..3 = p3, p2, p1, p0; q block rows 0..3 = q0..q3.
//           A luma call filters the 16 lines of a whole macroblock edge, in
//           two halves of 8 lines: lines 0..7 across the first p and q
//           blocks, lines 8..15 across the second ones.
//   chroma: p block rows 0..1 = p1, p0; q block row 0 = q0, q1 q_step bytes below.
//           A chroma call filters 8 lines of Cb and 8 of Cr.
// Normal kernels (strengths 1..3) take per-segment thresholds: an edge has
// four segments (luma 4 lines, chroma 2 lines each), and byte j of the alpha
// word and of the tC0 group serves segment j; an alpha byte of 0 switches its
// lines off. beta is one value per plane (low byte).
// Strong kernels (strength 4) take one alpha and one beta per plane (low bytes).
#pragma once
#include <cstdint>

#include "avcdec/recon/dsp.h"

// Thresholds by indexA / indexB (0..51) and tC0 by indexA and strength 1..3,
// for 8-bit samples.
extern const uint8_t kAvcDeblockAlpha[52];
extern const uint8_t kAvcDeblockBeta[52];
extern const uint8_t kAvcDeblockTc0[52][3];

// Slot 7: reads p2..q2, writes p1, p0, q0, q1.
void avcdec_deblock_luma_normal(uint8_t* p_first, uint8_t* q_first, uint8_t* p_second, uint8_t* q_second,
                                uint32_t alpha_word, int beta, const uint8_t* tc0);
// Slot 9: reads p3..q3, writes p2..q2.
void avcdec_deblock_luma_strong(uint8_t* p_first, uint8_t* q_first, uint8_t* p_second, uint8_t* q_second, int alpha,
                                int beta);
// Slot 10: Cb and Cr together; tc0 holds 4 bytes for Cb, then 4 for Cr. Writes p0, q0.
void avcdec_deblock_chroma_normal(uint8_t* cb_p, uint8_t* cb_q, uint8_t* cr_p, uint8_t* cr_q,
                                  uint32_t cb_alpha_word, int cb_beta, uint32_t cr_alpha_word, int cr_beta,
                                  const uint8_t* tc0, int q_step);
// Slot 11: writes p0, q0 of both planes.
void avcdec_deblock_chroma_strong(uint8_t* cb_p, uint8_t* cb_q, uint8_t* cr_p, uint8_t* cr_q, int cb_alpha,
                                  int cb_beta, int cr_alpha, int cr_beta);

#if AVCDEC_HAVE_SSE2
void avcdec_deblock_luma_normal_sse2(uint8_t* p_first, uint8_t* q_first, uint8_t* p_second, uint8_t* q_second,
                                     uint32_t alpha_word, int beta, const uint8_t* tc0);
void avcdec_deblock_luma_strong_sse2(uint8_t* p_first, uint8_t* q_first, uint8_t* p_second, uint8_t* q_second,
                                     int alpha, int beta);
void avcdec_deblock_chroma_normal_sse2(uint8_t* cb_p, uint8_t* cb_q, uint8_t* cr_p, uint8_t* cr_q,
                                       uint32_t cb_alpha_word, int cb_beta, uint32_t cr_alpha_word, int cr_beta,
                                       const uint8_t* tc0, int q_step);
void avcdec_deblock_chroma_strong_sse2(uint8_t* cb_p, uint8_t* cb_q, uint8_t* cr_p, uint8_t* cr_q, int cb_alpha,
                                       int cb_beta, int cr_alpha, int cr_beta);
#endif

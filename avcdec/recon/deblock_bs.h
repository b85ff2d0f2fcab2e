// Boundary strengths (0..4) of the 4-sample segments of a macroblock's edges,
// computed while the macroblock is decoded and kept in the 40-byte strength
// array of the work area:
//   0..3   left macroblock edge, segments top to bottom
//   8..11  top macroblock edge, segments left to right
//   16..27 inner vertical edges x = 4, 8, 12 (four segments each)
//   28..39 inner horizontal edges y = 4, 8, 12
// Bytes 4..7 and 12..15 belong to no edge. Chroma edges reuse the luma values
// of the macroblock edges and of the middle inner edges (20..23, 32..35).
//
// The kernels here cover the cases that compare two macroblocks' motion and
// coefficients; the macroblock drivers set the rest (intra, unavailable
// neighbours, multi-partition inner edges).
#pragma once
#include <cstdint>

#include "avcdec/recon/dsp.h"
#include "avcdec/recon/mb_records.h"

inline constexpr int kAvcBsLeft = 0;
inline constexpr int kAvcBsTop = 8;
inline constexpr int kAvcBsInner = 16;
inline constexpr int kAvcBsInnerCount = 24;
inline constexpr int kAvcBsArraySize = 40;

// 4x4 blocks (luma4x4BlkIdx) on the two sides of the macroblock-edge segments:
// p in the neighbour, q in the current macroblock.
inline constexpr uint8_t kAvcBsLeftP[4] = {5, 7, 13, 15};
inline constexpr uint8_t kAvcBsLeftQ[4] = {0, 2, 8, 10};
inline constexpr uint8_t kAvcBsTopP[4] = {10, 11, 14, 15};
inline constexpr uint8_t kAvcBsTopQ[4] = {0, 1, 4, 5};

// The motion rule for one pair of 4x4 blocks: 1 when the references or the
// vectors differ enough to filter, else 0. Blocks are luma4x4BlkIdx; the
// 8x8 partition of block b is b / 4. vertical_limit is 4 in frames, 2 in fields.
int avcdec_bs_motion(const AvcMbMotion* p, const AvcMbMotion* q, int p_block, int q_block,
                     int vertical_limit);

// Slot 2/3: strengths of the left / top macroblock edge of an inter
// macroblock whose neighbour is inter; writes strengths[0..3] / [8..11].
// Any nonzero coded flag counts as coded.
void avcdec_bs_left_edge(const AvcMbMotion* left, const AvcMbMotion* current,
                         const AvcMbContext* left_ctx, const AvcMbContext* current_ctx,
                         uint8_t* strengths);
void avcdec_bs_top_edge(const AvcMbMotion* top, const AvcMbMotion* current,
                        const AvcMbContext* top_ctx, const AvcMbContext* current_ctx,
                        uint8_t* strengths);
// Slot 4: strengths[16..39] = 0.
void avcdec_bs_inner_clear(uint8_t* strengths);
// Slot 5: strengths[16..39] = 2 where either block of the pair is coded, else 0.
void avcdec_bs_inner_coded(const AvcMbContext* current_ctx, uint8_t* strengths);

#if AVCDEC_HAVE_SSE2
void avcdec_bs_left_edge_sse2(const AvcMbMotion* left, const AvcMbMotion* current,
                              const AvcMbContext* left_ctx, const AvcMbContext* current_ctx,
                              uint8_t* strengths);
void avcdec_bs_top_edge_sse2(const AvcMbMotion* top, const AvcMbMotion* current,
                             const AvcMbContext* top_ctx, const AvcMbContext* current_ctx,
                             uint8_t* strengths);
void avcdec_bs_inner_clear_sse2(uint8_t* strengths);
void avcdec_bs_inner_coded_sse2(const AvcMbContext* current_ctx, uint8_t* strengths);
#endif

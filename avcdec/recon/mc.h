// Motion-compensated interpolation: the luma quarter-sample kernels (six-tap
// filter, rounded averages) and the chroma eighth-sample kernels (bilinear),
// each in a plain form and an SSE2 form that give the same bytes.
//
// A kernel reads the reference area that the fetch (fetch.h) made readable
// and writes the prediction into the macroblock work area, whose blocks have
// a fixed row stride of 8 bytes. Kernels keep no state and cannot fail.
//
// Luma tables are indexed by 4 * xFrac + yFrac (xFrac = mvx & 3,
// yFrac = mvy & 3); chroma tables by 2 * (yFrac != 0) + (xFrac != 0).
#pragma once
#include <cstdint>

#include "avcdec/recon/dsp.h"

// The record through which an inter macroblock driver passes one partition to
// the fetch and to the kernels. Built on the driver's stack. Luma kernels read
// only luma_src, luma_stride and luma_dst; chroma kernels only the Cb and Cr
// sources and destinations, chroma_stride and the two chroma fractions.
struct AvcMcParams {
  // Before the fetch: the driver's scratch areas (luma 528 bytes, chroma 240
  // each). After it: the top-left sample of each fetched area.
  uint8_t* luma_src;
  uint8_t* cb_src;
  uint8_t* cr_src;
  int32_t luma_stride;    // 24 for a scratch area, else the plane stride << field shift
  int32_t chroma_stride;  // the same for both chroma areas
  int16_t mvx;            // quarter luma samples
  int16_t mvy;            // in field pictures replaced by the chroma vertical vector
  int32_t ref_structure;  // 1 top field, 2 bottom field, 0 frame, 3 field pair
  int32_t ref_store;      // frame-store index of the reference picture
  int32_t luma_geometry;    // index into avcdec_mc_luma_geometry
  int32_t chroma_geometry;  // index into avcdec_mc_chroma_geometry
  int16_t chroma_xfrac;   // 0..7
  int16_t chroma_yfrac;   // 0..7
  uint8_t* luma_dst;      // top-left prediction sample in the work area (stride 8)
  uint8_t* cb_dst;
  uint8_t* cr_dst;
};

// Index of a luma kernel inside its table.
constexpr int avcdec_mc_luma_index(int mvx, int mvy) { return 4 * (mvx & 3) + (mvy & 3); }
// Index of a chroma kernel inside its table.
constexpr int avcdec_mc_chroma_index(int xfrac, int yfrac) { return 2 * (yfrac != 0) + (xfrac != 0); }

// Luma positions in table order: X(sample name, xFrac, yFrac). "int" is the
// integer (copy) position.
#define AVCDEC_MC_LUMA_POSITIONS(X) \
  X(int, 0, 0)                      \
  X(d, 0, 1)                        \
  X(h, 0, 2)                        \
  X(n, 0, 3)                        \
  X(a, 1, 0)                        \
  X(e, 1, 1)                        \
  X(i, 1, 2)                        \
  X(p, 1, 3)                        \
  X(b, 2, 0)                        \
  X(f, 2, 1)                        \
  X(j, 2, 2)                        \
  X(q, 2, 3)                        \
  X(c, 3, 0)                        \
  X(g, 3, 1)                        \
  X(k, 3, 2)                        \
  X(r, 3, 3)

// Chroma kinds in table order: X(name, xFrac nonzero, yFrac nonzero).
#define AVCDEC_MC_CHROMA_KINDS(X) \
  X(copy, 0, 0)                   \
  X(h, 1, 0)                      \
  X(v, 0, 1)                      \
  X(hv, 1, 1)

#define AVCDEC_MC_DECLARE_LUMA_PLAIN(name, xf, yf)          \
  void avcdec_mc_luma4x4_##name(const AvcMcParams* params);  \
  void avcdec_mc_luma4x8_##name(const AvcMcParams* params);  \
  void avcdec_mc_luma8x16_##name(const AvcMcParams* params);
#define AVCDEC_MC_DECLARE_LUMA_SSE2(name, xf, yf)                \
  void avcdec_mc_luma4x4_##name##_sse2(const AvcMcParams* params); \
  void avcdec_mc_luma4x8_##name##_sse2(const AvcMcParams* params); \
  void avcdec_mc_luma8x16_##name##_sse2(const AvcMcParams* params);
#define AVCDEC_MC_DECLARE_CHROMA_PLAIN(name, xf, yf)          \
  void avcdec_mc_chroma2x2_##name(const AvcMcParams* params); \
  void avcdec_mc_chroma4x2_##name(const AvcMcParams* params); \
  void avcdec_mc_chroma8x4_##name(const AvcMcParams* params);
#define AVCDEC_MC_DECLARE_CHROMA_SSE2(name, xf, yf)                \
  void avcdec_mc_chroma4x2_##name##_sse2(const AvcMcParams* params); \
  void avcdec_mc_chroma8x4_##name##_sse2(const AvcMcParams* params);

AVCDEC_MC_LUMA_POSITIONS(AVCDEC_MC_DECLARE_LUMA_PLAIN)
AVCDEC_MC_CHROMA_KINDS(AVCDEC_MC_DECLARE_CHROMA_PLAIN)

#if AVCDEC_HAVE_SSE2
AVCDEC_MC_LUMA_POSITIONS(AVCDEC_MC_DECLARE_LUMA_SSE2)
AVCDEC_MC_CHROMA_KINDS(AVCDEC_MC_DECLARE_CHROMA_SSE2)
#endif

// Kernel tables. The luma and 4x2 / 8x4 chroma tables reach the decoder
// through the kernel table (avcdec_dsp_fill_mc); the 2x2 chroma table has a
// plain form only and is called directly by the sub-macroblock driver.
extern const AvcMcFn avcdec_mc_luma4x4_table[16];
extern const AvcMcFn avcdec_mc_luma4x8_table[16];
extern const AvcMcFn avcdec_mc_luma8x16_table[16];
extern const AvcMcFn avcdec_mc_chroma2x2_table[4];
extern const AvcMcFn avcdec_mc_chroma4x2_table[4];
extern const AvcMcFn avcdec_mc_chroma8x4_table[4];
#if AVCDEC_HAVE_SSE2
extern const AvcMcFn avcdec_mc_luma4x4_table_sse2[16];
extern const AvcMcFn avcdec_mc_luma4x8_table_sse2[16];
extern const AvcMcFn avcdec_mc_luma8x16_table_sse2[16];
extern const AvcMcFn avcdec_mc_chroma4x2_table_sse2[4];
extern const AvcMcFn avcdec_mc_chroma8x4_table_sse2[4];
#endif

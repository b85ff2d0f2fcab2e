// The kernel table: every sample-level operation of the decoder is reached through
// one of these 37 slots, filled once per context with the plain or the SSE2 set.
// Slots 0-26 are kernels; slots 27-36 point at constant tables of kernels.
//
// Kernel names end in the instruction set the kernel uses: `_sse2` for the SSE2
// forms (the only SIMD set so far, also where a form works on the low half of an
// XMM register), nothing for the plain C++ forms. Arrays of kernels are named
// `..._table` and follow the same rule (avcdec_mc_luma4x4_table,
// avcdec_mc_luma4x4_table_sse2).
//
// Each kernel family (transform, intra, deblock, mc, field) has one filler per
// instruction set, declared below: avcdec_dsp_fill_<family> writes the family's
// slots with the plain set, avcdec_dsp_fill_<family>_sse2 replaces them with the
// SSE2 set. avcdec_fill_dsp_table (lib/dsp_select.cpp) is the one place that
// chooses: every plain filler, then the fillers of each instruction set the
// processor level allows.
#pragma once
#include <cstdint>

// 1 where the SSE2 kernels exist: x86 targets, whose builds compile the *_sse2.cpp
// files (avcdec/CMakeLists.txt); else 0. Code tests it as `#if AVCDEC_HAVE_SSE2`.
#if defined(__x86_64__) || defined(__i386__)
#define AVCDEC_HAVE_SSE2 1
#else
#define AVCDEC_HAVE_SSE2 0
#endif

struct AvcMbMotion;
struct AvcMbContext;
struct AvcMcParams;
struct AvcReconParams;
struct AvcContext;

// Slots 0-1: inverse transforms, scaled coefficients -> residual rows of 8 values.
using AvcItransFn = void (*)(const int16_t* coefficients, int16_t* residual);
// Slots 2-3: boundary strengths of the four segments of the left / top macroblock edge.
using AvcBsEdgeFn = void (*)(const AvcMbMotion* neighbour, const AvcMbMotion* current,
                             const AvcMbContext* neighbour_ctx, const AvcMbContext* current_ctx,
                             uint8_t* strengths);
// Slot 4: clears the 24 inner-edge strengths.
using AvcBsClearFn = void (*)(uint8_t* strengths);
// Slot 5: inner-edge strengths from the coded-coefficient flags.
using AvcBsCodedFn = void (*)(const AvcMbContext* current_ctx, uint8_t* strengths);
// Slot 6: in-place transpose of an 8x8 byte block (rows of 8 bytes).
using AvcTransposeFn = void (*)(uint8_t* block);
// Slots 7-8: luma edge filter, strengths 1..3, the sixteen lines of one macroblock
// edge: lines 0..7 across p_first / q_first, lines 8..15 across p_second / q_second.
using AvcLumaNormalFn = void (*)(uint8_t* p_first, uint8_t* q_first, uint8_t* p_second, uint8_t* q_second,
                                 uint32_t alpha_word, int beta, const uint8_t* tc0);
// Slot 9: luma edge filter, strength 4, sixteen lines in the same two halves.
using AvcLumaStrongFn = void (*)(uint8_t* p_first, uint8_t* q_first, uint8_t* p_second, uint8_t* q_second,
                                 int alpha, int beta);
// Slots 10, 12: chroma edge filter, strengths 1..3, Cb and Cr together.
using AvcChromaNormalFn = void (*)(uint8_t* cb_p, uint8_t* cb_q, uint8_t* cr_p, uint8_t* cr_q,
                                   uint32_t cb_alpha_word, int cb_beta, uint32_t cr_alpha_word, int cr_beta,
                                   const uint8_t* tc0, int q_step);
// Slots 11, 13: chroma edge filter, strength 4.
using AvcChromaStrongFn = void (*)(uint8_t* cb_p, uint8_t* cb_q, uint8_t* cr_p, uint8_t* cr_q,
                                   int cb_alpha, int cb_beta, int cr_alpha, int cr_beta);
// Slots 14-17: byte movers the decoder never calls; left empty (nullptr).
using AvcUnusedFn = void (*)(void);
// Slots 18-19: gather / scatter of the four columns left of a vertical macroblock edge.
using AvcLoadLeftFn = void (*)(const uint8_t* rows0_7, const uint8_t* rows8_15, uint8_t* scratch, int stride);
using AvcStoreLeftFn = void (*)(uint8_t* rows0_7, uint8_t* rows8_15, const uint8_t* scratch, int stride);
// Slots 20-21: the two chroma rows above a macroblock.
using AvcLoadTopChromaFn = void (*)(uint8_t* scratch, const uint8_t* source_row_minus2, int stride);
using AvcStoreTopChromaFn = void (*)(const uint8_t* scratch_row1, uint8_t* destination_row_minus1);
// Slots 22-23: the four luma rows above a macroblock as two 8-byte halves.
using AvcLoadTopLumaFn = void (*)(uint8_t* left, uint8_t* right, const uint8_t* source_row_minus4, int stride);
using AvcStoreTopLumaFn = void (*)(const uint8_t* left_row1, const uint8_t* right_row1,
                                   uint8_t* destination_row_minus3, int stride);
// Slots 24-25: copy the work area's macroblock into the picture.
using AvcStoreMbLumaFn = void (*)(uint8_t* picture, const uint8_t* work_luma, int stride);
using AvcStoreMbChromaFn = void (*)(uint8_t* picture_cb, uint8_t* picture_cr, const uint8_t* work_cb,
                                    const uint8_t* work_cr, int stride);
// Slot 26: motion-adaptive field-pair line filter.
using AvcFieldLineFn = void (*)(uint8_t* counter_row, const uint8_t* previous_luma, const uint8_t* current_luma,
                                uint8_t* output_luma, int stride);
// Slots 27-30: intra kernels on the macroblock sample area.
using AvcIntra4x4Fn = void (*)(int block, uint8_t* samples, const int16_t* residual, int coded_block_pattern);
using AvcIntra8x8Fn = void (*)(int quadrant, uint8_t* samples, const int16_t* residual, int coded_block_pattern);
using AvcIntra16x16Fn = void (*)(uint8_t* samples, const int16_t* residual);
using AvcIntraChromaFn = void (*)(uint8_t* samples, uint8_t* cb, uint8_t* cr, const int16_t* cb_residual,
                                  const int16_t* cr_residual, int chroma_cbp);
// Slots 31-35: interpolation kernels.
using AvcMcFn = void (*)(const AvcMcParams* params);
// Slot 36: reconstruction kernels; the work area's residual arrays (quadrant layout, Cb and Cr
// rows of 8) and coded_block_pattern are passed directly rather than through the context.
using AvcReconFn = void (*)(const AvcReconParams* params, const int16_t* luma_residual,
                            const int16_t* cb_residual, const int16_t* cr_residual, int coded_block_pattern);

struct AvcDspTable {
  AvcItransFn itrans4x4;                  // 0
  AvcItransFn itrans8x8;                  // 1
  AvcBsEdgeFn bs_left;                    // 2
  AvcBsEdgeFn bs_top;                     // 3
  AvcBsClearFn bs_inner_clear;            // 4
  AvcBsCodedFn bs_inner_coded;            // 5
  AvcTransposeFn transpose8x8;            // 6
  AvcLumaNormalFn luma_normal;            // 7
  AvcLumaNormalFn luma_normal_q16;        // 8
  AvcLumaStrongFn luma_strong;            // 9
  AvcChromaNormalFn chroma_normal;        // 10
  AvcChromaStrongFn chroma_strong;        // 11
  AvcChromaNormalFn chroma_normal4;       // 12
  AvcChromaStrongFn chroma_strong4;       // 13
  AvcUnusedFn deinterleave_pairs;         // 14
  AvcUnusedFn interleave_pairs;           // 15
  AvcUnusedFn split_even_odd;             // 16
  AvcUnusedFn interleave4;                // 17
  AvcLoadLeftFn load_left;                // 18
  AvcStoreLeftFn store_left;              // 19
  AvcLoadTopChromaFn load_top_chroma;     // 20
  AvcStoreTopChromaFn store_top_chroma;   // 21
  AvcLoadTopLumaFn load_top_luma;         // 22
  AvcStoreTopLumaFn store_top_luma;       // 23
  AvcStoreMbLumaFn store_mb_luma;         // 24
  AvcStoreMbChromaFn store_mb_chroma;     // 25
  AvcFieldLineFn field_line_filter;       // 26
  const AvcIntra4x4Fn* intra4x4;          // 27: 9 entries
  const AvcIntra8x8Fn* intra8x8;          // 28: 9 entries
  const AvcIntra16x16Fn* intra16x16;      // 29: 4 entries
  const AvcIntraChromaFn* intra_chroma;   // 30: 4 entries
  const AvcMcFn* mc_luma4x4;              // 31: 16 entries
  const AvcMcFn* mc_luma4x8;              // 32: 16 entries
  const AvcMcFn* mc_luma8x16;             // 33: 16 entries
  const AvcMcFn* mc_chroma4x2;            // 34: 4 entries
  const AvcMcFn* mc_chroma8x4;            // 35: 4 entries
  const AvcReconFn* recon;                // 36: 16 entries (4 rows of 4)
};
static_assert(sizeof(AvcDspTable) == 37 * sizeof(void*), "the table holds 37 pointer-sized slots");

// Fills all 37 slots for a processor level (AVCDEC_CPU_*): the plain set, and
// from AVCDEC_CPU_SSE2 on the SSE2 set where the build has it. Empty slots stay nullptr.
void avcdec_fill_dsp_table(AvcDspTable* table, int level);

// Family fillers: each writes only its own slots.
void avcdec_dsp_fill_transform(AvcDspTable* table);  // slots 0-1 and 36
void avcdec_dsp_fill_deblock(AvcDspTable* table);    // slots 2-7, 9-11, 18-25
void avcdec_dsp_fill_field(AvcDspTable* table);      // slot 26
void avcdec_dsp_fill_intra(AvcDspTable* table);      // slots 27-30
void avcdec_dsp_fill_mc(AvcDspTable* table);         // slots 31-35
#if AVCDEC_HAVE_SSE2
void avcdec_dsp_fill_transform_sse2(AvcDspTable* table);
void avcdec_dsp_fill_deblock_sse2(AvcDspTable* table);
void avcdec_dsp_fill_field_sse2(AvcDspTable* table);
void avcdec_dsp_fill_intra_sse2(AvcDspTable* table);
void avcdec_dsp_fill_mc_sse2(AvcDspTable* table);
#endif

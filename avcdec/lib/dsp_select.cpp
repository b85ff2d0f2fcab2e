// Kernel selection, the one place that picks kernels by processor level: every
// family's plain set first, then, per instruction set the level allows, that
// set's fillers replace the slots it has forms for. Runs once per context.
#include <cstring>

#include "avcdec/avcdec.h"
#include "avcdec/recon/dsp.h"
#include "avcdec/syntax/context.h"

void avcdec_fill_dsp_table(AvcDspTable* table, int level) {
  std::memset(table, 0, sizeof(*table));
  avcdec_dsp_fill_transform(table);
  avcdec_dsp_fill_deblock(table);
  avcdec_dsp_fill_field(table);
  avcdec_dsp_fill_intra(table);
  avcdec_dsp_fill_mc(table);
#if AVCDEC_HAVE_SSE2
  if (level >= AVCDEC_CPU_SSE2) {
    avcdec_dsp_fill_transform_sse2(table);
    avcdec_dsp_fill_deblock_sse2(table);
    avcdec_dsp_fill_field_sse2(table);
    avcdec_dsp_fill_intra_sse2(table);
    avcdec_dsp_fill_mc_sse2(table);
  }
#else
  (void)level;  // no SIMD set on this architecture: the plain set serves every level
#endif
}

AvcContext* avcdec_init_dsp(AvcContext* ctx, int level) {
  if (ctx != nullptr) avcdec_fill_dsp_table(&ctx->dsp, level);
  return ctx;
}

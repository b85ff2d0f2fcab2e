// Fills the kernel table by processor level: level 4 (SSE2) and above take the
// SIMD set, lower levels the plain set; there is no per-kernel choice.
#include "avcdec/recon/dsp.h"
#include "avcdec/recon/field_filter.h"
#include <cstring>

void avcdec_fill_dsp_table(AvcDspTable* table, int level) {
  const bool simd = level >= 4;
  std::memset(table, 0, sizeof(*table));
  // Families register here as they are built:
  avcdec_dsp_fill_transform(table, simd);
  avcdec_dsp_fill_intra(table, simd);
  avcdec_dsp_fill_deblock(table, simd);
  avcdec_dsp_fill_mc(table, simd);
  avcdec_dsp_fill_field(table, simd);
  (void)simd;
}

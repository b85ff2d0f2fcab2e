// Kernel table selection: one comparison of the processor level, once per context.
#include "avcdec/syntax/context.h"

AvcContext* avcdec_init_dsp(AvcContext* ctx, int level) {
  if (ctx != nullptr) avcdec_fill_dsp_table(&ctx->dsp, level);
  return ctx;
}

// Initialisation of the CABAC context variables.
#include "avcdec/syntax/cabac_init.h"

#include "avcdec/syntax/cabac_init_tables.inc"

namespace {

void init_range(AvcCabac* cabac, const int16_t (*pairs)[2], int first, int last, int qp) {
  for (int i = first; i <= last; ++i) cabac->ctx[i] = avcdec_cabac_context_value(pairs[i][0], pairs[i][1], qp);
}

}  // namespace

AvcCabacState avcdec_cabac_context_value(int m, int n, int qp) {
  // Arithmetic shift: rounds towards minus infinity for negative products.
  int pre = ((m * qp) >> 4) + n;
  // Clipped to 1..126. For example, m = -28, n = 127, qp = 26 gives -728 >> 4 = -46, so pre is 81,
  // which means state 17 with valMPS 1.
  pre = pre < 1 ? 1 : (pre > 126 ? 126 : pre);
  if (pre <= 63) return AvcCabacState{uint8_t(63 - pre), 0};
  return AvcCabacState{uint8_t(pre - 64), 1};
}

void avcdec_cabac_init_contexts(AvcCabac* cabac, uint32_t slice_type, int qp, uint32_t cabac_init_idc) {
  constexpr uint32_t kSliceI = 2;
  if (slice_type == kSliceI) {
    init_range(cabac, kAvcCabacInitI, 0, 10, qp);
    // ctxIdx 276 is never set: the terminate bin it would belong to uses no context variable.
    init_range(cabac, kAvcCabacInitI, 60, 275, qp);
    init_range(cabac, kAvcCabacInitI, 277, 459, qp);
    return;
  }
  // Clamping keeps the index inside the three P sets.
  const int16_t (*pairs)[2] = kAvcCabacInitP[cabac_init_idc > 2 ? 2 : cabac_init_idc];
  init_range(cabac, pairs, 11, 59, qp);
  init_range(cabac, kAvcCabacInitI, 60, 69, qp);
  init_range(cabac, pairs, 70, 275, qp);
  init_range(cabac, pairs, 277, 459, qp);
}

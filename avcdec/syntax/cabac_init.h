// Initialisation of the CABAC context variables at the start of every slice.
#pragma once
#include <cstdint>

#include "avcdec/syntax/cabac_engine.h"

// (m, n) pairs by ctxIdx 0..459: one set for I slices, one per cabac_init_idc
// for P slices. Entries a slice type never uses hold 0, 0.
extern const int16_t kAvcCabacInitI[kAvcCabacContextCount][2];
extern const int16_t kAvcCabacInitP[3][kAvcCabacContextCount][2];

// The context variable (m, n) gives at slice QP `qp`.
AvcCabacState avcdec_cabac_context_value(int m, int n, int qp);

// Initialises the context variables of a slice. slice_type: 2 (I) initialises
// ctxIdx 0..10, 60..275 and 277..459 from the I set; any other type 11..59,
// 70..275 and 277..459 from the P set of cabac_init_idc (0..2; larger values
// are clamped to 2, the slice header refuses them) and 60..69 from the I set.
// Entries outside these ranges keep their values. qp is SliceQPY.
void avcdec_cabac_init_contexts(AvcCabac* cabac, uint32_t slice_type, int qp, uint32_t cabac_init_idc);

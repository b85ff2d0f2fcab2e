// The CABAC slice-data entry: set-up, engine start and the macroblock loop of
// I and P slices with their macroblock layer.
#pragma once
#include <cstdint>

struct AvcContext;

// 0 when the slice ended normally, else the failure bits of slice_data.h.
int32_t avcdec_slice_data_cabac(AvcContext* ctx);

// The macroblock loop of a CABAC slice: engine start, mb_skip_flag,
// end_of_slice_flag and the decision when the slice ends. The macroblock
// layer plugs in through AvcCabacSliceHooks; the slice-data set-up (first
// macroblock, neighbour pointers, clearing the mvd fields of the row arrays
// and of the placeholder record, slice QP) runs before the loop.
#pragma once
#include <cstdint>

#include "avcdec/syntax/cabac_engine.h"
#include "avcdec/syntax/cabac_mb_syntax.h"

struct AvcCabacSliceHooks {
  void* user;
  // Records of the macroblock about to be decoded and of its neighbours.
  const AvcCabacMb* (*current)(void* user);
  // A P_Skip macroblock: set its records and run the P_Skip reconstruction.
  void (*skipped)(void* user);
  // The macroblock layer of a coded macroblock (mb_type onwards); 0 or a failure value.
  int32_t (*macroblock)(void* user, AvcCabac* cabac);
  // The end-of-macroblock step: stores and advances; 1 after the picture's last
  // macroblock, else 0; negative when the macroblock is not the slice's to store
  // (it is not counted and the slice ends with AVCDEC_SLICE_DATA_OUTSIDE).
  int (*finish)(void* user);
};

struct AvcCabacSliceResult {
  int32_t status;        // 0, or the macroblock layer's failure value, or AVCDEC_SLICE_DATA_OUTSIDE (that macroblock is not counted)
  uint32_t macroblocks;  // macroblocks decoded and finished
  uint32_t ran_out;      // 1 when the data ended without end_of_slice_flag (picture incomplete)
};

// Starts the engine on the slice data at bit_pos of `size` RBSP bytes:
// alignment, context initialisation for slice_type / qp / cabac_init_idc,
// engine initialisation.
void avcdec_cabac_start_slice(AvcCabac* cabac, const uint8_t* data, uint32_t size, uint32_t bit_pos,
                              uint32_t slice_type, int qp, uint32_t cabac_init_idc);

// Runs the macroblocks of an I (2) or P (0) slice after avcdec_cabac_start_slice.
// The slice ends at end_of_slice_flag, at the end of the picture, or when the
// engine has run more than a byte past the data; the last case keeps every
// macroblock decoded so far and sets ran_out, so the caller marks the picture
// incomplete. Other slice types decode nothing.
AvcCabacSliceResult avcdec_cabac_slice_loop(AvcCabac* cabac, uint32_t slice_type, const AvcCabacSliceHooks* hooks);

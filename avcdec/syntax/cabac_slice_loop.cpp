// The macroblock loop of a CABAC slice.
#include "avcdec/syntax/cabac_slice_loop.h"

#include "avcdec/syntax/cabac_init.h"
#include "avcdec/syntax/slice_data.h"

// Attaches the data at bit_pos, sets the context states for slice_type, qp and cabac_init_idc,
// then starts the engine; avcdec_cabac_slice_loop needs all three done first.
void avcdec_cabac_start_slice(AvcCabac* cabac, const uint8_t* data, uint32_t size, uint32_t bit_pos,
                              uint32_t slice_type, int qp, uint32_t cabac_init_idc) {
  avcdec_cabac_attach(cabac, data, size, bit_pos);
  avcdec_cabac_init_contexts(cabac, slice_type, qp, cabac_init_idc);
  avcdec_cabac_init_engine(cabac);
}

AvcCabacSliceResult avcdec_cabac_slice_loop(AvcCabac* cabac, uint32_t slice_type, const AvcCabacSliceHooks* hooks) {
  constexpr uint32_t kSliceP = 0, kSliceI = 2;
  AvcCabacSliceResult result = {0, 0, 0};
  // Any other slice type returns at once with status 0 and no macroblocks.
  if (slice_type != kSliceP && slice_type != kSliceI) return result;
  for (;;) {
    // mb_skip_flag is read only in P slices, using the records from the current hook.
    const bool skipped = slice_type == kSliceP && avcdec_cabac_mb_skip_flag(cabac, hooks->current(hooks->user));
    if (skipped) {
      hooks->skipped(hooks->user);
    } else {
      const int32_t status = hooks->macroblock(hooks->user, cabac);
      if (status != 0) {
        result.status = status;
        return result;
      }
    }
    // end_of_slice_flag is read after every macroblock, skipped or coded.
    const int end_of_slice = avcdec_cabac_terminate(cabac);
    const int end_of_picture = hooks->finish(hooks->user);
    // The macroblock is not the slice's to store, so it is left out of the count.
    if (end_of_picture < 0) {
      result.status = AVCDEC_SLICE_DATA_OUTSIDE;
      return result;
    }
    ++result.macroblocks;
    if (end_of_slice || end_of_picture) return result;
    // Checked only after neither end was reached.
    if (avcdec_cabac_ran_out(cabac)) {
      result.ran_out = 1;
      return result;
    }
  }
}

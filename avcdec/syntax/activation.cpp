// Activation of the parameter sets a slice names: the slot is copied into the
// context's active copy when it was rewritten or another set was active. The
// picture set's scaling lists are resolved against the sequence set in force
// at that moment, so a new sequence set with the same identifier takes effect.
#include "avcdec/syntax/activation.h"

#include "avcdec/syntax/context.h"

void avcdec_activate_parameter_sets(AvcContext* ctx, uint32_t pps_id) {
  AvcPps* pps = &ctx->pps_table[pps_id];
  AvcSps* sps = &ctx->sps_table[pps->seq_parameter_set_id];
  bool activated = false;
  if (pps->changed || ctx->active_pps.pic_parameter_set_id != pps->pic_parameter_set_id) {
    pps->changed = 0;
    ctx->active_pps = *pps;
    activated = true;
  }
  if (sps->changed || ctx->active_sps.seq_parameter_set_id != sps->seq_parameter_set_id) {
    ctx->luma_stride = (sps->pic_width_in_mbs_minus1 + 1) * 16;
    sps->changed = 0;
    ctx->active_sps = *sps;
    ctx->dpb_size = sps->dpb_frames;
    ctx->saved.idr_pic_id = 0xffffffffu;
    activated = true;
  }
  if (activated) avcdec_resolve_pps_scaling(pps, &ctx->active_sps, &ctx->active_pps.scaling);
}

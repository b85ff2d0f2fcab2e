// Picture parameter set: parse, check the features the decoder refuses
// (slice groups, weighted prediction), store. A refused set whose identifier
// could be read empties that identifier's slot; so does one that names a
// sequence set the decoder refused. Its scaling lists are resolved
// against the sequence set when the set is activated by a slice.
#include "avcdec/syntax/context.h"
#include "avcdec/syntax/result_codes.h"

namespace {

int32_t parse_pps_extension(AvcPps* pps, AvcBitReader* reader) {
  pps->extension_present = 1;
  pps->transform_8x8_mode_flag = avcdec_read_bits(1, reader);
  pps->pic_scaling_matrix_present_flag = avcdec_read_bits(1, reader);
  if (pps->pic_scaling_matrix_present_flag) {
    const int lists = pps->transform_8x8_mode_flag ? 8 : 6;
    for (int i = 0; i < lists; ++i) {
      pps->pic_scaling_list_present_flag[i] = avcdec_read_bits(1, reader);
      if (!pps->pic_scaling_list_present_flag[i]) continue;
      uint8_t* list = i < 6 ? pps->scaling.list4x4[i] : pps->scaling.list8x8[i - 6];
      pps->scaling_list_default[i] = avcdec_parse_scaling_list(list, i < 6 ? 16 : 64, reader) != 0;
      if (reader->failed) return AVCDEC_ERR_NAL_TRUNCATED;
    }
  }
  pps->second_chroma_qp_index_offset = avcdec_read_se(reader);
  if (pps->second_chroma_qp_index_offset < -12 || pps->second_chroma_qp_index_offset > 12) {
    return AVCDEC_ERR_PPS_CHROMA_QP_OFFSET;
  }
  return 0;
}

// *named_id receives the set's identifier once it has been read whole and is valid.
int32_t parse_pps_fields(AvcContext* ctx, AvcPps* pps, uint32_t* named_id) {
  AvcBitReader* reader = &ctx->reader;
  pps->pic_parameter_set_id = avcdec_read_ue(reader);
  if (pps->pic_parameter_set_id >= kAvcMaxPps) return AVCDEC_ERR_PPS_ID;
  if (!reader->failed) *named_id = pps->pic_parameter_set_id;
  pps->seq_parameter_set_id = avcdec_read_ue(reader);
  if (pps->seq_parameter_set_id >= kAvcMaxSps ||
      ctx->sps_table[pps->seq_parameter_set_id].seq_parameter_set_id != pps->seq_parameter_set_id) {
    return AVCDEC_ERR_PPS_SPS_MISSING;
  }
  pps->sps = &ctx->sps_table[pps->seq_parameter_set_id];
  pps->entropy_coding_mode_flag = avcdec_read_bits(1, reader);
  pps->pic_order_present_flag = avcdec_read_bits(1, reader);
  if (avcdec_read_ue(reader) != 0) return AVCDEC_ERR_PPS_SLICE_GROUPS;  // num_slice_groups_minus1
  pps->num_ref_idx_l0_default_active_minus1 = avcdec_read_ue(reader);
  pps->num_ref_idx_l1_default_active_minus1 = avcdec_read_ue(reader);
  if (pps->num_ref_idx_l0_default_active_minus1 >= 32) return AVCDEC_ERR_PPS_NUM_REF_IDX_L0;
  if (pps->num_ref_idx_l1_default_active_minus1 >= 32) return AVCDEC_ERR_PPS_NUM_REF_IDX_L1;
  pps->weighted_pred_flag = avcdec_read_bits(1, reader);
  pps->weighted_bipred_idc = avcdec_read_bits(2, reader);
  if (pps->weighted_pred_flag || pps->weighted_bipred_idc) return AVCDEC_ERR_PPS_WEIGHTED_PRED;
  pps->pic_init_qp_minus26 = avcdec_read_se(reader);
  if (pps->pic_init_qp_minus26 < -26 || pps->pic_init_qp_minus26 > 25) return AVCDEC_ERR_PPS_INIT_QP;
  pps->pic_init_qs_minus26 = avcdec_read_se(reader);
  if (pps->pic_init_qs_minus26 < -26 || pps->pic_init_qs_minus26 > 25) return AVCDEC_ERR_PPS_INIT_QS;
  pps->chroma_qp_index_offset = avcdec_read_se(reader);
  if (pps->chroma_qp_index_offset < -12 || pps->chroma_qp_index_offset > 12) return AVCDEC_ERR_PPS_CHROMA_QP_OFFSET;
  pps->deblocking_filter_control_present_flag = avcdec_read_bits(1, reader);
  pps->constrained_intra_pred_flag = avcdec_read_bits(1, reader);
  pps->redundant_pic_cnt_present_flag = avcdec_read_bits(1, reader);
  if (reader->failed) return AVCDEC_ERR_NAL_TRUNCATED;
  pps->second_chroma_qp_index_offset = pps->chroma_qp_index_offset;
  if (avcdec_more_rbsp_data(reader)) {
    if (int32_t error = parse_pps_extension(pps, reader)) return error;
  }
  return reader->failed ? AVCDEC_ERR_NAL_TRUNCATED : 0;
}

}  // namespace

int32_t avcdec_parse_pps(AvcContext* ctx) {
  AvcPps pps{};
  uint32_t named_id = kAvcEmptyPps;
  const int32_t error = parse_pps_fields(ctx, &pps, &named_id);
  if (error != 0) {
    // Slices naming a refused set must not be decoded against the earlier set of its
    // identifier: the slot stays empty until an accepted set of that identifier comes.
    if (named_id < kAvcMaxPps) ctx->pps_table[named_id].pic_parameter_set_id = kAvcEmptyPps;
    return error;
  }
  pps.changed = 1;
  ctx->pps_table[pps.pic_parameter_set_id] = pps;
  if (ctx->observer.on_pps) ctx->observer.on_pps(ctx->observer.user, ctx, &ctx->pps_table[pps.pic_parameter_set_id]);
  return 0;
}

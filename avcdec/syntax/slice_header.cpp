// Slice header of I and P slices (SP read as P, SI as I). The header is read
// into a scratch record against the sets it names and committed only when it
// parsed completely: then the previous slice's memory-management operations
// move to the list the picture buffer applies, the sets are activated and the
// dequantisation tables rebuilt. A refused slice changes none of that.
#include "avcdec/syntax/activation.h"
#include "avcdec/syntax/context.h"
#include "avcdec/syntax/result_codes.h"

namespace {

constexpr uint8_t kSliceTypeReduced[10] = {0, 1, 2, 0, 2, 0, 1, 2, 0, 2};

// Pairs the PPS the slice names with the SPS that PPS names, so the helpers take both in one
// argument.
struct SliceSets {
  const AvcPps* pps;
  const AvcSps* sps;
};

// Reads commands until one with idc 3, until every entry is filled, or until the reader fails; idc
// 0 and 1 carry a difference, idc 2 a long-term number.
void read_ref_list_modification(AvcSliceHeader* s, int list, AvcBitReader* reader) {
  s->ref_pic_list_modification_flag[list] = avcdec_read_bits(1, reader);
  if (!s->ref_pic_list_modification_flag[list]) return;
  uint32_t count = 0;
  while (count < kAvcMaxRefListCommands && !reader->failed) {
    AvcRefListCommand& command = s->ref_list_commands[list][count++];
    command.modification_of_pic_nums_idc = avcdec_read_ue(reader);
    if (command.modification_of_pic_nums_idc == 0 || command.modification_of_pic_nums_idc == 1) {
      command.abs_diff_pic_num_minus1 = avcdec_read_ue(reader);
    } else if (command.modification_of_pic_nums_idc == 2) {
      command.long_term_pic_num = avcdec_read_ue(reader);
    }
    if (command.modification_of_pic_nums_idc == 3) break;
  }
  // At most 32 commands take effect: the last entry always ends the list.
  s->ref_list_commands[list][kAvcMaxRefListCommands - 1].modification_of_pic_nums_idc = 3;
  // The count includes the ending idc 3 entry, so two reorderings followed by 3 give a count of 3.
  s->ref_list_command_count[list] = count;
}

// An IDR slice (type 5) carries only the two flags. Any other reference slice appends adaptive
// operations from mmco_count, which is 0 in the zeroed scratch record, and counts the ending
// operation 0.
void read_ref_pic_marking(AvcSliceHeader* s, uint32_t nal_unit_type, AvcBitReader* reader) {
  if (nal_unit_type == 5) {
    s->no_output_of_prior_pics_flag = avcdec_read_bits(1, reader);
    s->long_term_reference_flag = avcdec_read_bits(1, reader);
    return;
  }
  s->adaptive_ref_pic_marking_mode_flag = avcdec_read_bits(1, reader);
  if (!s->adaptive_ref_pic_marking_mode_flag) return;
  while (s->mmco_count < kAvcMaxMmcoOps && !reader->failed) {
    AvcMmcoOp& op = s->mmco[s->mmco_count++];
    op.operation = avcdec_read_ue(reader);
    if (op.operation == 1 || op.operation == 3) op.difference_of_pic_nums_minus1 = avcdec_read_ue(reader);
    if (op.operation == 2) op.long_term_pic_num = avcdec_read_ue(reader);
    if (op.operation == 3 || op.operation == 6) op.long_term_frame_idx = avcdec_read_ue(reader);
    if (op.operation == 4) op.max_long_term_frame_idx_plus1 = avcdec_read_ue(reader);
    if (op.operation == 0) break;
  }
}

// For type 0 the lsb is log2_max_pic_order_cnt_lsb_minus4 + 4 bits wide, so a value of 2 reads 6
// bits. The bottom-field deltas are read only for frames. Type 2 reads nothing.
void read_poc_fields(AvcSliceHeader* s, const SliceSets& sets, AvcBitReader* reader) {
  if (sets.sps->pic_order_cnt_type == 0) {
    s->pic_order_cnt_lsb = avcdec_read_bits(sets.sps->log2_max_pic_order_cnt_lsb_minus4 + 4, reader);
    if (sets.pps->pic_order_present_flag && !s->field_pic_flag) s->delta_pic_order_cnt_bottom = avcdec_read_se(reader);
  } else if (sets.sps->pic_order_cnt_type == 1 && !sets.sps->delta_pic_order_always_zero_flag) {
    s->delta_pic_order_cnt[0] = avcdec_read_se(reader);
    if (sets.pps->pic_order_present_flag && !s->field_pic_flag) s->delta_pic_order_cnt[1] = avcdec_read_se(reader);
  }
}

// Without the PPS flag the zeroed record leaves idc 0 with zero offsets. Offsets are read only for
// idc 0 or 2, and each must lie in -6..6.
int32_t read_deblocking(AvcSliceHeader* s, const SliceSets& sets, AvcBitReader* reader) {
  if (!sets.pps->deblocking_filter_control_present_flag) return 0;
  s->disable_deblocking_filter_idc = avcdec_read_ue(reader);
  if (s->disable_deblocking_filter_idc > 2) return AVCDEC_ERR_SLICE_DEBLOCK_IDC;
  if (s->disable_deblocking_filter_idc != 1) {
    s->slice_alpha_c0_offset_div2 = avcdec_read_se(reader);
    s->slice_beta_offset_div2 = avcdec_read_se(reader);
    if (s->slice_alpha_c0_offset_div2 < -6 || s->slice_alpha_c0_offset_div2 > 6 || s->slice_beta_offset_div2 < -6 ||
        s->slice_beta_offset_div2 > 6) {
      return AVCDEC_ERR_SLICE_DEBLOCK_OFFSET;
    }
  }
  return 0;
}

// Reads slice_header() up to the slice data into *s.
int32_t read_slice_header(AvcContext* ctx, AvcSliceHeader* s) {
  AvcBitReader* reader = &ctx->reader;
  const uint32_t nal_unit_type = ctx->nal_unit_type;
  s->first_mb_in_slice = avcdec_read_ue(reader);
  s->slice_type_raw = avcdec_read_ue(reader);
  // B slices are refused after the reduction, so raw 1 and 6 both fail.
  if (s->slice_type_raw > 9) return AVCDEC_ERR_SLICE_TYPE;
  s->slice_type = kSliceTypeReduced[s->slice_type_raw];
  if (s->slice_type == AVCDEC_SLICE_B) return AVCDEC_ERR_SLICE_B;

  s->pic_parameter_set_id = avcdec_read_ue(reader);
  // A table entry counts as present only when its stored id equals its index.
  if (s->pic_parameter_set_id >= kAvcMaxPps ||
      ctx->pps_table[s->pic_parameter_set_id].pic_parameter_set_id != s->pic_parameter_set_id) {
    return AVCDEC_ERR_SLICE_PPS_MISSING;
  }
  const AvcPps* pps = &ctx->pps_table[s->pic_parameter_set_id];
  if (pps->seq_parameter_set_id >= kAvcMaxSps ||
      ctx->sps_table[pps->seq_parameter_set_id].seq_parameter_set_id != pps->seq_parameter_set_id) {
    return AVCDEC_ERR_PPS_SPS_MISSING;
  }
  const SliceSets sets{pps, &ctx->sps_table[pps->seq_parameter_set_id]};
  const AvcSps* sps = sets.sps;

  // Taken from the committed slice before this header can replace it; for an IDR it is set to
  // frame_num, which must be 0.
  s->prev_frame_num = ctx->slice.frame_num;
  s->frame_num = avcdec_read_bits(sps->log2_max_frame_num_minus4 + 4, reader);
  if (nal_unit_type == 5) {
    s->prev_frame_num = s->frame_num;
    if (s->frame_num != 0) return AVCDEC_ERR_SLICE_IDR_FRAME_NUM;
  }
  if (!sps->frame_mbs_only_flag) {
    s->field_pic_flag = avcdec_read_bits(1, reader);
    if (s->field_pic_flag) s->bottom_field_flag = avcdec_read_bits(1, reader);
  }
  // MBAFF streams are refused, so mbaff_frame_flag stays 0 here.
  if (sps->mb_adaptive_frame_field_flag) return AVCDEC_ERR_SPS_MBAFF;
  s->mbaff_frame_flag = 0;
  // 0 for a frame, 1 + 0 = 1 for a top field, 1 + 1 = 2 for a bottom field.
  s->structure = s->field_pic_flag + s->bottom_field_flag;
  s->pic_width_in_mbs = sps->pic_width_in_mbs_minus1 + 1;
  // Map units double for frames of an SPS that allows fields. With 34 map units, a frame gives 68
  // rows and a field gives 34; with frame_mbs_only_flag set, a frame gives 34.
  s->pic_height_in_mbs = (sps->pic_height_in_map_units_minus1 + 1) * (2 - (s->field_pic_flag | sps->frame_mbs_only_flag));
  s->pic_size_in_mbs = s->pic_width_in_mbs * s->pic_height_in_mbs;
  s->transform_8x8_mode_flag = pps->transform_8x8_mode_flag;
  // kAvcNoIdrPicId lies above every 16-bit idr_pic_id, so a non-IDR slice never matches an IDR
  // one.
  s->idr_pic_id = nal_unit_type == 5 ? avcdec_read_ue(reader) : kAvcNoIdrPicId;
  read_poc_fields(s, sets, reader);
  if (pps->redundant_pic_cnt_present_flag) {
    s->redundant_pic_cnt = avcdec_read_ue(reader);
    if (s->redundant_pic_cnt != 0) return AVCDEC_ERR_SLICE_REDUNDANT;
  }

  // Defaults come from the PPS. Only a P slice may override list 0, and list 1 always keeps its
  // default.
  s->num_ref_idx_l0_active_minus1 = pps->num_ref_idx_l0_default_active_minus1;
  s->num_ref_idx_l1_active_minus1 = pps->num_ref_idx_l1_default_active_minus1;
  if (s->slice_type == AVCDEC_SLICE_P) {
    s->num_ref_idx_active_override_flag = avcdec_read_bits(1, reader);
    if (s->num_ref_idx_active_override_flag) {
      s->num_ref_idx_l0_active_minus1 = avcdec_read_ue(reader);
      if (s->num_ref_idx_l0_active_minus1 > 31) return AVCDEC_ERR_SLICE_NUM_REF_IDX_L0;
    }
    read_ref_list_modification(s, 0, reader);
  }
  // Only explicit mode can arise, because B slices were refused above.
  s->weighted_pred_mode = (pps->weighted_pred_flag && s->slice_type == AVCDEC_SLICE_P) ? 1 : 0;
  // Only reference slices (nal_ref_idc nonzero) carry marking syntax.
  if (ctx->nal_ref_idc != 0) read_ref_pic_marking(s, nal_unit_type, reader);
  if (pps->entropy_coding_mode_flag && s->slice_type != AVCDEC_SLICE_I) {
    s->cabac_init_idc = avcdec_read_ue(reader);
    if (s->cabac_init_idc > 2) return AVCDEC_ERR_SLICE_CABAC_INIT_IDC;
  }
  s->slice_qp_delta = avcdec_read_se(reader);
  // Computed in 64 bits so a huge delta from a corrupt stream cannot wrap. With
  // pic_init_qp_minus26 = 0 and a delta of -27 the result is -1, which is refused.
  const int64_t slice_qp = 26 + int64_t(pps->pic_init_qp_minus26) + s->slice_qp_delta;
  if (slice_qp < 0 || slice_qp > 51) return AVCDEC_ERR_SLICE_QP;
  if (int32_t error = read_deblocking(s, sets, reader)) return error;
  // Slices decoded in parallel must never filter across each other.
  const bool unfiltered_edges = ctx->workers != nullptr || ctx->unfiltered_slice_edges;
  // Only idc 0 is changed; idc 2 keeps filtering inside the slice but not across its edges. A
  // coded idc 1 stays unfiltered.
  if (unfiltered_edges && s->disable_deblocking_filter_idc == 0) s->disable_deblocking_filter_idc = 2;
  // Range errors found earlier are returned first; a header cut short by the NAL end is reported
  // here, before header_bits is set.
  if (reader->failed) return AVCDEC_ERR_NAL_TRUNCATED;
  s->header_bits = reader->bit_pos;
  return 0;
}

}  // namespace

// The zeroed record makes absent fields 0. On any error nothing in ctx is touched, so the
// committed slice, active sets and lists stay as they were.
int32_t avcdec_parse_slice_header(AvcContext* ctx) {
  AvcSliceHeader s{};
  const int32_t error = read_slice_header(ctx, &s);
  if (error != 0) return error;
  // The previous slice's operations become the list applied when its picture is stored.
  for (uint32_t i = 0; i < ctx->slice.mmco_count; ++i) ctx->applied_mmco[i] = ctx->slice.mmco[i];
  ctx->applied_mmco_count = ctx->slice.mmco_count;
  avcdec_activate_parameter_sets(ctx, s.pic_parameter_set_id);
  ctx->slice = s;
  // Rebuilt only after ctx->slice holds the new header and its sets were activated.
  avcdec_build_dequant_tables(ctx);
  // The observer sees the committed header, not the scratch copy.
  if (ctx->observer.on_slice) ctx->observer.on_slice(ctx->observer.user, ctx, &ctx->slice);
  return 0;
}

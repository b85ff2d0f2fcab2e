// Header printing through the decoder's observer callbacks.
#include "header_print.h"

#include <cstdio>

#include "avcdec/syntax/context.h"
#include "avcdec/syntax/ref_lists.h"

namespace {

// Values are widened to long long so unsigned 32-bit fields and signed fields print through one
// "%lld" format without wrapping.
void field(FILE* out, const char* name, long long value) { std::fprintf(out, "%s = %lld\n", name, value); }

void indexed(FILE* out, const char* name, int index, long long value) {
  std::fprintf(out, "%s[%d] = %lld\n", name, index, value);
}

// forbidden_zero_bit is printed as the constant 0 rather than a parsed value; only nal_ref_idc and
// nal_unit_type come from the caller.
void print_nal_header(FILE* out, uint32_t nal_ref_idc, uint32_t nal_unit_type) {
  field(out, "forbidden_zero_bit", 0);
  field(out, "nal_ref_idc", nal_ref_idc);
  field(out, "nal_unit_type", nal_unit_type);
}

// Installed as the on_sps callback: `user` is the FILE* stored by install_header_printer, and the
// context argument is not read. Lines follow the SPS syntax order, and optional elements are
// printed only under the same conditions that gate them in the bitstream.
void print_sps(void* user, const AvcContext*, const AvcSps* s) {
  FILE* out = static_cast<FILE*>(user);
  std::fprintf(out, "SPS\n");
  field(out, "profile_idc", s->profile_idc);
  for (int i = 0; i < 4; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "constraint_set%d_flag", i);
    field(out, name, s->constraint_set_flags[i]);
  }
  field(out, "level_idc", s->level_idc);
  field(out, "seq_parameter_set_id", s->seq_parameter_set_id);
  // The chroma, bit depth and scaling block is printed only for profile_idc 100; streams with
  // other profiles print none of these five or more lines.
  if (s->profile_idc == 100) {
    field(out, "chroma_format_idc", s->chroma_format_idc);
    field(out, "bit_depth_luma_minus8", s->bit_depth_luma_minus8);
    field(out, "bit_depth_chroma_minus8", s->bit_depth_chroma_minus8);
    field(out, "qpprime_y_zero_transform_bypass_flag", s->qpprime_y_zero_transform_bypass_flag);
    field(out, "seq_scaling_matrix_present_flag", s->seq_scaling_matrix_present_flag);
    if (s->seq_scaling_matrix_present_flag) {
      for (int i = 0; i < 8; ++i) indexed(out, "seq_scaling_list_present_flag", i, s->seq_scaling_list_present_flag[i]);
    }
  }
  field(out, "log2_max_frame_num_minus4", s->log2_max_frame_num_minus4);
  field(out, "pic_order_cnt_type", s->pic_order_cnt_type);
  if (s->pic_order_cnt_type == 0) {
    field(out, "log2_max_pic_order_cnt_lsb_minus4", s->log2_max_pic_order_cnt_lsb_minus4);
  } else if (s->pic_order_cnt_type == 1) {
    field(out, "delta_pic_order_always_zero_flag", s->delta_pic_order_always_zero_flag);
    field(out, "offset_for_non_ref_pic", s->offset_for_non_ref_pic);
    field(out, "offset_for_top_to_bottom_field", s->offset_for_top_to_bottom_field);
    field(out, "num_ref_frames_in_pic_order_cnt_cycle", s->num_ref_frames_in_pic_order_cnt_cycle);
    // The loop count comes from the parsed num_ref_frames_in_pic_order_cnt_cycle, so a count of 0
    // prints the count line and no offset_for_ref_frame lines.
    for (uint32_t i = 0; i < s->num_ref_frames_in_pic_order_cnt_cycle; ++i) {
      indexed(out, "offset_for_ref_frame", int(i), s->offset_for_ref_frame[i]);
    }
  }
  // The struct member is num_ref_frames, but it is printed under the standard element name
  // max_num_ref_frames; the same applies to the gaps flag on the next line.
  field(out, "max_num_ref_frames", s->num_ref_frames);
  field(out, "gaps_in_frame_num_allowed_flag", s->gaps_in_frame_num_value_allowed_flag);
  field(out, "pic_width_in_mbs_minus1", s->pic_width_in_mbs_minus1);
  field(out, "pic_height_in_map_units_minus1", s->pic_height_in_map_units_minus1);
  field(out, "frame_mbs_only_flag", s->frame_mbs_only_flag);
  if (!s->frame_mbs_only_flag) field(out, "mb_adaptive_frame_field_flag", s->mb_adaptive_frame_field_flag);
  field(out, "direct_8x8_inference_flag", s->direct_8x8_inference_flag);
  field(out, "frame_cropping_flag", s->frame_cropping_flag);
  if (s->frame_cropping_flag) {
    // The stored crop values are divided back to offset units: by 2 horizontally, and vertically
    // by 2 when frame_mbs_only_flag is 1 or by 4 when it is 0. For example, a crop_bottom of 8
    // prints 4 for frame-only streams and 2 otherwise.
    const uint32_t unit_y = 2 * (2 - s->frame_mbs_only_flag);
    field(out, "frame_crop_left_offset", s->crop_left / 2);
    field(out, "frame_crop_right_offset", s->crop_right / 2);
    field(out, "frame_crop_top_offset", s->crop_top / unit_y);
    field(out, "frame_crop_bottom_offset", s->crop_bottom / unit_y);
  }
}

// num_slice_groups_minus1 is always printed as 0, and the member pic_order_present_flag is printed
// under the standard name bottom_field_pic_order_in_frame_present_flag.
void print_pps(void* user, const AvcContext*, const AvcPps* p) {
  FILE* out = static_cast<FILE*>(user);
  std::fprintf(out, "PPS\n");
  field(out, "pic_parameter_set_id", p->pic_parameter_set_id);
  field(out, "seq_parameter_set_id", p->seq_parameter_set_id);
  field(out, "entropy_coding_mode_flag", p->entropy_coding_mode_flag);
  field(out, "bottom_field_pic_order_in_frame_present_flag", p->pic_order_present_flag);
  field(out, "num_slice_groups_minus1", 0);
  field(out, "num_ref_idx_l0_default_active_minus1", p->num_ref_idx_l0_default_active_minus1);
  field(out, "num_ref_idx_l1_default_active_minus1", p->num_ref_idx_l1_default_active_minus1);
  field(out, "weighted_pred_flag", p->weighted_pred_flag);
  field(out, "weighted_bipred_idc", p->weighted_bipred_idc);
  field(out, "pic_init_qp_minus26", p->pic_init_qp_minus26);
  field(out, "pic_init_qs_minus26", p->pic_init_qs_minus26);
  field(out, "chroma_qp_index_offset", p->chroma_qp_index_offset);
  field(out, "deblocking_filter_control_present_flag", p->deblocking_filter_control_present_flag);
  field(out, "constrained_intra_pred_flag", p->constrained_intra_pred_flag);
  field(out, "redundant_pic_cnt_present_flag", p->redundant_pic_cnt_present_flag);
  // Without the extension fields, output ends at redundant_pic_cnt_present_flag. The three
  // extension elements and the scaling flags appear only when extension_present is set.
  if (!p->extension_present) return;
  field(out, "transform_8x8_mode_flag", p->transform_8x8_mode_flag);
  field(out, "pic_scaling_matrix_present_flag", p->pic_scaling_matrix_present_flag);
  if (p->pic_scaling_matrix_present_flag) {
    // Scaling-list flags cover 8 lists when transform_8x8_mode_flag is set and 6 otherwise, so the
    // printed indices are 0..7 or 0..5.
    const int lists = p->transform_8x8_mode_flag ? 8 : 6;
    for (int i = 0; i < lists; ++i) indexed(out, "pic_scaling_list_present_flag", i, p->pic_scaling_list_present_flag[i]);
  }
  field(out, "second_chroma_qp_index_offset", p->second_chroma_qp_index_offset);
}

// The SPS, PPS and NAL header values are taken from the context at callback time. The output is
// therefore right only while active_sps and active_pps hold the sets this slice refers to.
void print_slice(void* user, const AvcContext* ctx, const AvcSliceHeader* s) {
  FILE* out = static_cast<FILE*>(user);
  const AvcSps& sps = ctx->active_sps;
  const AvcPps& pps = ctx->active_pps;
  const bool idr = ctx->nal_unit_type == 5;
  std::fprintf(out, "SLICE\n");
  print_nal_header(out, ctx->nal_ref_idc, ctx->nal_unit_type);
  field(out, "first_mb_in_slice", s->first_mb_in_slice);
  // The raw slice_type value is printed. The branches below test the normalised s->slice_type
  // against AVCDEC_SLICE_P and AVCDEC_SLICE_I instead.
  field(out, "slice_type", s->slice_type_raw);
  field(out, "pic_parameter_set_id", s->pic_parameter_set_id);
  field(out, "frame_num", s->frame_num);
  if (!sps.frame_mbs_only_flag) {
    field(out, "field_pic_flag", s->field_pic_flag);
    if (s->field_pic_flag) field(out, "bottom_field_flag", s->bottom_field_flag);
  }
  if (idr) field(out, "idr_pic_id", s->idr_pic_id);
  if (sps.pic_order_cnt_type == 0) {
    field(out, "pic_order_cnt_lsb", s->pic_order_cnt_lsb);
    if (pps.pic_order_present_flag && !s->field_pic_flag) field(out, "delta_pic_order_cnt_bottom", s->delta_pic_order_cnt_bottom);
  } else if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
    indexed(out, "delta_pic_order_cnt", 0, s->delta_pic_order_cnt[0]);
    if (pps.pic_order_present_flag && !s->field_pic_flag) indexed(out, "delta_pic_order_cnt", 1, s->delta_pic_order_cnt[1]);
  }
  if (pps.redundant_pic_cnt_present_flag) field(out, "redundant_pic_cnt", s->redundant_pic_cnt);
  if (s->slice_type == AVCDEC_SLICE_P) {
    field(out, "num_ref_idx_active_override_flag", s->num_ref_idx_active_override_flag);
    if (s->num_ref_idx_active_override_flag) field(out, "num_ref_idx_l0_active_minus1", s->num_ref_idx_l0_active_minus1);
    field(out, "ref_pic_list_modification_flag_l0", s->ref_pic_list_modification_flag[0]);
    // Each stored command prints its idc. Idc 0 or 1 adds abs_diff_pic_num_minus1, idc 2 adds
    // long_term_pic_num, and larger idc values print the idc line alone.
    for (uint32_t i = 0; i < s->ref_list_command_count[0]; ++i) {
      const AvcRefListCommand& c = s->ref_list_commands[0][i];
      field(out, "modification_of_pic_nums_idc", c.modification_of_pic_nums_idc);
      if (c.modification_of_pic_nums_idc <= 1) field(out, "abs_diff_pic_num_minus1", c.abs_diff_pic_num_minus1);
      if (c.modification_of_pic_nums_idc == 2) field(out, "long_term_pic_num", c.long_term_pic_num);
    }
  }
  // Marking fields exist only for reference NAL units. IDR slices print the two IDR flags, and
  // other reference slices print the adaptive flag followed by each stored operation.
  if (ctx->nal_ref_idc != 0) {
    if (idr) {
      field(out, "no_output_of_prior_pics_flag", s->no_output_of_prior_pics_flag);
      field(out, "long_term_reference_flag", s->long_term_reference_flag);
    } else {
      field(out, "adaptive_ref_pic_marking_mode_flag", s->adaptive_ref_pic_marking_mode_flag);
      for (uint32_t i = 0; i < s->mmco_count; ++i) {
        const AvcMmcoOp& op = s->mmco[i];
        field(out, "memory_management_control_operation", op.operation);
        // Operands per operation: 1 and 3 print difference_of_pic_nums_minus1, 2 prints
        // long_term_pic_num, 3 and 6 print long_term_frame_idx, and 4 prints
        // max_long_term_frame_idx_plus1. Operation 3 therefore gives two operand lines, and any
        // other value prints only the operation line.
        if (op.operation == 1 || op.operation == 3) field(out, "difference_of_pic_nums_minus1", op.difference_of_pic_nums_minus1);
        if (op.operation == 2) field(out, "long_term_pic_num", op.long_term_pic_num);
        if (op.operation == 3 || op.operation == 6) field(out, "long_term_frame_idx", op.long_term_frame_idx);
        if (op.operation == 4) field(out, "max_long_term_frame_idx_plus1", op.max_long_term_frame_idx_plus1);
      }
    }
  }
  // cabac_init_idc is printed only when CABAC is on and the slice is not I.
  if (pps.entropy_coding_mode_flag && s->slice_type != AVCDEC_SLICE_I) field(out, "cabac_init_idc", s->cabac_init_idc);
  field(out, "slice_qp_delta", s->slice_qp_delta);
  if (pps.deblocking_filter_control_present_flag) {
    field(out, "disable_deblocking_filter_idc", s->disable_deblocking_filter_idc);
    // An idc of 1 prints no filter offsets; 0, 2 and any other value print both offsets.
    if (s->disable_deblocking_filter_idc != 1) {
      field(out, "slice_alpha_c0_offset_div2", s->slice_alpha_c0_offset_div2);
      field(out, "slice_beta_offset_div2", s->slice_beta_offset_div2);
    }
  }
}

// List 0 of a P slice as (frame_num or long-term index, parity, POC) items.
void print_ref_list(void* user, const AvcContext* ctx) {
  FILE* out = static_cast<FILE*>(user);
  char text[1024];
  // The decoder formats list 0 into `text`, and the result is printed after a "LIST0 " prefix as
  // one line.
  avcdec_describe_ref_list0(ctx, text, sizeof(text));
  std::fprintf(out, "LIST0 %s\n", text);
}

}  // namespace

// The four callbacks share one `user` pointer, which is overwritten here with `out`. Other
// observer members, such as the on_nal handler main installs first, are left as they were.
void install_header_printer(AvcObserver* observer, FILE* out) {
  observer->on_sps = print_sps;
  observer->on_pps = print_pps;
  observer->on_slice = print_slice;
  observer->on_ref_list = print_ref_list;
  observer->user = out;
}

// Sequence and picture parameter set records and their parsers. A set is
// parsed into a local record and copied into its slot only when every check
// passed. A refused set whose identifier could be read empties that slot: the
// stream meant to replace the earlier set, so slices naming the identifier are
// refused (directly, or through a picture set on that sequence set) until an
// accepted set of the identifier comes.
#pragma once
#include <cstdint>

struct AvcContext;
struct AvcBitReader;

constexpr uint32_t kAvcMaxSps = 32;
constexpr uint32_t kAvcMaxPps = 256;
constexpr uint32_t kAvcEmptySps = 32;   // seq_parameter_set_id of an empty slot
constexpr uint32_t kAvcEmptyPps = 256;  // pic_parameter_set_id of an empty slot

// Scaling list indices: 0..5 4x4 (Intra Y, Cb, Cr, Inter Y, Cb, Cr), 6..7 8x8 (Intra Y, Inter Y).
struct AvcScalingLists {
  uint8_t list4x4[6][16];  // raster order
  uint8_t list8x8[2][64];
};

struct AvcSps {
  // derived
  uint32_t max_frame_num;
  uint32_t direct_8x8_in_effect;
  uint32_t frame_width;   // luma samples
  uint32_t frame_height;  // luma samples of the frame
  // header
  uint32_t profile_idc;
  uint32_t constraint_set_flags[4];
  uint32_t level_idc;
  uint32_t seq_parameter_set_id;  // kAvcEmptySps marks an empty slot
  // format and scaling
  uint32_t chroma_format_idc;
  uint32_t separate_colour_plane_flag;
  uint32_t bit_depth_luma_minus8;
  uint32_t bit_depth_chroma_minus8;
  uint32_t qpprime_y_zero_transform_bypass_flag;
  uint32_t seq_scaling_matrix_present_flag;
  uint32_t seq_scaling_list_present_flag[8];
  AvcScalingLists scaling;
  // frame numbers and picture order counts
  uint32_t log2_max_frame_num_minus4;
  uint32_t pic_order_cnt_type;
  uint32_t log2_max_pic_order_cnt_lsb_minus4;
  uint32_t delta_pic_order_always_zero_flag;
  int32_t offset_for_non_ref_pic;
  int32_t offset_for_top_to_bottom_field;
  uint32_t num_ref_frames_in_pic_order_cnt_cycle;
  int32_t offset_for_ref_frame[256];
  // references and geometry
  uint32_t num_ref_frames;
  uint32_t dpb_frames;  // decoded-picture-buffer size in frames
  uint32_t gaps_in_frame_num_value_allowed_flag;
  uint32_t pic_width_in_mbs_minus1;
  uint32_t pic_height_in_map_units_minus1;
  uint32_t frame_mbs_only_flag;
  uint32_t mb_adaptive_frame_field_flag;
  uint32_t direct_8x8_inference_flag;
  uint32_t frame_cropping_flag;
  uint32_t crop_left;  // in luma samples
  uint32_t crop_right;
  uint32_t crop_top;
  uint32_t crop_bottom;
  uint32_t changed;  // stored and not yet activated
};

struct AvcPps {
  const AvcSps* sps;  // the slot it names
  uint32_t pic_parameter_set_id;  // kAvcEmptyPps marks an empty slot
  uint32_t seq_parameter_set_id;
  uint32_t pic_order_present_flag;
  uint32_t entropy_coding_mode_flag;
  uint32_t num_ref_idx_l0_default_active_minus1;
  uint32_t num_ref_idx_l1_default_active_minus1;
  uint32_t weighted_pred_flag;
  uint32_t weighted_bipred_idc;
  int32_t pic_init_qp_minus26;
  int32_t pic_init_qs_minus26;
  int32_t chroma_qp_index_offset;
  uint32_t deblocking_filter_control_present_flag;
  uint32_t constrained_intra_pred_flag;
  uint32_t redundant_pic_cnt_present_flag;
  uint32_t transform_8x8_mode_flag;
  uint32_t pic_scaling_matrix_present_flag;
  uint32_t pic_scaling_list_present_flag[8];
  int32_t second_chroma_qp_index_offset;
  // In a slot: the lists as parsed (entries of lists that were not present are
  // resolved at activation). In the active copy: the lists in effect.
  AvcScalingLists scaling;
  uint32_t scaling_list_default[8];  // 1 where a present list signalled the default matrix
  uint32_t changed;
  uint32_t extension_present;  // the fields from transform_8x8_mode_flag on were coded
};

int32_t avcdec_parse_sps(AvcContext* ctx);
int32_t avcdec_parse_pps(AvcContext* ctx);
// Reads scaling_list() into `list` (raster order, `size` 16 or 64); -1 when it
// signals the default matrix, else 0.
int avcdec_parse_scaling_list(uint8_t* list, int size, AvcBitReader* reader);
// Frames the level's buffer capacity holds for the sequence's size (0..16).
int32_t avcdec_dpb_size_from_level(const AvcSps* sps);
// The lists in effect for pictures of `pps` under the SPS that is in its slot now.
void avcdec_resolve_pps_scaling(const AvcPps* pps, const AvcSps* sps, AvcScalingLists* out);

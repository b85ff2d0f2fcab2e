// Slice header state, SEI handling and detection of the first slice of a new
// picture. The header is parsed into a scratch record and committed to the
// context only when it parsed completely, so a refused slice leaves the
// picture's state (active sets, memory-management lists, saved fields) untouched.
#pragma once
#include <cstdint>

struct AvcContext;

constexpr uint32_t kAvcMaxRefListCommands = 33;
constexpr uint32_t kAvcMaxMmcoOps = 33;
constexpr uint32_t kAvcNoIdrPicId = 0x10000;

enum : uint32_t { AVCDEC_SLICE_P = 0, AVCDEC_SLICE_B = 1, AVCDEC_SLICE_I = 2 };

struct AvcRefListCommand {
  uint32_t modification_of_pic_nums_idc;
  uint32_t abs_diff_pic_num_minus1;
  uint32_t long_term_pic_num;
};

struct AvcMmcoOp {
  uint32_t operation;
  uint32_t difference_of_pic_nums_minus1;
  uint32_t long_term_pic_num;
  uint32_t long_term_frame_idx;
  uint32_t max_long_term_frame_idx_plus1;
};

struct AvcSliceHeader {
  uint32_t first_mb_in_slice;
  uint32_t slice_type_raw;  // as coded (0..9), kept for tracing
  uint32_t slice_type;      // 0 P, 1 B, 2 I (SP as P, SI as I)
  uint32_t pic_parameter_set_id;
  uint32_t frame_num;
  uint32_t prev_frame_num;
  uint32_t field_pic_flag;
  uint32_t bottom_field_flag;
  uint32_t mbaff_frame_flag;  // always 0
  uint32_t structure;         // 0 frame, 1 top field, 2 bottom field
  uint32_t pic_width_in_mbs;
  uint32_t pic_height_in_mbs;
  uint32_t pic_size_in_mbs;
  uint32_t transform_8x8_mode_flag;
  uint32_t idr_pic_id;  // kAvcNoIdrPicId for non-IDR slices
  uint32_t pic_order_cnt_lsb;
  int32_t delta_pic_order_cnt_bottom;
  int32_t delta_pic_order_cnt[2];
  uint32_t redundant_pic_cnt;
  uint32_t num_ref_idx_active_override_flag;
  uint32_t num_ref_idx_l0_active_minus1;
  uint32_t num_ref_idx_l1_active_minus1;
  uint32_t ref_pic_list_modification_flag[2];
  uint32_t ref_list_command_count[2];
  AvcRefListCommand ref_list_commands[2][kAvcMaxRefListCommands];
  uint32_t weighted_pred_mode;  // 0 none, 1 explicit, 2 implicit
  uint32_t no_output_of_prior_pics_flag;
  uint32_t long_term_reference_flag;
  uint32_t adaptive_ref_pic_marking_mode_flag;
  AvcMmcoOp mmco[kAvcMaxMmcoOps];  // this slice's operations
  uint32_t mmco_count;
  uint32_t cabac_init_idc;
  int32_t slice_qp_delta;
  uint32_t disable_deblocking_filter_idc;
  int32_t slice_alpha_c0_offset_div2;
  int32_t slice_beta_offset_div2;
  uint32_t header_bits;  // bit position after the header (slice data starts here)
};

// Fields of the previous slice compared by avcdec_is_new_picture.
struct AvcSavedSlice {
  uint32_t pic_parameter_set_id;
  uint32_t nal_ref_idc;
  uint32_t frame_num;
  uint32_t nal_unit_type;
  uint32_t idr_pic_id;
  uint32_t field_pic_flag;
  uint32_t bottom_field_flag;
  uint32_t pic_order_cnt_lsb;
  int32_t delta_pic_order_cnt_bottom;
  int32_t delta_pic_order_cnt[2];
};

// Dequantisation tables (LevelScale), rebuilt by every slice header.
struct AvcDequantTables {
  int16_t scale4x4[3][6][32];  // [Y, Cb, Cr][qP % 6][16 intra, then 16 inter]
  int16_t scale8x8[6][128];    // [qP % 6][64 intra, then 64 inter]
};

void avcdec_parse_sei(AvcContext* ctx);
int32_t avcdec_parse_slice_header(AvcContext* ctx);
int avcdec_is_new_picture(const AvcContext* ctx);
void avcdec_save_slice_state(AvcContext* ctx);
void avcdec_build_dequant_tables(AvcContext* ctx);

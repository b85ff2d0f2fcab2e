// Sequence parameter set: parse, check against what the decoder supports and
// against the configured maximum size, derive the buffer size, store. A refused
// set whose identifier could be read empties that identifier's slot.
#include <cstring>

#include "avcdec/syntax/constant_tables.h"
#include "avcdec/syntax/context.h"
#include "avcdec/syntax/result_codes.h"

namespace {

// Decoded-picture-buffer capacity in bytes by level_idc; 0 for levels without an entry.
uint32_t dpb_capacity_bytes(uint32_t level_idc) {
  // Capacity in bytes for each level_idc; levels without an entry give 0, which
  // avcdec_dpb_size_from_level turns into 16 frames.
  switch (level_idc) {
    case 10: return 152064;
    case 11: return 345600;
    case 12: case 13: case 20: return 912384;
    case 21: return 1824768;
    case 22: case 30: return 3110400;
    case 31: return 6912000;
    case 32: return 7864320;
    case 40: case 41: case 42: return 12582912;
    case 50: return 42393600;
    case 51: return 70778880;
    default: return 0;
  }
}

// Scaling lists of an SPS: defaults and fall-back rule A for lists not present.
int32_t parse_sps_scaling_lists(AvcSps* sps, AvcBitReader* reader) {
  // Lists are parsed into sps->scaling in index order. Lists 1, 2, 4 and 5 copy list i - 1, which
  // is already final because of that order.
  AvcScalingLists* lists = &sps->scaling;
  for (int i = 0; i < 8; ++i) {
    const uint32_t present = avcdec_read_bits(1, reader);
    sps->seq_scaling_list_present_flag[i] = present;
    uint8_t* list = i < 6 ? lists->list4x4[i] : lists->list8x8[i - 6];
    const int size = i < 6 ? 16 : 64;
    bool use_default = false;
    if (present) {
      // A first delta that yields 0 makes the parser return -1, which selects the default list.
      use_default = avcdec_parse_scaling_list(list, size, reader) != 0;
    } else if (i == 0 || i == 3 || i >= 6) {
      use_default = true;
    } else {
      std::memcpy(list, lists->list4x4[i - 1], 16);
    }
    if (use_default) {
      const uint8_t* def = i < 3 ? kAvcDefault4x4Intra : i < 6 ? kAvcDefault4x4Inter
                           : i == 6 ? kAvcDefault8x8Intra : kAvcDefault8x8Inter;
      std::memcpy(list, def, size);
    }
  }
  // Truncation is checked only once, after all eight lists.
  return reader->failed ? AVCDEC_ERR_NAL_TRUNCATED : 0;
}

// Every byte becomes 16, the flat weight used when no matrix is sent.
void set_flat_lists(AvcScalingLists* lists) { std::memset(lists, 16, sizeof(*lists)); }

int32_t parse_profile_fields(AvcSps* sps, AvcBitReader* reader) {
  // Only profile 100 carries these fields. Anything other than 4:2:0 at 8 bits is refused before
  // the scaling lists are read.
  if (sps->profile_idc == 100) {
    sps->chroma_format_idc = avcdec_read_ue(reader);
    if (sps->chroma_format_idc == 3) sps->separate_colour_plane_flag = avcdec_read_bits(1, reader);
    sps->bit_depth_luma_minus8 = avcdec_read_ue(reader);
    sps->bit_depth_chroma_minus8 = avcdec_read_ue(reader);
    if (sps->chroma_format_idc != 1 || sps->bit_depth_luma_minus8 != 0 || sps->bit_depth_chroma_minus8 != 0) {
      return AVCDEC_ERR_SPS_FORMAT;
    }
    sps->qpprime_y_zero_transform_bypass_flag = avcdec_read_bits(1, reader);
    sps->seq_scaling_matrix_present_flag = avcdec_read_bits(1, reader);
    if (sps->seq_scaling_matrix_present_flag) return parse_sps_scaling_lists(sps, reader);
    return 0;
  }
  // Profiles 66 and 77 keep the defaults set by the caller; every other profile is refused.
  if (sps->profile_idc == 66 || sps->profile_idc == 77) return 0;
  return AVCDEC_ERR_SPS_PROFILE;
}

int32_t parse_poc_fields(AvcSps* sps, AvcBitReader* reader) {
  sps->pic_order_cnt_type = avcdec_read_ue(reader);
  // Types above 2 are refused.
  if (sps->pic_order_cnt_type > 2) return AVCDEC_ERR_SPS_POC_TYPE;
  if (sps->pic_order_cnt_type == 0) {
    sps->log2_max_pic_order_cnt_lsb_minus4 = avcdec_read_ue(reader);
    // A value of at most 12 keeps MaxPicOrderCntLsb at 2^16 or below.
    if (sps->log2_max_pic_order_cnt_lsb_minus4 > 12) return AVCDEC_ERR_SPS_FORMAT;
  } else if (sps->pic_order_cnt_type == 1) {
    sps->delta_pic_order_always_zero_flag = avcdec_read_bits(1, reader);
    sps->offset_for_non_ref_pic = avcdec_read_se(reader);
    sps->offset_for_top_to_bottom_field = avcdec_read_se(reader);
    sps->num_ref_frames_in_pic_order_cnt_cycle = avcdec_read_ue(reader);
    // More than 256 entries are refused before the loop writes offset_for_ref_frame.
    if (sps->num_ref_frames_in_pic_order_cnt_cycle > 256) return AVCDEC_ERR_SPS_POC_CYCLE;
    for (uint32_t i = 0; i < sps->num_ref_frames_in_pic_order_cnt_cycle; ++i) {
      sps->offset_for_ref_frame[i] = avcdec_read_se(reader);
      // Truncation is checked per entry, so a short unit stops the loop early.
      if (reader->failed) return AVCDEC_ERR_NAL_TRUNCATED;
    }
  }
  return 0;
}

// Geometry: the picture must fit the configured maximum and be at least 2 x 2 map units.
int32_t check_size(const AvcContext* ctx, const AvcSps* sps) {
  // A map unit is a field pair when frame_mbs_only_flag is 0. For example, max_height_mbs 68 then
  // allows 34 map units, so height_minus1 may be at most 33.
  const uint32_t field_factor = 2 - sps->frame_mbs_only_flag;
  const uint64_t max_map_units = ctx->max_height_mbs / field_factor;
  if (sps->pic_width_in_mbs_minus1 >= ctx->max_width_mbs) return AVCDEC_ERR_SPS_SIZE;
  if (max_map_units == 0 || uint64_t(sps->pic_height_in_map_units_minus1) > max_map_units - 1) return AVCDEC_ERR_SPS_SIZE;
  // Each dimension must be at least 2 units.
  if (sps->pic_width_in_mbs_minus1 < 1 || sps->pic_height_in_map_units_minus1 < 1) return AVCDEC_ERR_SPS_SIZE;
  return 0;
}

int32_t parse_cropping(AvcSps* sps, AvcBitReader* reader) {
  sps->frame_cropping_flag = avcdec_read_bits(1, reader);
  if (!sps->frame_cropping_flag) return 0;
  // Cropping units are 2 luma samples across, and 2 rows down for frame-only streams or 4
  // otherwise. For example, bottom offset 4 in a frame-only 1088-row stream removes 8 rows,
  // leaving 1080.
  const uint64_t unit_y = 2 * (2 - sps->frame_mbs_only_flag);
  const uint64_t left = uint64_t(avcdec_read_ue(reader)) * 2;
  const uint64_t right = uint64_t(avcdec_read_ue(reader)) * 2;
  const uint64_t top = uint64_t(avcdec_read_ue(reader)) * unit_y;
  const uint64_t bottom = uint64_t(avcdec_read_ue(reader)) * unit_y;
  if (reader->failed) return AVCDEC_ERR_NAL_TRUNCATED;
  // 64-bit sums: offsets near 2^31 must not wrap past the check.
  if (top + bottom >= sps->frame_height || left + right >= sps->frame_width) return AVCDEC_ERR_SPS_CROP;
  sps->crop_left = uint32_t(left);
  sps->crop_right = uint32_t(right);
  sps->crop_top = uint32_t(top);
  sps->crop_bottom = uint32_t(bottom);
  return 0;
}

// *named_id receives the set's identifier once it has been read whole and is valid.
int32_t parse_sps_fields(AvcContext* ctx, AvcSps* sps, uint32_t* named_id) {
  // Fields are read in bitstream order, and every check returns at once with its own code.
  AvcBitReader* reader = &ctx->reader;
  sps->profile_idc = avcdec_read_bits(8, reader);
  for (uint32_t& flag : sps->constraint_set_flags) flag = avcdec_read_bits(1, reader);
  avcdec_read_bits(4, reader);  // reserved_zero_4bits
  sps->level_idc = avcdec_read_bits(8, reader);
  sps->seq_parameter_set_id = avcdec_read_ue(reader);
  if (sps->seq_parameter_set_id >= kAvcMaxSps) return AVCDEC_ERR_SPS_ID;
  // The identifier is published before the later checks, so a set refused afterwards still empties
  // its slot. A truncated read publishes nothing.
  if (!reader->failed) *named_id = sps->seq_parameter_set_id;
  // 4:2:0 and flat lists are the defaults for profiles that do not send them.
  sps->chroma_format_idc = 1;
  set_flat_lists(&sps->scaling);
  if (int32_t error = parse_profile_fields(sps, reader)) return error;

  sps->log2_max_frame_num_minus4 = avcdec_read_ue(reader);
  if (sps->log2_max_frame_num_minus4 > 12) return AVCDEC_ERR_SPS_FRAME_NUM;
  // For example, log2_max_frame_num_minus4 = 0 gives 16.
  sps->max_frame_num = 1u << (sps->log2_max_frame_num_minus4 + 4);
  if (int32_t error = parse_poc_fields(sps, reader)) return error;

  sps->num_ref_frames = avcdec_read_ue(reader);
  if (sps->num_ref_frames > 16) return AVCDEC_ERR_SPS_NUM_REF_FRAMES;
  // The stream may not ask for more reference frames than the decoder was configured with.
  if (sps->num_ref_frames > ctx->ref_frames) return AVCDEC_ERR_SPS_REF_LIMIT;

  sps->gaps_in_frame_num_value_allowed_flag = avcdec_read_bits(1, reader);
  sps->pic_width_in_mbs_minus1 = avcdec_read_ue(reader);
  sps->pic_height_in_map_units_minus1 = avcdec_read_ue(reader);
  sps->frame_mbs_only_flag = avcdec_read_bits(1, reader);
  if (!sps->frame_mbs_only_flag) sps->mb_adaptive_frame_field_flag = avcdec_read_bits(1, reader);
  if (reader->failed) return AVCDEC_ERR_NAL_TRUNCATED;
  if (int32_t error = check_size(ctx, sps)) return error;

  // For example, width_minus1 119 gives 1920. Height_minus1 33 with field coding gives 34 * 16 * 2
  // = 1088.
  sps->frame_width = (sps->pic_width_in_mbs_minus1 + 1) * 16;
  sps->frame_height = (sps->pic_height_in_map_units_minus1 + 1) * 16 * (2 - sps->frame_mbs_only_flag);
  sps->direct_8x8_inference_flag = avcdec_read_bits(1, reader);
  // Without frame_mbs_only_flag, 8x8 inference counts as on whatever the flag says.
  sps->direct_8x8_in_effect = (!sps->frame_mbs_only_flag || sps->direct_8x8_inference_flag) ? 1 : 0;
  if (int32_t error = parse_cropping(sps, reader)) return error;
  // VUI parameters and anything after them are not read.
  if (reader->failed) return AVCDEC_ERR_NAL_TRUNCATED;

  // The level-based count is capped at twice the configured reference frames and raised to
  // num_ref_frames. For example, level 5 with ref_frames 2 gives 4.
  uint32_t frames = uint32_t(avcdec_dpb_size_from_level(sps));
  if (frames > 2 * ctx->ref_frames) frames = 2 * ctx->ref_frames;
  if (frames < sps->num_ref_frames) frames = sps->num_ref_frames;
  sps->dpb_frames = frames;
  return 0;
}

}  // namespace

int32_t avcdec_dpb_size_from_level(const AvcSps* sps) {
  const uint32_t capacity = dpb_capacity_bytes(sps->level_idc);
  // A level without a table entry gives 16 frames.
  if (capacity == 0) return 16;
  // Each macroblock of a 4:2:0 8-bit frame takes 384 bytes. For example, 720x576 is 45 * 36 = 1620
  // macroblocks, or 622080 bytes, so level 30's 3110400 bytes hold 5 frames.
  const uint64_t frame_bytes = (uint64_t(sps->pic_height_in_map_units_minus1) + 1) * (uint64_t(sps->pic_width_in_mbs_minus1) + 1) *
                               (sps->frame_mbs_only_flag ? 1 : 2) * 384;
  const uint64_t frames = capacity / frame_bytes;
  return int32_t(frames > 16 ? 16 : frames);
}

int32_t avcdec_parse_sps(AvcContext* ctx) {
  // The set is built in a zeroed local and copied to the table only once it is accepted.
  AvcSps sps{};
  uint32_t named_id = kAvcEmptySps;
  const int32_t error = parse_sps_fields(ctx, &sps, &named_id);
  if (error != 0) {
    // The stream has replaced the set of this identifier by one the decoder cannot take:
    // its slices must not be decoded against the earlier set, so the slot is emptied
    // until an accepted set of the same identifier comes.
    if (named_id < kAvcMaxSps) ctx->sps_table[named_id].seq_parameter_set_id = kAvcEmptySps;
    return error;
  }
  sps.changed = 1;
  // An accepted set resets the private SEI flag.
  ctx->sei_private_flag = 0;
  // The new set replaces any earlier one with the same identifier.
  ctx->sps_table[sps.seq_parameter_set_id] = sps;
  // The observer receives the stored copy, not the local one.
  if (ctx->observer.on_sps) ctx->observer.on_sps(ctx->observer.user, ctx, &ctx->sps_table[sps.seq_parameter_set_id]);
  return 0;
}

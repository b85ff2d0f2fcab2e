// Test helper: builders for the parameter sets and slice headers the syntax
// tests need, written with the shared bit writer as Annex B NAL units.
#pragma once
#include <cstdint>
#include <vector>

#include "avcdec/avcdec.h"
#include "avcdec/syntax/context.h"
#include "tests/support/bit_writer.h"

namespace avctest {

using testsupport::annexb_nal;
using testsupport::BitWriter;

inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct SpsFields {
  int profile_idc = 77;
  int level_idc = 30;
  uint32_t sps_id = 0;
  int chroma_format_idc = 1;
  int bit_depth_luma_minus8 = 0;
  int bit_depth_chroma_minus8 = 0;
  bool scaling_matrix = false;
  // Per list: -1 not present, 0 present with the default signal, 1 present with flat 16.
  int scaling_lists[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  uint32_t log2_max_frame_num_minus4 = 0;
  uint32_t poc_type = 0;
  uint32_t log2_max_poc_lsb_minus4 = 2;
  uint32_t num_ref_frames = 1;
  uint32_t width_mbs_minus1 = 10;
  uint32_t height_map_units_minus1 = 8;
  int frame_mbs_only = 1;
  int mbaff = 0;
  bool crop = false;
  uint32_t crop_offsets[4] = {0, 0, 0, 0};  // left, right, top, bottom (units)
};

inline void write_flat_or_default(BitWriter& w, int mode, int size) {
  if (mode == 0) {
    w.se(-8);  // first delta makes nextScale 0: use the default list
    return;
  }
  w.se(8);  // 8 -> 16, then deltas of 0 keep it
  for (int i = 1; i < size; ++i) w.se(0);
}

inline std::vector<uint8_t> sps_nal(const SpsFields& f) {
  BitWriter w;
  w.u(8, f.profile_idc);
  w.u(8, 0);
  w.u(8, f.level_idc);
  w.ue(f.sps_id);
  if (f.profile_idc == 100) {
    w.ue(f.chroma_format_idc);
    if (f.chroma_format_idc == 3) w.u(1, 0);
    w.ue(f.bit_depth_luma_minus8);
    w.ue(f.bit_depth_chroma_minus8);
    w.u(1, 0);
    w.u(1, f.scaling_matrix);
    if (f.scaling_matrix) {
      for (int i = 0; i < 8; ++i) {
        w.u(1, f.scaling_lists[i] >= 0);
        if (f.scaling_lists[i] >= 0) write_flat_or_default(w, f.scaling_lists[i], i < 6 ? 16 : 64);
      }
    }
  }
  w.ue(f.log2_max_frame_num_minus4);
  w.ue(f.poc_type);
  if (f.poc_type == 0) w.ue(f.log2_max_poc_lsb_minus4);
  w.ue(f.num_ref_frames);
  w.u(1, 0);
  w.ue(f.width_mbs_minus1);
  w.ue(f.height_map_units_minus1);
  w.u(1, f.frame_mbs_only);
  if (!f.frame_mbs_only) w.u(1, f.mbaff);
  w.u(1, 1);
  w.u(1, f.crop);
  if (f.crop) {
    for (uint32_t v : f.crop_offsets) w.ue(v);
  }
  w.u(1, 0);  // vui_parameters_present_flag
  w.trailing();
  return annexb_nal(3, 7, w.bytes());
}

struct PpsFields {
  uint32_t pps_id = 0;
  uint32_t sps_id = 0;
  int cabac = 0;
  int pic_order_present = 0;
  uint32_t slice_groups_minus1 = 0;
  uint32_t l0_default_minus1 = 0;
  int weighted_pred = 0;
  int weighted_bipred = 0;
  int init_qp_minus26 = 0;
  int chroma_qp_offset = 0;
  int deblocking_control = 1;
  int redundant_pic_cnt_present = 0;
  bool extension = false;
  int transform_8x8 = 0;
  bool scaling_matrix = false;
  int scaling_lists[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int second_chroma_qp_offset = 0;
};

inline std::vector<uint8_t> pps_nal(const PpsFields& f) {
  BitWriter w;
  w.ue(f.pps_id);
  w.ue(f.sps_id);
  w.u(1, f.cabac);
  w.u(1, f.pic_order_present);
  w.ue(f.slice_groups_minus1);
  w.ue(f.l0_default_minus1);
  w.ue(0);
  w.u(1, f.weighted_pred);
  w.u(2, f.weighted_bipred);
  w.se(f.init_qp_minus26);
  w.se(0);
  w.se(f.chroma_qp_offset);
  w.u(1, f.deblocking_control);
  w.u(1, 0);
  w.u(1, f.redundant_pic_cnt_present);
  if (f.extension) {
    w.u(1, f.transform_8x8);
    w.u(1, f.scaling_matrix);
    if (f.scaling_matrix) {
      for (int i = 0; i < (f.transform_8x8 ? 8 : 6); ++i) {
        w.u(1, f.scaling_lists[i] >= 0);
        if (f.scaling_lists[i] >= 0) write_flat_or_default(w, f.scaling_lists[i], i < 6 ? 16 : 64);
      }
    }
    w.se(f.second_chroma_qp_offset);
  }
  w.trailing();
  return annexb_nal(3, 8, w.bytes());
}

struct SliceFields {
  int nal_ref_idc = 3;
  bool idr = true;
  uint32_t first_mb = 0;
  uint32_t slice_type = 7;  // I
  uint32_t pps_id = 0;
  uint32_t frame_num = 0;
  int field_pic = -1;  // -1: not written (frame_mbs_only streams)
  int bottom_field = 0;
  uint32_t idr_pic_id = 0;
  uint32_t poc_lsb = 0;
  uint32_t log2_max_frame_num = 4;
  uint32_t log2_max_poc_lsb = 6;  // poc type 0 only
  bool poc_type0 = true;
  int redundant_pic_cnt = -1;  // -1: not written
  int override_l0 = -1;        // P slices: -1 no override
  int adaptive_marking_ops = 0;  // non-IDR reference slices: number of mmco 1 operations
  bool cabac = false;
  int qp_delta = 0;
  int deblock_idc = 0;  // written when the PPS has deblocking control
  bool deblocking_control = true;
  int alpha = 0;
  int beta = 0;
  // Macroblocks the slice data codes from first_mb on: I slices carry
  // I_16x16 macroblocks with DC prediction and no residual, P slices one
  // mb_skip_run over them (CAVLC only). The default covers the 11 x 9 picture
  // of the default SpsFields.
  uint32_t mbs = 99;
};

// Slice data that decodes without a reference (I) or from list 0 entry 0 (P).
inline void write_plain_slice_data(BitWriter& w, bool p_slice, uint32_t mbs) {
  if (p_slice) {
    w.ue(mbs);  // mb_skip_run
    return;
  }
  for (uint32_t i = 0; i < mbs; ++i) {
    w.ue(3);  // I_16x16_2_0_0: DC prediction, no coded block pattern
    w.ue(0);  // intra_chroma_pred_mode DC
    w.se(0);  // mb_qp_delta
    w.u(1, 1);  // Intra16x16DCLevel coeff_token: no coefficients (nC 0..1)
  }
}

inline std::vector<uint8_t> slice_nal(const SliceFields& f) {
  BitWriter w;
  const bool p_slice = f.slice_type % 5 == 0 || f.slice_type % 5 == 3;
  w.ue(f.first_mb);
  w.ue(f.slice_type);
  w.ue(f.pps_id);
  w.u(f.log2_max_frame_num, f.frame_num);
  if (f.field_pic >= 0) {
    w.u(1, f.field_pic);
    if (f.field_pic) w.u(1, f.bottom_field);
  }
  if (f.idr) w.ue(f.idr_pic_id);
  if (f.poc_type0) w.u(f.log2_max_poc_lsb, f.poc_lsb);
  if (f.redundant_pic_cnt >= 0) w.ue(f.redundant_pic_cnt);
  if (p_slice) {
    w.u(1, f.override_l0 >= 0);
    if (f.override_l0 >= 0) w.ue(f.override_l0);
    w.u(1, 0);  // ref_pic_list_modification_flag_l0
  }
  if (f.nal_ref_idc) {
    if (f.idr) {
      w.u(2, 0);
    } else {
      w.u(1, f.adaptive_marking_ops > 0);
      if (f.adaptive_marking_ops > 0) {
        for (int i = 0; i < f.adaptive_marking_ops; ++i) {
          w.ue(1);
          w.ue(0);
        }
        w.ue(0);
      }
    }
  }
  if (f.cabac && p_slice) w.ue(0);
  w.se(f.qp_delta);
  if (f.deblocking_control) {
    w.ue(f.deblock_idc);
    if (f.deblock_idc != 1) {
      w.se(f.alpha);
      w.se(f.beta);
    }
  }
  write_plain_slice_data(w, p_slice, f.mbs);
  w.trailing();
  return annexb_nal(f.nal_ref_idc, f.idr ? 5 : 1, w.bytes());
}

// A context with the results of every dispatched NAL unit recorded.
struct Recorder {
  std::vector<int32_t> results;
  std::vector<uint32_t> types;
  static void on_nal(void* user, const AvcContext*, uint32_t type, int32_t result) {
    auto* self = static_cast<Recorder*>(user);
    self->types.push_back(type);
    self->results.push_back(result);
  }
};

struct TestDecoder {
  explicit TestDecoder(uint32_t width_mbs = 0, uint32_t height_mbs = 0, uint32_t refs = 0, uint32_t flags = 0) {
    AvcConfig cfg{};
    cfg.max_width_mbs = width_mbs;
    cfg.max_height_mbs = height_mbs;
    cfg.ref_frames = refs;
    cfg.flags = flags;
    ctx = avcdec_create(&cfg);
    ctx->observer.on_nal = Recorder::on_nal;
    ctx->observer.user = &recorder;
  }
  ~TestDecoder() { avcdec_destroy(ctx); }
  TestDecoder(const TestDecoder&) = delete;
  TestDecoder& operator=(const TestDecoder&) = delete;

  // Feeds one buffer; returns the results of the NAL units it dispatched.
  std::vector<int32_t> feed(const std::vector<uint8_t>& data) {
    recorder.results.clear();
    recorder.types.clear();
    AvcPicture pic{};
    avcdec_decode(ctx, data.data(), uint32_t(data.size()), 0, 0, &pic, 1);
    return recorder.results;
  }
  // The result of a buffer holding one NAL unit (0 when it was not dispatched).
  int32_t feed_one(const std::vector<uint8_t>& data) {
    const auto results = feed(data);
    return results.empty() ? 0 : results.back();
  }

  AvcContext* ctx = nullptr;
  Recorder recorder;
};

}  // namespace avctest

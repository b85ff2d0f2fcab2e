#include "tests/avcdec/stream_builder/stream_builder.h"

namespace avcstream {

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Each helper sets only the fields its operation writes; slice_header skips the others by
// operation number.
Mmco mmco1(uint32_t difference_of_pic_nums_minus1) {
  Mmco m;
  m.operation = 1;
  m.difference_of_pic_nums_minus1 = difference_of_pic_nums_minus1;
  return m;
}
Mmco mmco2(uint32_t long_term_pic_num) {
  Mmco m;
  m.operation = 2;
  m.long_term_pic_num = long_term_pic_num;
  return m;
}
Mmco mmco3(uint32_t difference_of_pic_nums_minus1, uint32_t long_term_frame_idx) {
  Mmco m;
  m.operation = 3;
  m.difference_of_pic_nums_minus1 = difference_of_pic_nums_minus1;
  m.long_term_frame_idx = long_term_frame_idx;
  return m;
}
Mmco mmco4(uint32_t max_long_term_frame_idx_plus1) {
  Mmco m;
  m.operation = 4;
  m.max_long_term_frame_idx_plus1 = max_long_term_frame_idx_plus1;
  return m;
}
Mmco mmco5() {
  Mmco m;
  m.operation = 5;
  return m;
}
Mmco mmco6(uint32_t long_term_frame_idx) {
  Mmco m;
  m.operation = 6;
  m.long_term_frame_idx = long_term_frame_idx;
  return m;
}

PictureParams idr_picture(uint8_t luma) {
  PictureParams p;
  p.idr = true;
  p.luma = luma;
  return p;
}

Bytes StreamBuilder::sps() const {
  BitWriter w;
  // With no cropping, the decoded size is 16 * width_mbs wide and 16 times the frame rows of
  // mbs_in_picture high.
  w.u(8, 77);  // Main profile
  w.u(8, 0);
  w.u(8, sps_.level_idc);
  w.ue(sps_.sps_id);
  w.ue(sps_.log2_max_frame_num_minus4);
  w.ue(sps_.poc_type);
  if (sps_.poc_type == 0) {
    w.ue(sps_.log2_max_poc_lsb_minus4);
  } else if (sps_.poc_type == 1) {
    w.u(1, sps_.delta_pic_order_always_zero);
    w.se(sps_.offset_for_non_ref_pic);
    w.se(sps_.offset_for_top_to_bottom_field);
    // Cycle length, then each offset of the cycle; poc_type 2 writes no further fields.
    w.ue(sps_.offset_for_ref_frame.size());
    for (int32_t offset : sps_.offset_for_ref_frame) w.se(offset);
  }
  w.ue(sps_.num_ref_frames);
  w.u(1, sps_.gaps_allowed);
  w.ue(sps_.width_mbs - 1);
  w.ue(sps_.height_map_units - 1);
  w.u(1, sps_.frame_mbs_only);
  // Present only when field coding is allowed; it is written as 0, so frame pictures are never
  // macroblock-adaptive.
  if (!sps_.frame_mbs_only) w.u(1, 0);  // no macroblock-adaptive frame/field
  w.u(1, 1);                            // direct_8x8_inference_flag
  w.u(1, 0);                            // no cropping
  w.u(1, 0);                            // no VUI
  w.trailing();
  return annexb_nal(3, 7, w.bytes());
}

Bytes StreamBuilder::pps() const {
  BitWriter w;
  w.ue(pps_.pps_id);
  // Names this builder's SPS, so a slice using this PPS activates it.
  w.ue(sps_.sps_id);
  w.u(1, 0);  // CAVLC
  w.u(1, pps_.pic_order_present);
  w.ue(0);  // one slice group
  w.ue(pps_.num_ref_idx_l0_default_minus1);
  // num_ref_idx_l1_default_active_minus1.
  w.ue(0);
  w.u(1, 0);  // no weighted prediction
  // weighted_bipred_idc.
  w.u(2, 0);
  w.se(0);  // pic_init_qp_minus26
  // pic_init_qs_minus26.
  w.se(0);
  w.se(0);    // chroma_qp_index_offset
  w.u(1, 1);  // deblocking_filter_control_present_flag
  // constrained_intra_pred_flag, then redundant_pic_cnt_present_flag 0, so slices carry no
  // redundant_pic_cnt.
  w.u(1, 0);
  w.u(1, 0);
  w.trailing();
  return annexb_nal(3, 8, w.bytes());
}

Bytes StreamBuilder::parameter_sets() const {
  Bytes out = sps();
  append(out, pps());
  return out;
}

// With the defaults (2 x 2), a frame-only sequence gives 4. With frame_mbs_only false, a frame
// gives 2 * 2 * 2 = 8 and a field gives 4.
uint32_t StreamBuilder::mbs_in_picture(Structure structure) const {
  const uint32_t rows = (sps_.frame_mbs_only || structure != Structure::Frame) ? sps_.height_map_units
                                                                               : 2 * sps_.height_map_units;
  return sps_.width_mbs * rows;
}

void StreamBuilder::slice_header(BitWriter& w, const PictureParams& p) const {
  const bool field = p.structure != Structure::Frame;
  w.ue(0);                                  // first_mb_in_slice
  w.ue(p.kind == SliceKind::I ? 7 : 5);     // every slice of the picture has this type
  w.ue(pps_.pps_id);
  // u keeps only the low log2_max_frame_num_minus4 + 4 bits, so with the default 4 bits frame_num
  // 17 is written as 1.
  w.u(int(sps_.log2_max_frame_num_minus4 + 4), p.frame_num);
  if (!sps_.frame_mbs_only) {
    w.u(1, field);
    if (field) w.u(1, p.structure == Structure::Bottom);
  }
  if (p.idr) w.ue(p.idr_pic_id);
  if (sps_.poc_type == 0) {
    w.u(int(sps_.log2_max_poc_lsb_minus4 + 4), p.poc_lsb);
    // poc_type 1 with delta_pic_order_always_zero, and poc_type 2, write no picture order count
    // fields.
    if (pps_.pic_order_present && !field) w.se(p.delta_poc_bottom);
  } else if (sps_.poc_type == 1 && !sps_.delta_pic_order_always_zero) {
    w.se(p.delta_poc[0]);
    if (pps_.pic_order_present && !field) w.se(p.delta_poc[1]);
  }
  if (p.kind == SliceKind::P) {
    // Any value of 0 or more sets the override flag; -1 keeps the PPS default. Modification
    // commands end with idc 3.
    w.u(1, p.num_ref_idx_l0_active_minus1 >= 0);
    if (p.num_ref_idx_l0_active_minus1 >= 0) w.ue(uint32_t(p.num_ref_idx_l0_active_minus1));
    w.u(1, !p.list0_commands.empty());
    if (!p.list0_commands.empty()) {
      for (const ListCommand& c : p.list0_commands) {
        w.ue(c.idc);
        w.ue(c.value);
      }
      w.ue(3);
    }
  }
  // dec_ref_pic_marking is present only for reference pictures. Non-IDR pictures with an empty
  // list use sliding-window marking; a non-empty list ends with operation 0.
  if (p.nal_ref_idc != 0) {
    if (p.idr) {
      w.u(1, p.no_output_of_prior_pics);
      w.u(1, p.long_term_reference);
    } else {
      w.u(1, !p.mmco.empty());
      for (const Mmco& m : p.mmco) {
        w.ue(m.operation);
        if (m.operation == 1 || m.operation == 3) w.ue(m.difference_of_pic_nums_minus1);
        if (m.operation == 2) w.ue(m.long_term_pic_num);
        if (m.operation == 3 || m.operation == 6) w.ue(m.long_term_frame_idx);
        if (m.operation == 4) w.ue(m.max_long_term_frame_idx_plus1);
      }
      if (!p.mmco.empty()) w.ue(0);
    }
  }
  // Slice QP is 26 + 0 + 0 = 26. disable_deblocking_filter_idc 1 means no alpha or beta offset
  // follows.
  w.se(0);  // slice_qp_delta
  w.ue(1);  // deblocking off
}

void StreamBuilder::pcm_slice_data(BitWriter& w, const PictureParams& p) const {
  const uint32_t mbs = mbs_in_picture(p.structure);
  auto sample = [&p](int plane, int x, int y) -> uint8_t {
    if (p.samples) return p.samples(plane, x, y);
    return plane == 0 ? p.luma : plane == 1 ? p.cb : p.cr;
  };
  for (uint32_t mb = 0; mb < mbs; ++mb) {
    const int mb_x = int(mb % sps_.width_mbs);
    const int mb_y = int(mb / sps_.width_mbs);
    w.ue(25);  // I_PCM
    w.align_zero();
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) w.u(8, sample(0, mb_x * 16 + x, mb_y * 16 + y));
    }
    for (int plane = 1; plane <= 2; ++plane) {
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) w.u(8, sample(plane, mb_x * 8 + x, mb_y * 8 + y));
      }
    }
  }
}

// Each macroblock is a zero skip run, mb_type 0, ref_idx, a zero motion-vector difference and
// coded_block_pattern 0. With coded_block_pattern 0 there is no residual and no mb_qp_delta.
// ref_idx writes nothing for one active reference. For two it writes one inverted bit (ref_idx 0
// gives 1), and for more it is ue.
void StreamBuilder::p_slice_data(BitWriter& w, const PictureParams& p) const {
  const uint32_t mbs = mbs_in_picture(p.structure);
  const uint32_t active_minus1 =
      p.num_ref_idx_l0_active_minus1 >= 0 ? uint32_t(p.num_ref_idx_l0_active_minus1) : pps_.num_ref_idx_l0_default_minus1;
  // ref_idx_l0 is te(v): absent for one reference, one inverted bit for two.
  for (uint32_t mb = 0; mb < mbs; ++mb) {
    w.ue(0);  // mb_skip_run
    w.ue(0);  // P_L0_16x16
    if (active_minus1 == 1) {
      w.u(1, p.ref_idx == 0 ? 1 : 0);
    } else if (active_minus1 > 1) {
      w.ue(p.ref_idx);
    }
    w.se(0);  // mvd_l0 horizontal
    w.se(0);  // mvd_l0 vertical
    w.ue(0);  // coded_block_pattern 0 (inter mapping)
  }
}

// nal_ref_idc comes from the params unchanged, including for IDR pictures.
Bytes StreamBuilder::picture(const PictureParams& p) const {
  BitWriter w;
  slice_header(w, p);
  if (p.kind == SliceKind::I) {
    pcm_slice_data(w, p);
  } else {
    p_slice_data(w, p);
  }
  w.trailing();
  return annexb_nal(p.nal_ref_idc, p.idr ? 5 : 1, w.bytes());
}

}  // namespace avcstream

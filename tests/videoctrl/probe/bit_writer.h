// Builds whole Annex B sequence parameter sets for the probe tests with the
// shared bit writer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bit_writer.h"

using testsupport::BitWriter;

struct SpsFields {
  int profile_idc = 77;
  uint64_t sps_id = 0;
  int chroma_format_idc = 1;
  bool scaling_matrix = false;
  std::vector<int> scaling_lists_present;       // list indexes that carry a list
  std::vector<int64_t> scaling_deltas = {1, -3, 0, 2, -8};  // then deltas of 0 to the end of each list
  uint64_t poc_type = 0;
  std::vector<int64_t> poc_cycle;  // offsets of poc type 1
  uint64_t width_mbs_minus1 = 21;
  uint64_t height_map_units_minus1 = 17;
};

// RBSP of a sequence parameter set with the given fields and plausible others.
inline std::vector<uint8_t> SpsRbsp(const SpsFields& f) {
  BitWriter w;
  w.u(8, f.profile_idc);
  w.u(8, 0);   // constraint flags, reserved
  w.u(8, 40);  // level_idc
  w.ue(f.sps_id);
  if (f.profile_idc >= 100) {
    w.ue(f.chroma_format_idc);
    if (f.chroma_format_idc == 3) w.bit(0);
    w.ue(0);
    w.ue(0);
    w.bit(0);
    w.bit(f.scaling_matrix);
    if (f.scaling_matrix) {
      const int lists = f.chroma_format_idc == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        bool present = false;
        for (int p : f.scaling_lists_present) present |= p == i;
        w.bit(present);
        if (!present) continue;
        const int size = i < 6 ? 16 : 64;
        int64_t last = 8;
        int64_t next = 8;
        for (int j = 0; j < size && next != 0; ++j) {
          const int64_t delta = j < static_cast<int>(f.scaling_deltas.size()) ? f.scaling_deltas[j] : 0;
          w.se(delta);
          next = ((last + delta) % 256 + 256) % 256;
          if (next != 0) last = next;
        }
      }
    }
  }
  w.ue(0);  // log2_max_frame_num_minus4
  w.ue(f.poc_type);
  if (f.poc_type == 0) {
    w.ue(2);
  } else if (f.poc_type == 1) {
    w.bit(0);
    w.se(-5);
    w.se(7);
    w.ue(f.poc_cycle.size());
    for (int64_t offset : f.poc_cycle) w.se(offset);
  }
  w.ue(1);   // num_ref_frames
  w.bit(0);  // gaps_in_frame_num_value_allowed_flag
  w.ue(f.width_mbs_minus1);
  w.ue(f.height_map_units_minus1);
  w.bit(1);  // frame_mbs_only_flag
  w.bit(1);  // direct_8x8_inference_flag
  w.bit(0);  // frame_cropping_flag
  w.bit(0);  // vui_parameters_present_flag
  w.trailing();
  return w.bytes();
}

// 00 00 00 01 67 <escaped set> 00 00 00 01 68 <a few bytes of a picture parameter set>.
inline std::vector<uint8_t> SpsThenPps(const std::vector<uint8_t>& sps_rbsp, uint8_t header = 0x67) {
  std::vector<uint8_t> out = {0, 0, 0, 1, header};
  const std::vector<uint8_t> escaped = testsupport::escape(sps_rbsp);
  out.insert(out.end(), escaped.begin(), escaped.end());
  out.insert(out.end(), {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80});
  return out;
}

// Builds bitstreams for the probe tests: raw bits, Exp-Golomb codes, and whole
// Annex B sequence parameter sets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class BitWriter {
 public:
  void Bit(uint32_t bit) {
    if (bit_count_ % 8 == 0) bytes_.push_back(0);
    if (bit & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bit_count_ % 8));
    ++bit_count_;
  }
  void Bits(uint64_t value, int n) {
    for (int i = n - 1; i >= 0; --i) Bit(static_cast<uint32_t>(value >> i) & 1);
  }
  // "0101..." as bits; other characters are ignored.
  void Text(const std::string& bits) {
    for (char c : bits) {
      if (c == '0' || c == '1') Bit(c == '1');
    }
  }
  void Ue(uint64_t value) {
    const uint64_t code = value + 1;
    int length = 0;
    while ((code >> length) > 1) ++length;
    Bits(0, length);
    Bits(code, length + 1);
  }
  void Se(int64_t value) { Ue(value > 0 ? 2 * static_cast<uint64_t>(value) - 1 : 2 * static_cast<uint64_t>(-value)); }
  // rbsp_trailing_bits
  void Trailing() {
    Bit(1);
    while (bit_count_ % 8 != 0) Bit(0);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bit_count_ = 0;
};

// Inserts emulation-prevention bytes as an encoder does.
inline std::vector<uint8_t> Escape(const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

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
  w.Bits(f.profile_idc, 8);
  w.Bits(0, 8);   // constraint flags, reserved
  w.Bits(40, 8);  // level_idc
  w.Ue(f.sps_id);
  if (f.profile_idc >= 100) {
    w.Ue(f.chroma_format_idc);
    if (f.chroma_format_idc == 3) w.Bit(0);
    w.Ue(0);
    w.Ue(0);
    w.Bit(0);
    w.Bit(f.scaling_matrix);
    if (f.scaling_matrix) {
      const int lists = f.chroma_format_idc == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        bool present = false;
        for (int p : f.scaling_lists_present) present |= p == i;
        w.Bit(present);
        if (!present) continue;
        const int size = i < 6 ? 16 : 64;
        int64_t last = 8;
        int64_t next = 8;
        for (int j = 0; j < size && next != 0; ++j) {
          const int64_t delta = j < static_cast<int>(f.scaling_deltas.size()) ? f.scaling_deltas[j] : 0;
          w.Se(delta);
          next = ((last + delta) % 256 + 256) % 256;
          if (next != 0) last = next;
        }
      }
    }
  }
  w.Ue(0);  // log2_max_frame_num_minus4
  w.Ue(f.poc_type);
  if (f.poc_type == 0) {
    w.Ue(2);
  } else if (f.poc_type == 1) {
    w.Bit(0);
    w.Se(-5);
    w.Se(7);
    w.Ue(f.poc_cycle.size());
    for (int64_t offset : f.poc_cycle) w.Se(offset);
  }
  w.Ue(1);   // num_ref_frames
  w.Bit(0);  // gaps_in_frame_num_value_allowed_flag
  w.Ue(f.width_mbs_minus1);
  w.Ue(f.height_map_units_minus1);
  w.Bit(1);  // frame_mbs_only_flag
  w.Bit(1);  // direct_8x8_inference_flag
  w.Bit(0);  // frame_cropping_flag
  w.Bit(0);  // vui_parameters_present_flag
  w.Trailing();
  return w.bytes();
}

// 00 00 00 01 67 <escaped set> 00 00 00 01 68 <a few bytes of a picture parameter set>.
inline std::vector<uint8_t> SpsThenPps(const std::vector<uint8_t>& sps_rbsp, uint8_t header = 0x67) {
  std::vector<uint8_t> out = {0, 0, 0, 1, header};
  const std::vector<uint8_t> escaped = Escape(sps_rbsp);
  out.insert(out.end(), escaped.begin(), escaped.end());
  out.insert(out.end(), {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80});
  return out;
}

#include "host/vxhost/parameter_sets.h"

#include <algorithm>

#include "videoctrl/common/nal_reader.h"

namespace vxhost {
namespace {

// Bits of one NAL unit's payload, through the control's own NAL reader: the emulation
// prevention bytes taken out, and a read past the end marks the unit unreadable.
class RbspReader {
 public:
  explicit RbspReader(std::span<const uint8_t> nal) : rbsp_(nal.size()) {
    NalUnit unit{};
    unit.buffer = rbsp_.data();
    unit.buffer_size = static_cast<int32_t>(rbsp_.size());
    UnescapeNal(&unit, nal.data(), static_cast<int32_t>(nal.size()));
    InitBitReader(&reader_, rbsp_.data(), unit.rbsp_length);
  }

  bool failed() const { return reader_.error; }
  uint32_t Bit() { return ReadBits(&reader_, 1); }
  uint32_t Bits(int n) { return ReadBits(&reader_, n); }
  uint32_t Ue() { return ReadUe(&reader_); }
  void Se() { ReadUe(&reader_); }

 private:
  std::vector<uint8_t> rbsp_;
  BitReader reader_{};
};

bool HasChromaFields(uint32_t profile) {
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
      return true;
    default:
      return false;
  }
}

void SkipScalingList(RbspReader& r, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size && next != 0 && !r.failed(); ++j) {
    const uint32_t code = r.Ue();
    const int64_t delta = code % 2 == 1 ? (int64_t{code} + 1) / 2 : -(int64_t{code} / 2);
    next = static_cast<int>(((last + delta) % 256 + 256) % 256);
    if (next != 0) last = next;
  }
}

// The fields of a sequence parameter set after frame_mbs_only_flag (and mb_adaptive_
// frame_field_flag), up to the timing information of its video usability information.
std::optional<TimingInfo> ReadTiming(RbspReader& r) {
  constexpr uint32_t kExtendedSar = 255;
  r.Bit();  // direct_8x8_inference_flag
  if (r.Bit()) {  // frame_cropping_flag
    for (int i = 0; i < 4; ++i) r.Ue();
  }
  if (!r.Bit()) return std::nullopt;  // vui_parameters_present_flag
  if (r.Bit() && r.Bits(8) == kExtendedSar) r.Bits(32);  // aspect ratio: sar_width, sar_height
  if (r.Bit()) r.Bit();                                   // overscan_appropriate_flag
  if (r.Bit()) {                                          // video_signal_type_present_flag
    r.Bits(4);                                            // video_format, video_full_range_flag
    if (r.Bit()) r.Bits(24);                              // colour primaries, transfer, matrix
  }
  if (r.Bit()) {  // chroma_loc_info_present_flag
    r.Ue();
    r.Ue();
  }
  if (!r.Bit()) return std::nullopt;  // timing_info_present_flag
  TimingInfo timing;
  timing.num_units_in_tick = r.Bits(32);
  timing.time_scale = r.Bits(32);
  timing.fixed_frame_rate = r.Bit() != 0;
  if (r.failed()) return std::nullopt;
  return timing;
}

}  // namespace

std::optional<SequenceParameterSet> ReadSequenceParameterSet(std::span<const uint8_t> nal) {
  RbspReader r(nal);
  SequenceParameterSet sps;
  sps.profile_idc = r.Bits(8);
  r.Bits(16);  // constraint flags, level_idc
  sps.id = r.Ue();
  if (HasChromaFields(sps.profile_idc)) {
    sps.chroma_format_idc = r.Ue();
    if (sps.chroma_format_idc == 3) sps.separate_colour_planes = r.Bit() != 0;
    sps.bit_depth = 8 + r.Ue();
    const uint32_t chroma_depth = 8 + r.Ue();
    if (chroma_depth > sps.bit_depth) sps.bit_depth = chroma_depth;
    r.Bit();  // qpprime_y_zero_transform_bypass_flag
    if (r.Bit()) {
      const int lists = sps.chroma_format_idc == 3 ? 12 : 8;
      for (int i = 0; i < lists && !r.failed(); ++i)
        if (r.Bit()) SkipScalingList(r, i < 6 ? 16 : 64);
    }
  }
  const uint32_t log2_max_frame_num_minus4 = r.Ue();
  sps.frame_num_bits = log2_max_frame_num_minus4 <= 12 ? log2_max_frame_num_minus4 + 4 : 0;
  const uint32_t poc_type = r.Ue();
  if (poc_type == 0) {
    r.Ue();
  } else if (poc_type == 1) {
    r.Bit();
    r.Se();
    r.Se();
    const uint32_t cycle = r.Ue();
    if (cycle > 255) return std::nullopt;
    for (uint32_t i = 0; i < cycle && !r.failed(); ++i) r.Se();
  } else if (poc_type != 2) {
    return std::nullopt;
  }
  sps.ref_frames = r.Ue();
  r.Bit();  // gaps_in_frame_num_value_allowed_flag
  const uint64_t width_mbs = uint64_t{r.Ue()} + 1;
  const uint64_t height_map_units = uint64_t{r.Ue()} + 1;
  sps.frame_mbs_only = r.Bit() != 0;
  if (!sps.frame_mbs_only) sps.mbaff = r.Bit() != 0;
  if (r.failed() || width_mbs > 4096 || height_map_units > 4096) return std::nullopt;
  sps.width = static_cast<uint32_t>(width_mbs * 16);
  sps.height = static_cast<uint32_t>(height_map_units * 16 * (sps.frame_mbs_only ? 1 : 2));
  sps.timing = ReadTiming(r);
  return sps;
}

std::optional<PictureParameterSet> ReadPictureParameterSet(std::span<const uint8_t> nal) {
  RbspReader r(nal);
  PictureParameterSet pps;
  pps.id = r.Ue();
  pps.sps_id = r.Ue();
  r.Bit();  // entropy_coding_mode_flag
  r.Bit();  // bottom_field_pic_order_in_frame_present_flag
  if (r.Ue() != 0) {
    pps.slice_groups = true;  // their map is not read: the fields after it are out of reach
    return r.failed() ? std::nullopt : std::optional<PictureParameterSet>(pps);
  }
  r.Ue();
  r.Ue();  // num_ref_idx_l0/l1_default_active_minus1
  pps.weighted = r.Bit() != 0;  // weighted_pred_flag
  pps.weighted |= r.Bits(2) != 0;  // weighted_bipred_idc: even without B slices the set is refused
  if (r.failed()) return std::nullopt;
  return pps;
}

namespace {

// The fields of a slice header up to its picture parameter set lie well within the first
// bytes, and so do those up to field_pic_flag: the rest of a picture's data is not unescaped
// for them.
constexpr size_t kHeaderBytes = 32;

struct SliceHeaderReader {
  explicit SliceHeaderReader(std::span<const uint8_t> nal) : r(nal.first(std::min(nal.size(), kHeaderBytes))) {}
  std::optional<SliceStart> Start() {
    r.Ue();  // first_mb_in_slice
    const uint32_t type = r.Ue();
    const uint32_t pps_id = r.Ue();
    if (r.failed() || type > 9) return std::nullopt;
    return SliceStart{type % 5, pps_id};
  }
  RbspReader r;
};

}  // namespace

std::optional<SliceStart> ReadSliceStart(std::span<const uint8_t> nal) { return SliceHeaderReader(nal).Start(); }

std::optional<bool> ReadFieldPicture(std::span<const uint8_t> nal, const SequenceParameterSet& sps) {
  SliceHeaderReader header(nal);
  if (sps.frame_num_bits == 0 || !header.Start()) return std::nullopt;
  RbspReader& r = header.r;
  if (sps.separate_colour_planes) r.Bits(2);  // colour_plane_id
  r.Bits(static_cast<int>(sps.frame_num_bits));  // frame_num
  const bool field = !sps.frame_mbs_only && r.Bit() != 0;
  if (r.failed()) return std::nullopt;
  return field;
}

std::vector<std::span<const uint8_t>> NalUnitsOf(std::span<const uint8_t> bytes) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= bytes.size(); ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) starts.push_back(i + 3);
  std::vector<std::span<const uint8_t>> units;
  for (size_t n = 0; n < starts.size(); ++n) {
    size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : bytes.size();
    while (end > starts[n] && bytes[end - 1] == 0) --end;
    if (end > starts[n]) units.push_back(bytes.subspan(starts[n], end - starts[n]));
  }
  return units;
}

}  // namespace vxhost

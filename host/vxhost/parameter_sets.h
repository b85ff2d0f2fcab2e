// Reads the few fields of a stream's H.264 NAL units that vxhost needs before a play: of
// sequence and picture parameter sets and of slice headers, as far as the control's limits and
// the stream's picture rate depend on them. Every read is bounds-checked and goes through the
// control's own NAL reader (emulation prevention bytes taken out): a unit cut short gives
// nothing, and timing information cut short gives no timing.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vxhost {

// nal_unit_type of the units read here.
constexpr int kSliceNalType = 1;
constexpr int kIdrSliceNalType = 5;
constexpr int kSequenceParameterSetNalType = 7;
constexpr int kPictureParameterSetNalType = 8;

// The timing fields of a sequence parameter set's video usability information.
struct TimingInfo {
  uint32_t num_units_in_tick = 0;
  uint32_t time_scale = 0;
  bool fixed_frame_rate = false;
};

struct SequenceParameterSet {
  uint32_t id = 0;
  uint32_t profile_idc = 0;
  uint32_t chroma_format_idc = 1;
  bool separate_colour_planes = false;
  uint32_t bit_depth = 8;
  uint32_t frame_num_bits = 4;  // log2_max_frame_num; 0 when out of range
  uint32_t ref_frames = 0;
  uint32_t width = 0;
  uint32_t height = 0;  // of a frame
  bool frame_mbs_only = true;
  bool mbaff = false;
  std::optional<TimingInfo> timing;  // none when absent or unreadable
};

struct PictureParameterSet {
  uint32_t id = 0;
  uint32_t sps_id = 0;
  bool slice_groups = false;
  bool weighted = false;  // explicit for P, or explicit or implicit for B
};

struct SliceStart {
  uint32_t type = 0;  // slice_type % 5
  uint32_t pps_id = 0;
};

// `nal` runs from the NAL header byte to the unit's last byte.
std::optional<SequenceParameterSet> ReadSequenceParameterSet(std::span<const uint8_t> nal);
// What a picture parameter set switches on; none when the set cannot be read that far.
std::optional<PictureParameterSet> ReadPictureParameterSet(std::span<const uint8_t> nal);
// The fields of a slice header up to its picture parameter set.
std::optional<SliceStart> ReadSliceStart(std::span<const uint8_t> nal);
// Whether a slice codes one field (field_pic_flag), read with the sequence parameter set its
// picture parameter set names; none when the header cannot be read that far.
std::optional<bool> ReadFieldPicture(std::span<const uint8_t> nal, const SequenceParameterSet& sps);

// The NAL units of an entry: each runs from the byte after its start code up to the next one,
// trailing zero bytes left out.
std::vector<std::span<const uint8_t>> NalUnitsOf(std::span<const uint8_t> bytes);

}  // namespace vxhost

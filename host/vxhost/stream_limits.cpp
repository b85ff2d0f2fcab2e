// Reads just enough of each sequence and picture parameter set and slice header to know what
// the control's decoders refuse. Every read is bounds-checked: a set cut short stops its
// reading and adds no reason.
#include "host/vxhost/stream_limits.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "videoctrl/common/nal_reader.h"

namespace vxhost {
namespace {

constexpr int kSpsType = 7;
constexpr int kPpsType = 8;

// Bits of one NAL unit's payload, through the control's own NAL reader: the emulation
// prevention bytes taken out, and a read past the end marks the set unreadable.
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

struct SpsLimits {
  uint32_t id = 0;
  uint32_t profile_idc = 0;
  uint32_t chroma_format_idc = 1;
  uint32_t bit_depth = 8;
  uint32_t ref_frames = 0;
  uint32_t width = 0;
  uint32_t height = 0;  // of a frame
  bool frame_mbs_only = true;
  bool mbaff = false;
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

std::optional<SpsLimits> ReadSps(std::span<const uint8_t> nal) {
  RbspReader r(nal);
  SpsLimits sps;
  sps.profile_idc = r.Bits(8);
  r.Bits(16);  // constraint flags, level_idc
  sps.id = r.Ue();
  if (HasChromaFields(sps.profile_idc)) {
    sps.chroma_format_idc = r.Ue();
    if (sps.chroma_format_idc == 3) r.Bit();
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
  r.Ue();  // log2_max_frame_num_minus4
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
  return sps;
}

struct PpsLimits {
  uint32_t id = 0;
  uint32_t sps_id = 0;
  bool slice_groups = false;
  bool weighted = false;  // explicit for P, or explicit or implicit for B
  // The refused sequence set it was read on: the decoders refuse the picture set with it, so
  // its slices stay refused even under a later sequence set of the same id.
  std::optional<SpsLimits> refused_sequence;
};

// What a picture parameter set switches on; none when the set cannot be read that far.
std::optional<PpsLimits> ReadPps(std::span<const uint8_t> nal) {
  RbspReader r(nal);
  PpsLimits pps;
  pps.id = r.Ue();
  pps.sps_id = r.Ue();
  r.Bit();  // entropy_coding_mode_flag
  r.Bit();  // bottom_field_pic_order_in_frame_present_flag
  if (r.Ue() != 0) {
    pps.slice_groups = true;  // their map is not read: the fields after it are out of reach
    return r.failed() ? std::nullopt : std::optional<PpsLimits>(pps);
  }
  r.Ue();
  r.Ue();  // num_ref_idx_l0/l1_default_active_minus1
  pps.weighted = r.Bit() != 0;  // weighted_pred_flag
  pps.weighted |= r.Bits(2) != 0;  // weighted_bipred_idc: even without B slices the set is refused
  if (r.failed()) return std::nullopt;
  return pps;
}

struct SliceStart {
  uint32_t type = 0;  // slice_type % 5
  uint32_t pps_id = 0;
};

// The fields of a slice header up to its picture parameter set; none when they cannot be read.
std::optional<SliceStart> ReadSliceStart(std::span<const uint8_t> nal) {
  // Three Exp-Golomb codes lie well within the first bytes: the rest of a picture's data is
  // not unescaped for them.
  constexpr size_t kHeaderBytes = 32;
  RbspReader r(nal.first(std::min(nal.size(), kHeaderBytes)));
  r.Ue();  // first_mb_in_slice
  const uint32_t type = r.Ue();
  const uint32_t pps_id = r.Ue();
  if (r.failed() || type > 9) return std::nullopt;
  return SliceStart{type % 5, pps_id};
}

// The NAL units of an entry: each runs from the byte after its start code up to the next one.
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

struct StreamTraits {
  std::set<uint32_t> profiles_refused;
  std::set<uint32_t> chroma_formats_refused;
  uint32_t bit_depth = 8;
  uint32_t ref_frames = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool fields = false;
  bool mbaff = false;
  bool weighted = false;
  bool b_slices = false;
  bool slice_groups = false;
  bool partitions = false;
};

void Note(StreamTraits& t, const PpsLimits& pps) {
  t.weighted |= pps.weighted;
  t.slice_groups |= pps.slice_groups;
}

void Note(StreamTraits& t, const SpsLimits& sps) {
  if (sps.profile_idc != 66 && sps.profile_idc != 77 && sps.profile_idc != 100)
    t.profiles_refused.insert(sps.profile_idc);
  if (sps.chroma_format_idc != 1) t.chroma_formats_refused.insert(sps.chroma_format_idc);
  t.bit_depth = std::max(t.bit_depth, sps.bit_depth);
  t.ref_frames = std::max(t.ref_frames, sps.ref_frames);
  t.width = std::max(t.width, sps.width);
  t.height = std::max(t.height, sps.height);
  t.fields |= !sps.frame_mbs_only && !sps.mbaff;
  t.mbaff |= sps.mbaff;
}

std::string ChromaFormatName(uint32_t idc) {
  switch (idc) {
    case 0: return "monochrome (4:0:0) pictures";
    case 2: return "4:2:2 pictures";
    case 3: return "4:4:4 pictures";
    default: return "chroma format " + std::to_string(idc);
  }
}

std::vector<std::string> Phrase(const StreamTraits& t) {
  std::vector<std::string> reasons;
  for (uint32_t profile : t.profiles_refused)
    reasons.push_back("profile " + std::to_string(profile) +
                      "; the video control decodes only the Baseline, Main and High profiles (66, 77, 100)");
  for (uint32_t idc : t.chroma_formats_refused)
    reasons.push_back(ChromaFormatName(idc) + "; the video control decodes only 4:2:0 colour");
  if (t.bit_depth > 8)
    reasons.push_back(std::to_string(t.bit_depth) + "-bit samples; the video control decodes only 8-bit samples");
  if (t.ref_frames > static_cast<uint32_t>(kControlReferenceFrames))
    reasons.push_back(std::to_string(t.ref_frames) + " reference frames; the video control decodes at most " +
                      std::to_string(kControlReferenceFrames));
  if (t.b_slices) reasons.push_back("B slices; the video control decodes only I and P slices");
  if (t.slice_groups) reasons.push_back("slice groups; the video control decodes only one slice group");
  if (t.partitions) reasons.push_back("data partitioning; the video control decodes only whole slices");
  if (t.weighted) reasons.push_back("weighted prediction; the video control decodes none");
  if (t.fields) reasons.push_back("field coding; the video control decodes only progressive frames");
  if (t.mbaff) reasons.push_back("MBAFF (frame/field adaptive) coding; the video control decodes only progressive frames");
  if (t.width > static_cast<uint32_t>(kControlLargestWidth) || t.height > static_cast<uint32_t>(kControlLargestHeight))
    reasons.push_back(std::to_string(t.width) + "x" + std::to_string(t.height) +
                      " pictures; the video control shows at most " + std::to_string(kControlLargestWidth) + "x" +
                      std::to_string(kControlLargestHeight));
  return reasons;
}

bool Refused(const SpsLimits& sps) {
  StreamTraits traits;
  Note(traits, sps);
  return !Phrase(traits).empty();
}

// The parameter sets read so far, by their ids: a later set of the same id replaces the
// earlier one, as it does in the decoders (which also refuse the later set's slices when
// they refuse the set).
struct ActiveSets {
  std::map<uint32_t, SpsLimits> sps;
  std::map<uint32_t, PpsLimits> pps;
};

// What the decoders meet in one entry: the sets it carries and those its slices refer to.
StreamTraits TraitsOf(const recorder::StreamEntry& entry, ActiveSets& sets) {
  StreamTraits traits;
  for (std::span<const uint8_t> nal : NalUnitsOf(entry.bytes)) {
    const int type = nal[0] & 0x1F;
    if (type == kSpsType) {
      if (std::optional<SpsLimits> sps = ReadSps(nal)) {
        Note(traits, *sps);
        sets.sps[sps->id] = *sps;
      }
    } else if (type == kPpsType) {
      if (std::optional<PpsLimits> pps = ReadPps(nal)) {
        Note(traits, *pps);
        if (const auto sps = sets.sps.find(pps->sps_id); sps != sets.sps.end() && Refused(sps->second))
          pps->refused_sequence = sps->second;
        sets.pps[pps->id] = *pps;
      }
    } else if (type >= 2 && type <= 4) {
      traits.partitions = true;
    } else if (type == 1 || type == 5) {
      const std::optional<SliceStart> slice = ReadSliceStart(nal);
      if (!slice) continue;
      traits.b_slices |= slice->type == 1;
      const auto pps = sets.pps.find(slice->pps_id);
      if (pps == sets.pps.end()) continue;
      Note(traits, pps->second);
      if (pps->second.refused_sequence) Note(traits, *pps->second.refused_sequence);
      if (const auto sps = sets.sps.find(pps->second.sps_id); sps != sets.sps.end()) Note(traits, sps->second);
    }
  }
  return traits;
}

void Merge(StreamTraits& into, const StreamTraits& t) {
  into.profiles_refused.insert(t.profiles_refused.begin(), t.profiles_refused.end());
  into.chroma_formats_refused.insert(t.chroma_formats_refused.begin(), t.chroma_formats_refused.end());
  into.bit_depth = std::max(into.bit_depth, t.bit_depth);
  into.ref_frames = std::max(into.ref_frames, t.ref_frames);
  into.width = std::max(into.width, t.width);
  into.height = std::max(into.height, t.height);
  into.fields |= t.fields;
  into.mbaff |= t.mbaff;
  into.weighted |= t.weighted;
  into.b_slices |= t.b_slices;
  into.slice_groups |= t.slice_groups;
  into.partitions |= t.partitions;
}

}  // namespace

size_t PicturesNotShown::Count() const { return static_cast<size_t>(std::ranges::count(refused, true)); }

PicturesNotShown FindPicturesNotShown(std::span<const recorder::StreamEntry> entries) {
  PicturesNotShown found;
  found.refused.reserve(entries.size());
  ActiveSets sets;
  StreamTraits refused_traits;
  for (const recorder::StreamEntry& entry : entries) {
    const StreamTraits traits = TraitsOf(entry, sets);
    const bool refused = !Phrase(traits).empty();
    found.refused.push_back(refused);
    if (refused) Merge(refused_traits, traits);
  }
  found.reasons = Phrase(refused_traits);
  return found;
}

std::vector<std::string> ReasonsNotShown(std::span<const recorder::StreamEntry> entries) {
  return FindPicturesNotShown(entries).reasons;
}

}  // namespace vxhost

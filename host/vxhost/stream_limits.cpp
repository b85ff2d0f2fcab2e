// Reads just enough of each sequence and picture parameter set and slice header to know what
// the control's decoders refuse (parameter_sets.h). A set cut short adds no reason.
#include "host/vxhost/stream_limits.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "host/vxhost/parameter_sets.h"

namespace vxhost {

// What the decoders meet; named outside the file's own namespace as PictureJudge keeps them.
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

namespace {

void Note(StreamTraits& t, const PictureParameterSet& pps) {
  t.weighted |= pps.weighted;
  t.slice_groups |= pps.slice_groups;
}

void Note(StreamTraits& t, const SequenceParameterSet& sps) {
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
  if (t.mbaff)
    reasons.push_back("MBAFF (frame/field adaptive) coding; the video control decodes only progressive frames");
  if (t.width > static_cast<uint32_t>(kControlLargestWidth) || t.height > static_cast<uint32_t>(kControlLargestHeight))
    reasons.push_back(std::to_string(t.width) + "x" + std::to_string(t.height) +
                      " pictures; the video control shows at most " + std::to_string(kControlLargestWidth) + "x" +
                      std::to_string(kControlLargestHeight));
  return reasons;
}

bool Refused(const SequenceParameterSet& sps) {
  StreamTraits traits;
  Note(traits, sps);
  return !Phrase(traits).empty();
}

}  // namespace

// A picture parameter set as the decoders keep it.
struct ActivePictureSet {
  PictureParameterSet set;
  // The refused sequence set it was read on: the decoders refuse the picture set with it, so
  // its slices stay refused even under a later sequence set of the same id.
  std::optional<SequenceParameterSet> refused_sequence;
};

// The parameter sets read so far, by their ids: a later set of the same id replaces the
// earlier one, as it does in the decoders (which also refuse the later set's slices when
// they refuse the set).
struct ActiveSets {
  std::map<uint32_t, SequenceParameterSet> sps;
  std::map<uint32_t, ActivePictureSet> pps;
};

namespace {

// What the decoders meet in one entry: the sets it carries and those its slices refer to.
StreamTraits TraitsOf(const recorder::StreamEntry& entry, ActiveSets& sets) {
  StreamTraits traits;
  for (std::span<const uint8_t> nal : NalUnitsOf(entry.bytes)) {
    const int type = nal[0] & 0x1F;
    if (type == kSequenceParameterSetNalType) {
      if (std::optional<SequenceParameterSet> sps = ReadSequenceParameterSet(nal)) {
        Note(traits, *sps);
        sets.sps[sps->id] = *sps;
      }
    } else if (type == kPictureParameterSetNalType) {
      if (std::optional<PictureParameterSet> pps = ReadPictureParameterSet(nal)) {
        Note(traits, *pps);
        ActivePictureSet active{*pps, std::nullopt};
        if (const auto sps = sets.sps.find(pps->sps_id); sps != sets.sps.end() && Refused(sps->second))
          active.refused_sequence = sps->second;
        sets.pps[pps->id] = active;
      }
    } else if (type >= 2 && type <= 4) {
      traits.partitions = true;
    } else if (type == kSliceNalType || type == kIdrSliceNalType) {
      const std::optional<SliceStart> slice = ReadSliceStart(nal);
      if (!slice) continue;
      traits.b_slices |= slice->type == 1;
      const auto pps = sets.pps.find(slice->pps_id);
      if (pps == sets.pps.end()) continue;
      Note(traits, pps->second.set);
      if (pps->second.refused_sequence) Note(traits, *pps->second.refused_sequence);
      if (const auto sps = sets.sps.find(pps->second.set.sps_id); sps != sets.sps.end()) Note(traits, sps->second);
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

struct PictureJudge::State {
  ActiveSets sets;
  StreamTraits refused_traits;
};

PictureJudge::PictureJudge() : state_(std::make_unique<State>()) {}
PictureJudge::~PictureJudge() = default;

bool PictureJudge::Refused(const recorder::StreamEntry& entry) {
  const StreamTraits traits = TraitsOf(entry, state_->sets);
  const bool refused = !Phrase(traits).empty();
  if (refused) Merge(state_->refused_traits, traits);
  return refused;
}

std::vector<std::string> PictureJudge::Reasons() const { return Phrase(state_->refused_traits); }

PicturesNotShown FindPicturesNotShown(std::span<const recorder::StreamEntry> entries) {
  PicturesNotShown found;
  found.refused.reserve(entries.size());
  PictureJudge judge;
  for (const recorder::StreamEntry& entry : entries) found.refused.push_back(judge.Refused(entry));
  found.reasons = judge.Reasons();
  return found;
}

std::vector<std::string> ReasonsNotShown(std::span<const recorder::StreamEntry> entries) {
  return FindPicturesNotShown(entries).reasons;
}

}  // namespace vxhost

// NAL units are found by their start codes; a picture's entry closes when a slice with
// first_mb_in_slice 0, or a non-slice unit, follows its slices.
#include "tools/recorder_stream/recorder_entries.h"

namespace recorder {
namespace {

constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

enum NalType : uint8_t {
  kSliceFirst = 1,
  kSliceLast = 5,  // types 1 to 5 carry slice data
  kSps = 7,
  kPps = 8,
  kDelimiter = 9,
  kEndOfSequence = 10,
  kEndOfStream = 11,
  kFiller = 12,
};

// The bytes of one NAL unit, from its header byte to its last non-zero byte.
using NalBytes = std::span<const uint8_t>;

std::vector<NalBytes> FindNalUnits(std::span<const uint8_t> s) {
  std::vector<size_t> payloads;
  std::vector<size_t> code_starts;
  for (size_t i = 0; i + 3 <= s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      code_starts.push_back(i);
      payloads.push_back(i + 3);
      i += 2;
    }
  }
  std::vector<NalBytes> units;
  for (size_t n = 0; n < payloads.size(); ++n) {
    size_t end = n + 1 < payloads.size() ? code_starts[n + 1] : s.size();
    while (end > payloads[n] && s[end - 1] == 0) --end;  // trailing zero bytes and the next code's zeros
    if (end > payloads[n]) units.push_back(s.subspan(payloads[n], end - payloads[n]));
  }
  return units;
}

uint8_t TypeOf(NalBytes nal) { return nal[0] & 0x1F; }
bool IsSlice(NalBytes nal) { return TypeOf(nal) >= kSliceFirst && TypeOf(nal) <= kSliceLast; }
bool IsLeftOut(NalBytes nal) { return TypeOf(nal) >= kDelimiter && TypeOf(nal) <= kFiller; }

// first_mb_in_slice is 0 exactly when the slice header's first bit (after the NAL header) is
// set: the Exp-Golomb code of 0 is the single bit 1. No emulation prevention byte can come
// before that bit.
bool StartsPicture(NalBytes slice) { return slice.size() >= 2 && (slice[1] & 0x80) != 0; }

void Append(std::vector<uint8_t>* out, NalBytes nal) {
  out->insert(out->end(), std::begin(kStartCode), std::end(kStartCode));
  out->insert(out->end(), nal.begin(), nal.end());
}

// One picture's units: parameter sets first (SPS, then PPS), then the rest in stream order.
StreamEntry BuildEntry(const std::vector<NalBytes>& units) {
  StreamEntry entry;
  for (uint8_t type : {kSps, kPps})
    for (NalBytes nal : units)
      if (TypeOf(nal) == type) Append(&entry.bytes, nal);
  for (NalBytes nal : units)
    if (TypeOf(nal) != kSps && TypeOf(nal) != kPps) Append(&entry.bytes, nal);
  entry.key = !units.empty() && entry.bytes.size() > 4 && (entry.bytes[4] & 0x1F) == kSps;
  return entry;
}

}  // namespace

std::vector<StreamEntry> SplitIntoEntries(std::span<const uint8_t> stream) {
  std::vector<StreamEntry> entries;
  std::vector<NalBytes> pending;
  bool has_slices = false;
  auto close_entry = [&] {
    if (has_slices) entries.push_back(BuildEntry(pending));
    pending.clear();
    has_slices = false;
  };
  for (NalBytes nal : FindNalUnits(stream)) {
    if (IsLeftOut(nal)) continue;
    const bool slice = IsSlice(nal);
    if (has_slices && (!slice || StartsPicture(nal))) close_entry();
    pending.push_back(nal);
    has_slices = has_slices || slice;
  }
  close_entry();
  return entries;
}

}  // namespace recorder

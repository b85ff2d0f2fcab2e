// Cuts an H.264 Annex B byte stream into the entries a recorder sends, one picture each:
// the parameter sets and SEI that precede a picture go into its entry, every start code is
// written with four bytes, and an entry that carries a sequence parameter set starts with it
// and has the picture parameter set right behind it. That is the form the video control's
// decode threads and backup expect of a key entry (the picture size is read from the SPS in
// front, which ends at the PPS start code).
//
// Access unit delimiters, end-of-sequence, end-of-stream and filler units are left out.
// Bytes before the first start code are ignored. Any byte sequence is accepted: a stream
// without start codes gives no entries.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace recorder {

struct StreamEntry {
  std::vector<uint8_t> bytes;
  bool key = false;  // starts with a sequence parameter set
};

std::vector<StreamEntry> SplitIntoEntries(std::span<const uint8_t> stream);

}  // namespace recorder
